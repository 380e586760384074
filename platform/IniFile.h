#pragma once

// INI files (projects, language files, tunnel options) with the semantics
// the program relies on from the Windows INI API: sections and keys keep
// their order, section and key names are compared without regard to case,
// "\" may appear in section names, names and values are trimmed, Booleans
// are written as 1 and 0, and a text that is no number reads as the
// default. Files are written in UTF-8 and read as UTF-8 (with or without a
// byte-order mark), or, when the bytes are not valid UTF-8 as a whole, in
// the code page the caller names or, without one, as UTF-8 with each byte
// outside a valid sequence taken as Windows-1252 (see DecodeIniFileText). A
// save writes a temporary file and renames it over the old one, so a failed
// save leaves the old file as it was.

#include "platform/Exception.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

KV_DECLARE_EXCEPTION(EIniFileException, Exception)

namespace kv
{

// UTF-8 (a leading byte-order mark is dropped) when the bytes are valid
// UTF-8, otherwise Windows-1252.
QString DecodeUtf8OrWindows1252(const QByteArray &bytes);

// The text of UTF-16LE bytes (no byte-order mark expected). An unpaired
// surrogate and a final odd byte each become U+FFFD, so that the text is
// valid Unicode and keeps its form when it is written out as UTF-8.
QString DecodeUtf16LE(QByteArrayView bytes);

// The text of an INI file's bytes. A leading UTF-8 byte-order mark means
// UTF-8 (the mark is dropped and reported through `byteOrderMark`). Bytes
// that are valid UTF-8 as a whole read as UTF-8. Any other file is decoded
// with `codePage` when one is given (not 0): without a mark, the whole file
// in that code page; with a mark, as UTF-8 whose invalid bytes become
// U+FFFD. Without a code page, every valid UTF-8 sequence reads as UTF-8 and
// each remaining byte is decoded on its own as Windows-1252, so a file that
// holds valid UTF-8 is never read as Windows-1252 as a whole. A code page
// that is needed but not available fails with EIniFileException.
QString DecodeIniFileText(const QByteArray &bytes, unsigned codePage = 0, bool *byteOrderMark = nullptr);

// An INI file held in memory. Reading never touches the disk after the
// constructor; UpdateFile() writes the whole file.
class TCustomIniFile
{
public:
    // Loads the file; a missing file gives an empty one. An unreadable file
    // fails with EIniFileException. `codePage` (0 for none) decodes a file
    // that is not valid UTF-8 as a whole, as DecodeIniFileText describes.
    explicit TCustomIniFile(const QString &fileName, unsigned codePage = 0);
    virtual ~TCustomIniFile();
    TCustomIniFile(const TCustomIniFile &) = delete;
    TCustomIniFile &operator=(const TCustomIniFile &) = delete;

    const QString &FileName() const { return m_fileName; }
    // The code page given to the constructor (0 for none).
    unsigned CodePage() const { return m_codePage; }

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &ident) const;

    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) const;
    void WriteString(const QString &section, const QString &ident, const QString &value);
    // Decimal, or hexadecimal after "0x"/"$"; anything else gives the default.
    int ReadInteger(const QString &section, const QString &ident, int defaultValue) const;
    void WriteInteger(const QString &section, const QString &ident, int value);
    // Any integer but 0 is true; written as 1 or 0.
    bool ReadBool(const QString &section, const QString &ident, bool defaultValue) const;
    void WriteBool(const QString &section, const QString &ident, bool value);
    // Written with "." in general format; "," is read as the decimal
    // separator too, as files written under other locales use it.
    double ReadFloat(const QString &section, const QString &ident, double defaultValue) const;
    void WriteFloat(const QString &section, const QString &ident, double value);

    // Key names of a section in file order (empty when it does not exist).
    QStringList ReadSection(const QString &section) const;
    // Section names in file order.
    QStringList ReadSections() const;
    // "key=value" lines of a section in file order.
    QStringList ReadSectionValues(const QString &section) const;
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &ident);
    void Clear();

    // Writes the whole file (UTF-8, CR LF lines) atomically; fails with
    // EIniFileException and leaves the file on disk unchanged. A file that
    // was read with a UTF-8 byte-order mark keeps it.
    void UpdateFile();
    // The file's text as UpdateFile() writes it.
    QString ToText() const;
    // Replaces the content with the given text.
    void SetText(const QString &text);

protected:
    // Called after every change.
    virtual void Changed() {}

private:
    struct TLine {
        QString key;   // empty for comments and other lines kept as they are
        QString value; // the value, or the whole line when key is empty
    };
    struct TSection {
        QString name;
        std::vector<TLine> lines;
        QHash<QString, int> index; // folded key -> first line with that key
        void Reindex();
        int Find(const QString &ident) const;
    };

    TSection *FindSection(const QString &section);
    const TSection *FindSection(const QString &section) const;
    TSection &AddSection(const QString &section);
    void ReindexSections();

    QString m_fileName;
    unsigned m_codePage = 0;
    bool m_byteOrderMark = false;
    std::vector<QString> m_preamble; // lines before the first section
    std::vector<std::unique_ptr<TSection>> m_sections;
    QHash<QString, int> m_sectionIndex; // folded name -> position
};

// Changes stay in memory until UpdateFile().
class TMemIniFile : public TCustomIniFile
{
public:
    using TCustomIniFile::TCustomIniFile;
};

// Every change is written to the file at once.
class TIniFile : public TCustomIniFile
{
public:
    using TCustomIniFile::TCustomIniFile;

protected:
    void Changed() override { UpdateFile(); }
};

} // namespace kv
