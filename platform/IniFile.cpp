#include "platform/IniFile.h"

#include "platform/Iconv.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>

namespace kv
{

namespace
{

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; the five unassigned
// bytes map to the C1 controls, as Windows converts them.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString Fold(const QString &s)
{
    return s.toCaseFolded();
}

QChar Windows1252Char(quint8 b)
{
    return (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
}

// The length of the valid UTF-8 sequence at p (at most end), or 0 when the
// byte there starts none: overlong forms, surrogates and values above
// U+10FFFF are not valid.
int Utf8SequenceLength(const quint8 *p, const quint8 *end, char32_t *code)
{
    const quint8 b = p[0];
    if (b < 0x80) {
        *code = b;
        return 1;
    }
    int n;
    char32_t c;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (end - p < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *code = c;
    return n;
}

// UTF-8 where the bytes form valid sequences, Windows-1252 byte by byte
// where they do not.
QString DecodeUtf8PerByteWindows1252(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    const quint8 *p = reinterpret_cast<const quint8 *>(bytes.data());
    const quint8 *end = p + bytes.size();
    while (p < end) {
        char32_t code = 0;
        const int n = Utf8SequenceLength(p, end, &code);
        if (n == 0) {
            text.append(Windows1252Char(*p));
            ++p;
            continue;
        }
        if (code >= 0x10000) {
            const char32_t units[1] = {code};
            text.append(QString::fromUcs4(units, 1));
        } else {
            text.append(QChar(char16_t(code)));
        }
        p += n;
    }
    return text;
}

QString DecodeWithCodePage(unsigned codePage, QByteArrayView bytes)
{
    if (!IsValidCodePage(codePage))
        throw EIniFileException(QStringLiteral("Code page %1 is not available").arg(codePage));
    // One byte gives at most one character, which takes at most two units.
    QString text(bytes.size() * 2 + 2, Qt::Uninitialized);
    const TCodePageDecodeResult r =
        DecodeCodePage(codePage, false, bytes.data(), bytes.size(),
                       reinterpret_cast<char16_t *>(text.data()), text.size(), true);
    if (r.Error != ERROR_SUCCESS)
        throw EIniFileException(QStringLiteral("The text cannot be read in code page %1").arg(codePage));
    text.truncate(r.Produced);
    return text;
}

// True for the characters that would break a line or a header in the file.
bool HasControlCharacter(const QString &name)
{
    for (QChar c : name)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

} // namespace

QString DecodeUtf16LE(QByteArrayView bytes)
{
    const qsizetype units = bytes.size() / 2;
    QString text(units + (bytes.size() % 2), Qt::Uninitialized);
    QChar *out = text.data();
    auto unitAt = [&](qsizetype i) {
        return char16_t(quint8(bytes[2 * i]) | (quint8(bytes[2 * i + 1]) << 8));
    };
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t c = unitAt(i);
        if (QChar::isHighSurrogate(c) && i + 1 < units && QChar::isLowSurrogate(unitAt(i + 1))) {
            *out++ = QChar(c);
            *out++ = QChar(unitAt(++i));
        } else if (QChar::isSurrogate(c)) {
            *out++ = QChar::ReplacementCharacter;
        } else {
            *out++ = QChar(c);
        }
    }
    if (bytes.size() % 2)
        *out++ = QChar::ReplacementCharacter;
    return text;
}

QString DecodeUtf8OrWindows1252(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError())
        return text;
    text.resize(bytes.size());
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = Windows1252Char(quint8(bytes.at(i)));
    return text;
}

QString DecodeIniFileText(const QByteArray &bytes, unsigned codePage, bool *byteOrderMark)
{
    QByteArrayView view(bytes);
    const bool mark = view.startsWith("\xEF\xBB\xBF");
    if (byteOrderMark)
        *byteOrderMark = mark;
    if (mark)
        view = view.sliced(3);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError())
        return text;
    if (codePage == 0)
        return DecodeUtf8PerByteWindows1252(view);
    if (mark)
        return text; // the decoder's U+FFFD stand for the invalid bytes
    return DecodeWithCodePage(codePage, view);
}

void TCustomIniFile::TSection::Reindex()
{
    index.clear();
    // The first of duplicated keys is the one that counts, as in Windows.
    for (int i = int(lines.size()) - 1; i >= 0; --i)
        if (!lines[i].key.isEmpty())
            index.insert(Fold(lines[i].key), i);
}

int TCustomIniFile::TSection::Find(const QString &ident) const
{
    return index.value(Fold(ident.trimmed()), -1);
}

TCustomIniFile::TCustomIniFile(const QString &fileName, unsigned codePage)
    : m_fileName(fileName), m_codePage(codePage)
{
    QFile f(fileName);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly))
        throw EIniFileException(QStringLiteral("Cannot open file %1. %2").arg(fileName, f.errorString()));
    QString text;
    try {
        text = DecodeIniFileText(f.readAll(), codePage, &m_byteOrderMark);
    } catch (const EIniFileException &e) {
        throw EIniFileException(QStringLiteral("Cannot read file %1. %2").arg(fileName, e.Message()));
    }
    SetText(text);
}

TCustomIniFile::~TCustomIniFile() = default;

void TCustomIniFile::SetText(const QString &text)
{
    m_preamble.clear();
    m_sections.clear();
    m_sectionIndex.clear();
    TSection *current = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (i == lines.size() - 1 && line.isEmpty())
            break; // the final line break
        const QString t = line.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            const QString name = t.mid(1, t.size() - 2).trimmed();
            current = FindSection(name);
            if (current) {
                // A repeated section continues the first one.
                auto &ls = current->lines;
                while (!ls.empty() && ls.back().key.isEmpty() && ls.back().value.trimmed().isEmpty())
                    ls.pop_back();
            } else {
                current = &AddSection(name);
            }
            continue;
        }
        TLine l;
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (eq > 0 && !t.startsWith(QLatin1Char(';'))) {
            l.key = t.left(eq).trimmed();
            l.value = t.mid(eq + 1).trimmed();
        } else {
            l.value = line;
        }
        if (current)
            current->lines.push_back(l);
        else
            m_preamble.push_back(line);
    }
    for (auto &s : m_sections) {
        // Blank lines at a section's end are the separator ToText writes;
        // dropping them keeps appending a key a constant-time step.
        auto &ls = s->lines;
        while (!ls.empty() && ls.back().key.isEmpty() && ls.back().value.trimmed().isEmpty())
            ls.pop_back();
        s->Reindex();
    }
}

QString TCustomIniFile::ToText() const
{
    QString out;
    const QLatin1String eol("\r\n");
    for (const QString &line : m_preamble)
        out += line + eol;
    for (const auto &s : m_sections) {
        out += QLatin1Char('[') + s->name + QLatin1Char(']') + eol;
        // Blank lines at a section's end are the separator written below.
        size_t n = s->lines.size();
        while (n > 0 && s->lines[n - 1].key.isEmpty() && s->lines[n - 1].value.trimmed().isEmpty())
            --n;
        for (size_t i = 0; i < n; ++i) {
            const TLine &l = s->lines[i];
            if (l.key.isEmpty())
                out += l.value + eol;
            else
                out += l.key + QLatin1Char('=') + l.value + eol;
        }
        out += eol;
    }
    return out;
}

TCustomIniFile::TSection *TCustomIniFile::FindSection(const QString &section)
{
    const int i = m_sectionIndex.value(Fold(section.trimmed()), -1);
    return i < 0 ? nullptr : m_sections[i].get();
}

const TCustomIniFile::TSection *TCustomIniFile::FindSection(const QString &section) const
{
    const int i = m_sectionIndex.value(Fold(section.trimmed()), -1);
    return i < 0 ? nullptr : m_sections[i].get();
}

TCustomIniFile::TSection &TCustomIniFile::AddSection(const QString &section)
{
    auto s = std::make_unique<TSection>();
    s->name = section.trimmed();
    m_sectionIndex.insert(Fold(s->name), int(m_sections.size()));
    m_sections.push_back(std::move(s));
    return *m_sections.back();
}

void TCustomIniFile::ReindexSections()
{
    m_sectionIndex.clear();
    for (int i = 0; i < int(m_sections.size()); ++i)
        m_sectionIndex.insert(Fold(m_sections[i]->name), i);
}

bool TCustomIniFile::SectionExists(const QString &section) const
{
    return FindSection(section) != nullptr;
}

bool TCustomIniFile::ValueExists(const QString &section, const QString &ident) const
{
    const TSection *s = FindSection(section);
    return s && s->Find(ident) >= 0;
}

QString TCustomIniFile::ReadString(const QString &section, const QString &ident,
                                   const QString &defaultValue) const
{
    const TSection *s = FindSection(section);
    const int i = s ? s->Find(ident) : -1;
    return i < 0 ? defaultValue : s->lines[i].value;
}

void TCustomIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    const QString key = ident.trimmed();
    if (key.isEmpty() || key.contains(QLatin1Char('=')) || key.startsWith(QLatin1Char('[')) ||
        key.startsWith(QLatin1Char(';')) || HasControlCharacter(key))
        throw EIniFileException(QStringLiteral("Invalid key name '%1' in %2").arg(ident, m_fileName));
    if (HasControlCharacter(section.trimmed()))
        throw EIniFileException(QStringLiteral("Invalid section name '%1' in %2").arg(section, m_fileName));
    for (QChar c : value)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            throw EIniFileException(
                QStringLiteral("The value of '%1' in %2 holds a line break").arg(ident, m_fileName));
    TSection *s = FindSection(section);
    if (!s)
        s = &AddSection(section);
    const int i = s->Find(key);
    if (i >= 0) {
        s->lines[i].value = value.trimmed();
    } else {
        // After the last key, before trailing comments and blank lines.
        size_t at = s->lines.size();
        while (at > 0 && s->lines[at - 1].key.isEmpty() && s->lines[at - 1].value.trimmed().isEmpty())
            --at;
        s->lines.insert(s->lines.begin() + at, TLine{key, value.trimmed()});
        if (at + 1 == s->lines.size())
            s->index.insert(Fold(key), int(at));
        else
            s->Reindex();
    }
    Changed();
}

int TCustomIniFile::ReadInteger(const QString &section, const QString &ident, int defaultValue) const
{
    const QString text = ReadString(section, ident, QString());
    bool ok = false;
    int value;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = int(text.mid(2).toUInt(&ok, 16));
    else if (text.startsWith(QLatin1Char('$')))
        value = int(text.mid(1).toUInt(&ok, 16));
    else
        value = text.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

void TCustomIniFile::WriteInteger(const QString &section, const QString &ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

bool TCustomIniFile::ReadBool(const QString &section, const QString &ident, bool defaultValue) const
{
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TCustomIniFile::ReadFloat(const QString &section, const QString &ident, double defaultValue) const
{
    QString text = ReadString(section, ident, QString());
    if (!text.contains(QLatin1Char('.')))
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    return ok ? value : defaultValue;
}

void TCustomIniFile::WriteFloat(const QString &section, const QString &ident, double value)
{
    WriteString(section, ident, QLocale::c().toString(value, 'g', 15));
}

QStringList TCustomIniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    if (const TSection *s = FindSection(section))
        for (const TLine &l : s->lines)
            if (!l.key.isEmpty())
                keys.append(l.key);
    return keys;
}

QStringList TCustomIniFile::ReadSections() const
{
    QStringList names;
    for (const auto &s : m_sections)
        names.append(s->name);
    return names;
}

QStringList TCustomIniFile::ReadSectionValues(const QString &section) const
{
    QStringList values;
    if (const TSection *s = FindSection(section))
        for (const TLine &l : s->lines)
            if (!l.key.isEmpty())
                values.append(l.key + QLatin1Char('=') + l.value);
    return values;
}

void TCustomIniFile::EraseSection(const QString &section)
{
    const int i = m_sectionIndex.value(Fold(section.trimmed()), -1);
    if (i < 0)
        return;
    m_sections.erase(m_sections.begin() + i);
    ReindexSections();
    Changed();
}

void TCustomIniFile::DeleteKey(const QString &section, const QString &ident)
{
    TSection *s = FindSection(section);
    const int i = s ? s->Find(ident) : -1;
    if (i < 0)
        return;
    s->lines.erase(s->lines.begin() + i);
    s->Reindex();
    Changed();
}

void TCustomIniFile::Clear()
{
    m_preamble.clear();
    m_sections.clear();
    m_sectionIndex.clear();
    Changed();
}

void TCustomIniFile::UpdateFile()
{
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EIniFileException(QStringLiteral("Cannot create file %1. %2").arg(m_fileName, f.errorString()));
    QByteArray bytes = ToText().toUtf8();
    if (m_byteOrderMark)
        bytes.prepend("\xEF\xBB\xBF");
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw EIniFileException(QStringLiteral("Cannot write file %1. %2").arg(m_fileName, f.errorString()));
}

} // namespace kv
