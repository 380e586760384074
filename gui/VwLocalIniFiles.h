#pragma once

// Language files: INI files whose values are escaped (see VwLocalUtils).
// Files are written in UTF-8. A file of an older translator may be in the
// ANSI code page of its language instead; its "FontCharSet" value of
// "General Settings" names that code page, and it is found in the raw bytes
// before any byte is decoded.

#include "platform/IniFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Font charsets of the "FontCharSet" value.
enum : int {
    ANSI_CHARSET = 0,
    DEFAULT_CHARSET = 1,
    SYMBOL_CHARSET = 2,
    MAC_CHARSET = 77,
    SHIFTJIS_CHARSET = 128,
    HANGEUL_CHARSET = 129,
    JOHAB_CHARSET = 130,
    GB2312_CHARSET = 134,
    CHINESEBIG5_CHARSET = 136,
    GREEK_CHARSET = 161,
    TURKISH_CHARSET = 162,
    VIETNAMESE_CHARSET = 163,
    HEBREW_CHARSET = 177,
    ARABIC_CHARSET = 178,
    BALTIC_CHARSET = 186,
    RUSSIAN_CHARSET = 204,
    THAI_CHARSET = 222,
    EASTEUROPE_CHARSET = 238,
    OEM_CHARSET = 255,
};

// The charset of a name ("RUSSIAN_CHARSET", any case); DEFAULT_CHARSET for
// a name not in the table.
int CharsetFromName(const QString &name);
// The upper-case name of a charset; "DEFAULT_CHARSET" for a value not in
// the table.
QString CharsetToName(int charset);

// The Windows code page of a font charset (RUSSIAN_CHARSET gives 1251 and so
// on); 1252 for any charset without one of its own.
unsigned FontCharsetCodePage(int charset);

// The code page named by the "FontCharSet" value of the "General Settings"
// section of a language file's bytes (1252 when the value or the section is
// missing). Only ASCII bytes are looked at.
unsigned FindLanguageFileCodePage(const QByteArray &bytes);

// An in-memory INI file whose values are escaped: ReadString decodes,
// WriteString encodes, and every change through them is written to disk at
// once.
class TVwLocalIniFile : public kv::TMemIniFile
{
public:
    explicit TVwLocalIniFile(const QString &fileName, unsigned codePage = 0);

    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) const;
    void WriteString(const QString &section, const QString &ident, const QString &value);
    void EraseSection(const QString &section);
    // Sets the value of every key of the section in `strings` ("key=value"
    // lines) to its decoded value; a key whose value is empty is removed,
    // a repeated key keeps one line with its last value.
    void ReadSectionValues(const QString &section, QStringList &strings) const;
};

// The language file of one language. The file is read with the code page
// its "FontCharSet" names (see FindLanguageFileCodePage); a missing file is
// an empty one, a file that cannot be read fails with EIniFileException.
class TVwLanguageFile : public TVwLocalIniFile
{
public:
    explicit TVwLanguageFile(const QString &fileName);
};

// Sets the value of `name` in a list of "name=value" lines the way a string
// list does: an empty value removes the line, an existing name (compared
// without regard to case) keeps its place and gets the new value, a new one
// is appended.
void SetListValue(QStringList &list, const QString &name, const QString &value);
// The value part of the first line of `name` (empty when there is none).
QString ListValue(const QStringList &list, const QString &name);
// Position of the first line of `name`, -1 when there is none.
int ListIndexOfName(const QStringList &list, const QString &name);
