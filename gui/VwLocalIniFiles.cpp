/*
 * Turns the raw bytes of a language file into decoded values and back. Opening a file starts with
 * a scan of its bytes: the charset name found there is mapped to a code page, and only then does
 * the INI base receive the file name together with that page. Afterwards values are decoded on the
 * way out and encoded on the way in, and a written value or erased section is followed by
 * UpdateFile. The list helpers treat a string list as a map of "name=value" lines whose names
 * ignore case.
 */
#include "gui/VwLocalIniFiles.h"

#include "gui/VwLocalUtils.h"

#include <QFile>

namespace
{
struct TCharsetName {
    const char *name;
    int value;
};

// Both lookups scan from the top and take the first match, so names and values must stay unique
// for a charset to survive the trip to its name and back.
const TCharsetName kCharsets[] = {
    {"ANSI_CHARSET", ANSI_CHARSET},
    {"DEFAULT_CHARSET", DEFAULT_CHARSET},
    {"SYMBOL_CHARSET", SYMBOL_CHARSET},
    {"MAC_CHARSET", MAC_CHARSET},
    {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET},
    {"HANGEUL_CHARSET", HANGEUL_CHARSET},
    {"JOHAB_CHARSET", JOHAB_CHARSET},
    {"GB2312_CHARSET", GB2312_CHARSET},
    {"CHINESEBIG5_CHARSET", CHINESEBIG5_CHARSET},
    {"GREEK_CHARSET", GREEK_CHARSET},
    {"TURKISH_CHARSET", TURKISH_CHARSET},
    {"VIETNAMESE_CHARSET", VIETNAMESE_CHARSET},
    {"HEBREW_CHARSET", HEBREW_CHARSET},
    {"ARABIC_CHARSET", ARABIC_CHARSET},
    {"BALTIC_CHARSET", BALTIC_CHARSET},
    {"RUSSIAN_CHARSET", RUSSIAN_CHARSET},
    {"THAI_CHARSET", THAI_CHARSET},
    {"EASTEUROPE_CHARSET", EASTEUROPE_CHARSET},
    {"OEM_CHARSET", OEM_CHARSET},
};

QByteArray TrimmedAscii(QByteArray s)
{
    if (s.endsWith('\r'))
        s.chop(1);
    return s.trimmed();
}
} // namespace

int CharsetFromName(const QString &name)
{
    const QString n = name.trimmed();
    for (const auto &c : kCharsets)
        if (n.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
            return c.value;
    return DEFAULT_CHARSET;
}

QString CharsetToName(int charset)
{
    for (const auto &c : kCharsets)
        if (c.value == charset)
            return QLatin1String(c.name);
    return QStringLiteral("DEFAULT_CHARSET");
}

unsigned FontCharsetCodePage(int charset)
{
    switch (charset) {
    case RUSSIAN_CHARSET: return 1251;
    case EASTEUROPE_CHARSET: return 1250;
    case GREEK_CHARSET: return 1253;
    case TURKISH_CHARSET: return 1254;
    case HEBREW_CHARSET: return 1255;
    case ARABIC_CHARSET: return 1256;
    case BALTIC_CHARSET: return 1257;
    case VIETNAMESE_CHARSET: return 1258;
    case THAI_CHARSET: return 874;
    case SHIFTJIS_CHARSET: return 932;
    case GB2312_CHARSET: return 936;
    case HANGEUL_CHARSET: return 949;
    case CHINESEBIG5_CHARSET: return 950;
    default: return 1252;
    }
}

unsigned FindLanguageFileCodePage(const QByteArray &bytes)
{
    // Section, key and charset names are ASCII, so the lines can be looked
    // at as bytes whatever the file's code page; the value is read the way
    // the file's own reader will (trimmed, then unescaped).
    bool inSettings = false;
    // A UTF-8 byte order mark is stepped over; otherwise a "[" right behind it would not start the
    // line and the first section header would be missed.
    qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        // A last line without a line feed ends at the size of the data; start then becomes size +
        // 1, which ends the loop.
        if (end < 0)
            end = bytes.size();
        const QByteArray line = TrimmedAscii(bytes.mid(start, end - start));
        start = end + 1;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            // A header that lacks its "]" still counts, with the rest of the line as its name.
            const QByteArray name = (close > 0 ? line.mid(1, close - 1) : line.mid(1)).trimmed();
            // Each further header sets the flag anew, so a FontCharSet key in another section is
            // passed over.
            inSettings = name.compare("General Settings", Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSettings)
            continue;
        const qsizetype eq = line.indexOf('=');
        // eq <= 0 covers lines without "=" and lines with nothing before it.
        if (eq <= 0 || line.left(eq).trimmed().compare("FontCharSet", Qt::CaseInsensitive) != 0)
            continue;
        // Latin-1 gives one character per byte, so the conversion cannot fail while the code page
        // is still unknown. RUSSIAN_CHARSET, for example, gives 204 and then 1251. The first such
        // key decides.
        const QString value = DecodeLanguageValue(QString::fromLatin1(line.mid(eq + 1).trimmed()));
        return FontCharsetCodePage(CharsetFromName(value));
    }
    return FontCharsetCodePage(DEFAULT_CHARSET);
}

int ListIndexOfName(const QStringList &list, const QString &name)
{
    for (int i = 0; i < list.size(); ++i) {
        const QString &line = list.at(i);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without "=" is taken as a name with no value.
        const QStringView n = eq < 0 ? QStringView(line) : QStringView(line).left(eq);
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString ListValue(const QStringList &list, const QString &name)
{
    const int i = ListIndexOfName(list, name);
    if (i < 0)
        return QString();
    const QString &line = list.at(i);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Only the first "=" separates, so "a=b=c" gives "b=c" for the name "a".
    return eq < 0 ? QString() : line.mid(eq + 1);
}

void SetListValue(QStringList &list, const QString &name, const QString &value)
{
    const int i = ListIndexOfName(list, name);
    if (value.isEmpty()) {
        if (i >= 0)
            list.removeAt(i);
        return;
    }
    // The line is rebuilt whole, so a replaced entry also takes on the spelling of the name passed
    // in.
    const QString line = name + QLatin1Char('=') + value;
    if (i >= 0)
        list[i] = line;
    else
        list.append(line);
}

TVwLocalIniFile::TVwLocalIniFile(const QString &fileName, unsigned codePage)
    : kv::TMemIniFile(fileName, codePage)
{
}

QString TVwLocalIniFile::ReadString(const QString &section, const QString &ident,
                                    const QString &defaultValue) const
{
    // Decoding is applied to whatever the base returns, so a default that comes back from it is
    // decoded as well.
    return DecodeLanguageValue(kv::TMemIniFile::ReadString(section, ident, defaultValue));
}

void TVwLocalIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    kv::TMemIniFile::WriteString(section, ident, EncodeLanguageValue(value));
    UpdateFile();
}

void TVwLocalIniFile::EraseSection(const QString &section)
{
    kv::TMemIniFile::EraseSection(section);
    UpdateFile();
}

void TVwLocalIniFile::ReadSectionValues(const QString &section, QStringList &strings) const
{
    // Entries are merged into the caller's list, which is not cleared here; lines of other names
    // stay.
    for (const QString &key : ReadSection(section))
        SetListValue(strings, key, ReadString(section, key, QString()));
}

namespace
{
unsigned LanguageFileCodePage(const QString &fileName)
{
    QFile f(fileName);
    // A missing file gives 0, the constructor's own default, while a file that exists but cannot
    // be opened throws.
    if (!f.exists())
        return 0;
    if (!f.open(QIODevice::ReadOnly))
        throw EIniFileException(QStringLiteral("Cannot open file %1. %2").arg(fileName, f.errorString()));
    return FindLanguageFileCodePage(f.readAll());
}
} // namespace

// The scan runs while the base arguments are evaluated, so a failure to open the file throws
// before the INI base is constructed.
TVwLanguageFile::TVwLanguageFile(const QString &fileName) : TVwLocalIniFile(fileName, LanguageFileCodePage(fileName))
{
}
