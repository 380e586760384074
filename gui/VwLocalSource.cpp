/*
 * Keeps the active language's file in memory and serves reads and writes of the current section
 * from it. A change of language takes two steps: PrepareLanguage loads the new file beside the
 * open one, then OpenLanguage takes it over, or DiscardPreparedLanguage drops it. With no file
 * open, reads give the default and writes change nothing.
 */
#include "gui/VwLocalSource.h"

#include <algorithm>

TVwLanguageSource::TVwLanguageSource(QObject *owner) : TVwFileLanguageSource(owner) {}

TVwLanguageSource::~TVwLanguageSource()
{
    m_prepared.reset();
    m_file.reset();
}

void TVwLanguageSource::PrepareLanguage(int index)
{
    m_prepared.reset();
    m_preparedIndex = -1;
    if (index < 0)
        return;
    // The constructor may throw; m_file has not been touched by then, so the active language stays
    // usable.
    m_prepared = std::make_unique<TVwLanguageFile>(GetLanguageFileName(index));
    m_preparedIndex = index;
}

void TVwLanguageSource::DiscardPreparedLanguage()
{
    m_prepared.reset();
    m_preparedIndex = -1;
}

void TVwLanguageSource::OpenLanguage()
{
    CloseLanguage();
    if (ActiveLanguage() < 0) {
        DiscardPreparedLanguage();
        return;
    }
    // The index must match as well, so a file prepared for another language is not taken over; the
    // right one is loaded instead.
    if (m_prepared && m_preparedIndex == ActiveLanguage())
        m_file = std::move(m_prepared);
    else
        m_file = std::make_unique<TVwLanguageFile>(GetLanguageFileName(ActiveLanguage()));
    DiscardPreparedLanguage();
}

void TVwLanguageSource::CloseLanguage()
{
    m_file.reset();
}

bool TVwLanguageSource::IsReadOnly() const
{
    return false;
}

void TVwLanguageSource::ReadString(const QString &ident, const QString &defaultValue, QString &value)
{
    value = defaultValue;
    // Testing for the key first returns the default exactly as given, without the decoding that
    // the file's ReadString applies.
    if (m_file && !ident.isEmpty() && m_file->ValueExists(m_section, ident))
        value = m_file->ReadString(m_section, ident, defaultValue);
}

void TVwLanguageSource::WriteString(const QString &ident, const QString &value)
{
    CheckWritable();
    if (m_file && !ident.isEmpty())
        m_file->WriteString(m_section, ident, value);
}

void TVwLanguageSource::SortList(QStringList &list) const
{
    if (SortSections)
        std::stable_sort(list.begin(), list.end(),
                         [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

void TVwLanguageSource::ReadSection(QStringList *list)
{
    if (!list || !m_file)
        return;
    // Clearing is needed because ReadSectionValues merges; it comes after the checks, so the list
    // keeps its contents when no file is open.
    list->clear();
    m_file->ReadSectionValues(m_section, *list);
    SortList(*list);
}

void TVwLanguageSource::WriteSection(QStringList *list)
{
    CheckWritable();
    if (!list || !m_file)
        return;
    // This reorders the caller's own list when SortSections is set.
    SortList(*list);
    for (const QString &line : std::as_const(*list)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        WriteString(eq < 0 ? line : line.left(eq), eq < 0 ? QString() : line.mid(eq + 1));
    }
}

void TVwLanguageSource::EraseSection()
{
    CheckWritable();
    if (m_file && !m_section.isEmpty())
        m_file->EraseSection(m_section);
}

void TVwLanguageSource::Clear()
{
    CheckWritable();
    if (m_file)
        m_file->Clear();
}

void TVwLanguageSource::Assign(const TVwCustomLanguageSource &other)
{
    TVwFileLanguageSource::Assign(other);
    // The option is copied only from a source of this type; the open file is not copied.
    if (auto *source = dynamic_cast<const TVwLanguageSource *>(&other))
        SortSections = source->SortSections;
}
