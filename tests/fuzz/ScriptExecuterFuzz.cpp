// Fuzz target of the script executer's reader: a script stream of any
// bytes (odd lengths, byte-order marks, broken surrogates, unclosed
// comments and strings) is split and run statement by statement against a
// dialect that fails every third statement; the counters must add up to
// the statements run, and every run must end with its transaction closed
// and the connection given back. Built as a libFuzzer target with
// -DKV_FUZZING; otherwise a test replays seeds and mutations of them.

#include "common/CharsetEncoding.h"
#include "compare/BaseScriptExecuter.h"
#include "metadata/MSSQLParser.h"

#include <QRandomGenerator>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class TFuzzExecuter : public TScriptExecuter
{
public:
    TFuzzExecuter() : TScriptExecuter(nullptr, 0) {}
    int Executed = 0;
    int Open = 0; // transactions and connections not yet closed

protected:
    std::unique_ptr<TBaseParser> CreateParser() override { return std::make_unique<TMSParser>(); }
    void ExecuteStatement(TBaseStatement *statement, QString &errorText, QString &) override
    {
        (void)statement->GetText();
        if (++Executed % 3 == 0)
            errorText = QStringLiteral("failed");
    }
    void GetTouchedTypes(TBaseStatement *, TkvlObjectTypeArr &types) override { AddTouchedType(types, otViewList); }
    void Rollback() override { --Open; }
    void Commit() override { --Open; }
    void BeginTransaction() override { ++Open; }
    void Connect() override { ++Open; }
    void Disconnect() override { --Open; }
};

void RunScript(const QByteArray &bytes)
{
    TFuzzExecuter executer;
    executer.OnError = [](TScriptExecuter *, const QString &, int &action, TBaseStatement *) {
        action = eaIgnore;
    };
    kv::TMemoryByteStream stream(bytes);
    executer.Execute(&stream);
    Check(executer.ErrorCount + executer.SuccessCount == executer.Executed);
    Check(executer.Open == 0);
}

} // namespace

#ifdef KV_FUZZING
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RunScript(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
#else
#include <gtest/gtest.h>

namespace
{

QByteArray Utf16(const QString &text, bool mark)
{
    QByteArray bytes;
    if (mark)
        bytes.append(char(0xFF)).append(char(0xFE));
    for (QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

} // namespace

TEST(ScriptExecuterFuzz, SeedsAndMutationsRun)
{
    const QByteArray seeds[] = {
        Utf16(QStringLiteral("CREATE VIEW v AS SELECT 1\r\nGO\r\nDROP TABLE t\r\nGO\r\nEXEC p\r\nGO\r\n"), true),
        Utf16(QStringLiteral("SELECT 'unclosed\nGO\n/* open comment\nGO\n[bracket\nGO\n"), false),
        Utf16(QString(QChar(0xD800)) + QStringLiteral("\nGO\nGO\nGO\n"), true),
        QByteArray("\xff\xfe\x41", 3),
        QByteArray(),
    };
    QRandomGenerator random(20261217);
    for (const QByteArray &seed : seeds) {
        RunScript(seed);
        for (int round = 0; round < 40; ++round) {
            QByteArray mutated = seed;
            const int edits = 1 + int(random.bounded(6));
            for (int e = 0; e < edits && !mutated.isEmpty(); ++e) {
                const int pos = int(random.bounded(quint32(mutated.size())));
                switch (random.bounded(3)) {
                case 0:
                    mutated[pos] = char(random.bounded(256));
                    break;
                case 1:
                    mutated.remove(pos, int(random.bounded(8)));
                    break;
                default:
                    mutated.insert(pos, Utf16(QStringLiteral("\nGO\n'[/*"), false));
                }
            }
            RunScript(mutated);
        }
    }
}
#endif
