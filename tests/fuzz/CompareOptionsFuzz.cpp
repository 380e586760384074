// Fuzz target of the compare options reader: an options file of any
// content loads, filters built from it answer or fail with an exception,
// and the options save again. Built as a libFuzzer target with
// -DKV_FUZZING; otherwise a test replays seeds and mutations of them.

#include "compare/DbKelvaneTypes.h"
#include "compare/MsDBKelvaneConsts.h"
#include "compare/MsDBKelvaneOptions.h"
#include "platform/IniFile.h"

#include <QRandomGenerator>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace
{

void LoadOptionsFrom(const QByteArray &bytes)
{
    static const bool captions = [] {
        InitCompareCaptions(TMsCompareConsts::Instance());
        return true;
    }();
    (void)captions;
    kv::TMemIniFile ini{QString()};
    ini.SetText(kv::DecodeUtf8OrWindows1252(bytes));
    TnewMsCompareOptions options;
    options.SetDefaults();
    options.Load(ini, QStringLiteral("Options"));
    for (int i = 0; i < options.GetCount(); ++i) {
        const TkvlCompareOptionsCollection *c = options.GetItems(i);
        for (const QString &name : {QStringLiteral("Orders"), QStringLiteral("tmp1"), QString(40, u'a')}) {
            try {
                c->Filter.Matches(name);
            } catch (const Exception &) {
            }
        }
    }
    kv::TMemIniFile out{QString()};
    options.Save(out, QStringLiteral("Options"));
}

} // namespace

#ifdef KV_FUZZING
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    LoadOptionsFrom(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
#else
#include <QFile>
#include <gtest/gtest.h>

TEST(CompareOptionsFuzz, SeedsAndMutationsLoad)
{
    QFile golden(QStringLiteral(KV_FIXTURES_DIR "/compare-default-options.vqx"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QByteArray seed = golden.readAll();
    const QByteArray seeds[] = {
        seed,
        QByteArray("[Tables Compare Options]\nFilter=\"unclosed, (a|aa)+$\nFilterRegExp=1\nItem_Count=99\n"),
        QByteArray("[Options]\nCaseSensitive=zz\n[Schemas Compare Options]\nFilter=[abc\n"),
        QByteArray("\xff\xfe[\x00O\x00", 6),
    };
    QRandomGenerator random(20261217);
    for (const QByteArray &s : seeds) {
        LoadOptionsFrom(s);
        for (int round = 0; round < 40; ++round) {
            QByteArray mutated = s;
            const int edits = 1 + int(random.bounded(8));
            for (int e = 0; e < edits && !mutated.isEmpty(); ++e) {
                const int pos = int(random.bounded(quint32(mutated.size())));
                switch (random.bounded(3)) {
                case 0:
                    mutated[pos] = char(random.bounded(256));
                    break;
                case 1:
                    mutated.remove(pos, int(random.bounded(16)));
                    break;
                default:
                    mutated.insert(pos, "=[*?\\,\"\r\n");
                }
            }
            LoadOptionsFrom(mutated);
        }
    }
}
#endif
