// The language-file reader over any file: the code page is found in the raw
// bytes, the file loads with it, and every value decodes. Decoding is the
// inverse of encoding: any decoded text, encoded and decoded again, comes
// back unchanged, and so do the lists read from list values. Built as a
// libFuzzer target with -DKV_FUZZING; otherwise a test replays the seeds
// and mutations of them.
//
// fuzz-seeds: tests/fixtures/lang/*.lng
// fuzz-options: -runs=12000

#include "gui/VwLocalIniFiles.h"
#include "gui/VwLocalSource.h"
#include "gui/VwLocalUtils.h"

#include "common/StoringClasses.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "language file: %s\n", what);
    std::abort();
}

const QString &FilePath()
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        Fail("cannot make a temporary folder");
    static const QString path = dir.filePath(QStringLiteral("fuzz.lng"));
    return path;
}

void CheckValue(const QString &value)
{
    if (DecodeLanguageValue(EncodeLanguageValue(value)) != value)
        Fail("an encoded text does not decode to itself");
    // A list as a window stores it and reads it back. Items that begin with
    // the escape character are taken as escapes on reading, by design.
    const QStringList items = CommaTextToList(DecodeLanguageList(value));
    for (const QString &item : items)
        if (item.startsWith(QLatin1Char('#')))
            return;
    const QString stored = EncodeLanguageValue(ListToCommaText(items));
    if (CommaTextToList(DecodeLanguageList(DecodeLanguageValue(stored))) != items)
        Fail("a stored list does not read back");
}

void ReadFile(const QString &path)
{
    TVwLanguageFile file(path);
    for (const QString &section : file.ReadSections()) {
        QStringList values;
        file.ReadSectionValues(section, values);
        for (const QString &key : file.ReadSection(section))
            CheckValue(file.ReadString(section, key, QString()));
    }
}

void ReadThroughSource(const QString &path)
{
    TVwLanguageSource source;
    source.SetLanguages({QStringLiteral("Fuzz=") + path});
    source.SetActiveLanguage(0);
    TVwLanguageSettings *settings = source.ActiveSettings();
    settings->LanguageName();
    const int mode = settings->BiDiMode();
    if (mode < 0 || mode > 3)
        Fail("a reading order outside the table");
    CharsetToName(settings->FontCharSet());
    source.SetSection(QStringLiteral("Message Strings"));
    QStringList lines;
    source.ReadSection(&lines);
    for (const QString &line : lines)
        if (line.indexOf(QLatin1Char('=')) == line.size() - 1)
            Fail("an empty value was listed");
    source.SetActiveLanguage(-1);
}

void RunInput(const QByteArray &bytes)
{
    const unsigned codePage = FindLanguageFileCodePage(bytes);
    if (FontCharsetCodePage(CharsetFromName(CharsetToName(DEFAULT_CHARSET))) != 1252 || codePage == 0)
        Fail("no code page");
    // The raw value decoders on the bytes as they stand.
    CheckValue(QString::fromUtf8(bytes.left(4096)));
    CheckValue(QString::fromLatin1(bytes.left(4096)));

    QFile f(FilePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Fail("cannot write the input");
    f.write(bytes);
    f.close();
    try {
        ReadFile(FilePath());
        ReadThroughSource(FilePath());
    } catch (const EIniFileException &) {
    }
}

} // namespace

#ifdef KV_FUZZING
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RunInput(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
#else
// (The entry point exists only in the fuzzing build: the test executable
// links several targets.)
#include <gtest/gtest.h>

TEST(LanguageFileFuzz, SeedsAndMutationsReadAndRoundTrip)
{
    QList<QByteArray> seeds;
    for (const char *name : {"german.lng", "russian.lng"}) {
        QFile f(QStringLiteral(KV_FIXTURES_DIR "/lang/") + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        seeds << f.readAll();
    }
    seeds << QByteArray("[General Settings]\r\nFontCharSet=\"SHIFTJIS_CHARSET\"\r\n[fm]\r\na=\x82\xa0#99999999999\r\n");
    const char *tokens[] = {"#", "\"", ",", "=", "[", "]", "\r\n", "#4294967296", "FontCharSet=", "[General Settings]",
                            "\xD1", "\xEF\xBB\xBF", "#13", "\"\"", "GREEK_CHARSET"};
    QRandomGenerator random(20261217);
    for (const QByteArray &s : seeds) {
        RunInput(s);
        for (int round = 0; round < 150; ++round) {
            QByteArray mutated = s;
            const int edits = 1 + int(random.bounded(8));
            for (int e = 0; e < edits; ++e) {
                const int pos = mutated.isEmpty() ? 0 : int(random.bounded(quint32(mutated.size())));
                switch (random.bounded(3)) {
                case 0:
                    if (!mutated.isEmpty())
                        mutated[pos] = char(random.bounded(256));
                    break;
                case 1:
                    mutated.remove(pos, int(random.bounded(16)));
                    break;
                default:
                    mutated.insert(pos, tokens[random.bounded(int(std::size(tokens)))]);
                }
            }
            RunInput(mutated);
        }
    }
}
#endif
