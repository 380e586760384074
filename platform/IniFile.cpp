#include "platform/IniFile.h"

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

} // namespace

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
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 b = quint8(bytes.at(i));
        out[i] = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return text;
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

TCustomIniFile::TCustomIniFile(const QString &fileName) : m_fileName(fileName)
{
    QFile f(fileName);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly))
        throw EIniFileException(QStringLiteral("Cannot open file %1. %2").arg(fileName, f.errorString()));
    SetText(DecodeUtf8OrWindows1252(f.readAll()));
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
        key.startsWith(QLatin1Char(';')))
        throw EIniFileException(QStringLiteral("Invalid key name '%1' in %2").arg(ident, m_fileName));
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
    const QByteArray bytes = ToText().toUtf8();
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw EIniFileException(QStringLiteral("Cannot write file %1. %2").arg(m_fileName, f.errorString()));
}

} // namespace kv
