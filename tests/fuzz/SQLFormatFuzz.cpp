// Fuzz target of the SQL formatter, which reads the scripts users select in
// the editor: every dialect's formatter takes any text, from column 0 and as
// a selection, and changes only whitespace (the text without its whitespace
// stays the same). Bytes behind FF FE are UTF-16 units taken one by one, so
// that unpaired surrogates reach the formatter too. Built as a libFuzzer
// target with -DKV_FUZZING; otherwise a test replays seeds and mutations of
// them.

#include "gui/SQLFormatDialects.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

QString InputText(const QByteArray &bytes)
{
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) {
        QString text;
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
            text.append(QChar(char16_t(uchar(bytes[i]) | uchar(bytes[i + 1]) << 8)));
        return text;
    }
    return QString::fromUtf8(bytes);
}

// Whitespace as the tokenizers read it (every control character and the
// blank) and as Unicode has it.
QString WithoutWhitespace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() > 32 && !c.isSpace())
            out.append(c);
    return out;
}

// Answers an empty text when every formatter kept the text, else what went wrong.
std::string FormatAll(const QByteArray &bytes)
{
    const QString text = InputText(bytes);
    const QString stripped = WithoutWhitespace(text);
    for (int type : {int(sqlMSSQL2K), int(sqlMySQL5), int(sqlPostgreSQL), int(sqlOracle), int(sqlFirebird21),
                     int(sqlDB2)}) {
        const std::unique_ptr<TSQLFormat> f = CreateSQLFormatter(type);
        f->SetText(text);
        for (int column : {0, 5}) {
            QString result;
            if (column == 0)
                f->Format(result);
            else
                f->FormatAt(column, result);
            if (WithoutWhitespace(result) != stripped)
                return "server type " + std::to_string(type) + " changed more than whitespace:\n" +
                       result.toStdString();
        }
    }
    return std::string();
}

} // namespace

#ifdef KV_FUZZING
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string failure = FormatAll(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
#else
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(SQLFormatFuzz, SeedsAndMutationsKeepTheirText)
{
    std::vector<QByteArray> seeds = {
        QByteArray("SELECT a, b FROM t WHERE x = 1 AND y IN (SELECT z FROM u) ORDER BY a"),
        QByteArray("CREATE PROCEDURE p @a int AS BEGIN IF @a = 1 BEGIN SELECT 1 END END\r\nGO\r\n"),
        QByteArray(
            "CREATE FUNCTION f() RETURNS int AS $$ DECLARE x int; BEGIN RETURN 1; END; $$ LANGUAGE plpgsql;"),
        QByteArray("CREATE PROCEDURE p(IN a INT) BEGIN IF a THEN SET a = 1; END IF; END;"),
        QByteArray("DECLARE x NUMBER := 1; BEGIN NULL; END;\n/\nCREATE PACKAGE BODY p WRAPPED\nabc\n/"),
        QByteArray("SELECT CASE WHEN a THEN (SELECT 1) ELSE 'x''y' END -- c\n/* d */ FROM [t]]1]"),
        QByteArray("\xff\xfe"
                   "S\x00"
                   "E\x00"
                   "\x00\xd8"
                   "\t\x00"
                   "(\x00",
                   12),
    };
    const QDir formats(QStringLiteral(KV_FIXTURES_DIR "/format"));
    for (const QString &name : formats.entryList({QStringLiteral("*.sql")}, QDir::Files)) {
        QFile file(formats.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            seeds.push_back(file.readAll());
    }
    QRandomGenerator random(20261217);
    for (const QByteArray &seed : seeds) {
        ASSERT_EQ(FormatAll(seed), std::string());
        for (int round = 0; round < 30; ++round) {
            QByteArray mutated = seed;
            const int edits = 1 + int(random.bounded(6));
            for (int e = 0; e < edits && !mutated.isEmpty(); ++e) {
                const int pos = int(random.bounded(quint32(mutated.size())));
                switch (random.bounded(4)) {
                case 0:
                    mutated[pos] = char(random.bounded(256));
                    break;
                case 1:
                    mutated.remove(pos, int(random.bounded(12)));
                    break;
                case 2:
                    mutated.insert(pos, mutated.mid(int(random.bounded(quint32(mutated.size()))), 12));
                    break;
                default: {
                    static const char *const pieces[] = {"(",      ")",       "'",  "$$", "--",
                                                         "/*",     "\n",      "\t", ";",  "END ",
                                                         "BEGIN ", "SELECT ", ",",  ".",  "CASE "};
                    mutated.insert(pos, pieces[random.bounded(15)]);
                }
                }
            }
            EXPECT_EQ(FormatAll(mutated), std::string()) << mutated.toStdString();
        }
    }
}
#endif
