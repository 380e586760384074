/*
 * Keeps a language source and its localizers in step. A source holds the list of languages, the
 * active index (-1 for the built-in texts) and the localizers attached to it; a change of index
 * opens the new language and then has each attached localizer translate its texts. The settings of
 * a language share the source's current section with other readers, so they switch it and put it
 * back. Between BeginLoading and EndLoading a new source or index is only noted, and it is applied
 * at the end. The base source reads defaults and stores nothing; derived sources supply the real
 * storage.
 */
#include "gui/VwLocal.h"

#include "gui/VwLocalIniFiles.h"

namespace
{
const QString kGeneralSettings = QStringLiteral("General Settings");

// Puts the source's section back when it goes out of scope.
class TSectionKeeper
{
public:
    explicit TSectionKeeper(TVwCustomLanguageSource *source) : m_source(source), m_saved(source->GetSection()) {}
    // Doing this in the destructor also restores the section when a read or write throws, for
    // example on a read-only source.
    ~TSectionKeeper() { m_source->SetSection(m_saved); }

private:
    TVwCustomLanguageSource *m_source;
    QString m_saved;
};
} // namespace

// --- TVwCustomLocalizer ------------------------------------------------------

TVwCustomLocalizer::TVwCustomLocalizer(QObject *owner) : QObject(owner) {}

TVwCustomLocalizer::~TVwCustomLocalizer()
{
    // With the flag set, SourceFreed no longer calls the virtual Localize on an object that is
    // already being taken apart.
    m_destroying = true;
    if (m_source)
        m_source->RemoveLocalizer(this);
}

void TVwCustomLocalizer::SetSource(TVwCustomLanguageSource *source)
{
    // The last source set while loading wins; EndLoading attaches it.
    if (m_loading) {
        m_loadedSource = source;
        return;
    }
    if (source == m_source)
        return;
    if (m_source)
        m_source->RemoveLocalizer(this);
    // No source counts as index -1, the same as a source without an active language. Going from a
    // source at 2 to one at 0 announces 0, swaps the pointer, reports the change and then
    // localizes. Equal indexes skip both notices, yet AddLocalizer still localizes if a language
    // is active.
    const int newIndex = source ? source->ActiveLanguage() : -1;
    const int oldIndex = m_source ? m_source->ActiveLanguage() : -1;
    bool allow = true;
    if (newIndex != oldIndex)
        LanguageChanging(newIndex, allow);
    m_source = source;
    if (newIndex != oldIndex)
        LanguageChanged();
    // A refusal in LanguageChanging does not stop the change of source; it only holds back the
    // immediate Localize.
    if (source)
        source->AddLocalizer(this, allow);
}

void TVwCustomLocalizer::Save()
{
    // Erases whichever section the source has selected, so the right one must be set before this
    // call and the new texts written after it.
    if (ClearBeforeSave && m_source)
        m_source->EraseSection();
}

void TVwCustomLocalizer::LanguageChanging(int index, bool &allow)
{
    if (OnLanguageChanging)
        OnLanguageChanging(this, index, allow);
}

void TVwCustomLocalizer::LanguageChanged()
{
    if (OnLanguageChanged)
        OnLanguageChanged(this);
}

void TVwCustomLocalizer::Assign(const TVwCustomLocalizer &other)
{
    // The source is set first, so notices caused by the switch still go to this localizer's
    // previous handlers.
    SetSource(other.Source());
    ClearBeforeSave = other.ClearBeforeSave;
    OnLanguageChanging = other.OnLanguageChanging;
    OnLanguageChanged = other.OnLanguageChanged;
}

void TVwCustomLocalizer::BeginLoading()
{
    m_loading = true;
    // Starting from the current source makes EndLoading a no-op when nothing was set in between.
    m_loadedSource = m_source;
}

void TVwCustomLocalizer::EndLoading()
{
    if (!m_loading)
        return;
    // Must be cleared before SetSource, which would otherwise just note the source again.
    m_loading = false;
    SetSource(m_loadedSource);
}

void TVwCustomLocalizer::SourceFreed()
{
    // Both pointers are cleared before Localize, so that it runs without a source and EndLoading
    // cannot attach the one being destroyed.
    m_source = nullptr;
    m_loadedSource = nullptr;
    if (!m_destroying)
        Localize();
}

// --- TVwLanguageSettings -----------------------------------------------------

TVwLanguageSettings::TVwLanguageSettings(TVwCustomLanguageSource *source) : m_source(source)
{
    if (!source)
        throw EVwLocalError(QStringLiteral("Language source must be specified!"));
}

// Decides where settings live: in the language file when a language is active and the source can
// be written, otherwise in the members of this object.
bool TVwLanguageSettings::UsesFile() const
{
    return m_source->ActiveLanguage() >= 0 && !m_source->IsReadOnly();
}

QString TVwLanguageSettings::ReadSetting(const QString &ident, const QString &defaultValue) const
{
    TSectionKeeper keep(m_source);
    m_source->SetSection(kGeneralSettings);
    QString value;
    m_source->ReadString(ident, defaultValue, value);
    return value;
}

void TVwLanguageSettings::WriteSetting(const QString &ident, const QString &value)
{
    // Destroyed on return, after the value has been read or written, which puts the caller's
    // section back.
    TSectionKeeper keep(m_source);
    m_source->SetSection(kGeneralSettings);
    m_source->WriteString(ident, value);
}

QString TVwLanguageSettings::LanguageName() const
{
    if (m_source->ActiveLanguage() < 0)
        return QStringLiteral("Default");
    if (m_source->IsReadOnly())
        return m_languageName;
    return ReadSetting(QStringLiteral("LanguageName"), QString());
}

void TVwLanguageSettings::SetLanguageName(const QString &value)
{
    if (m_source->IsLoading())
        return;
    if (!UsesFile())
        m_languageName = value;
    else
        WriteSetting(QStringLiteral("LanguageName"), value);
}

TBiDiMode TVwLanguageSettings::BiDiMode() const
{
    if (!UsesFile())
        return m_biDiMode;
    bool ok = false;
    const int v = ReadSetting(QStringLiteral("BiDiMode"), QStringLiteral("0")).trimmed().toInt(&ok);
    // Text that is not a number, or a number outside 0 to 3, falls back to bdLeftToRight: "2" is
    // accepted, "4" and "abc" are not. The check comes before the cast so that no undefined mode
    // gets out.
    return ok && v >= 0 && v <= 3 ? TBiDiMode(v) : bdLeftToRight;
}

void TVwLanguageSettings::SetBiDiMode(TBiDiMode value)
{
    // Values set while the source is loading are dropped, in the members as well as in the file.
    if (m_source->IsLoading())
        return;
    if (!UsesFile())
        m_biDiMode = value;
    else
        WriteSetting(QStringLiteral("BiDiMode"), QString::number(int(value)));
}

int TVwLanguageSettings::FontCharSet() const
{
    if (!UsesFile())
        return m_fontCharSet;
    // The file holds the charset by name, the member by number; CharsetFromName and CharsetToName
    // convert between them.
    return CharsetFromName(ReadSetting(QStringLiteral("FontCharSet"), QStringLiteral("DEFAULT_CHARSET")));
}

void TVwLanguageSettings::SetFontCharSet(int value)
{
    if (m_source->IsLoading())
        return;
    if (!UsesFile())
        m_fontCharSet = value;
    else
        WriteSetting(QStringLiteral("FontCharSet"), CharsetToName(value));
}

void TVwLanguageSettings::Assign(const TVwLanguageSettings &other)
{
    SetBiDiMode(other.BiDiMode());
    SetFontCharSet(other.FontCharSet());
}

// --- TVwCustomLanguageSource -------------------------------------------------

TVwCustomLanguageSource::TVwCustomLanguageSource(QObject *owner) : QObject(owner), m_settings(this) {}

TVwCustomLanguageSource::~TVwCustomLanguageSource()
{
    // Localizers outlive their source only as far as their windows do: they
    // drop it and put their built-in texts back.
    const QList<TVwCustomLocalizer *> localizers = m_localizers;
    // Emptied before the localizers are told, so the loop runs over a copy and no one finds the
    // dying source still listing them.
    m_localizers.clear();
    for (TVwCustomLocalizer *l : localizers)
        l->SourceFreed();
}

void TVwCustomLanguageSource::SetLanguages(const QStringList &languages)
{
    if (languages == m_languages)
        return;
    m_languages = languages;
    // A list filled before any language is chosen is not yet a change of
    // language.
    if (m_activeLanguage != -1)
        SetActiveLanguage(-1);
}

void TVwCustomLanguageSource::SetActiveLanguage(int value)
{
    // The index is not checked here, since the list of languages may be filled later in the
    // loading; EndLoading checks it.
    if (m_loading) {
        m_loadedIndex = value;
        m_activated = false;
        return;
    }
    // With three languages, -1 to 2 are valid. Checked before anything is touched, so a bad index
    // leaves the state as it was.
    if (value < -1 || value >= m_languages.size())
        throw EVwLocalError(QStringLiteral("Index out of bounds (%1)").arg(value));
    if (value != m_activeLanguage) {
        // The new language is read before anything changes: a language that
        // cannot be read leaves the active one, its file and every window as
        // they were, and no localizer hears of it.
        PrepareLanguage(value);
        // The first activation after BeginLoading runs without notices: windows are localized, but
        // no handler is asked or told.
        if (m_activated) {
            bool allow = true;
            LanguageChanging(value, allow);
            if (!allow) {
                DiscardPreparedLanguage();
                return;
            }
        }
        // CloseLanguage must still see the old index and OpenLanguage the new one, so the
        // assignment stands between them.
        if (m_activeLanguage >= 0)
            CloseLanguage();
        m_activeLanguage = value;
        if (value >= 0)
            OpenLanguage();
        LocalizeAll();
        if (m_activated)
            LanguageChanged();
    }
    // Set even when the index did not change, so that later changes are announced.
    m_activated = true;
}

void TVwCustomLanguageSource::LanguageChanging(int index, bool &allow)
{
    const QList<TVwCustomLocalizer *> localizers = m_localizers;
    for (TVwCustomLocalizer *l : localizers) {
        // A handler may detach or destroy other localizers during the loop. The loop therefore
        // walks a copy and looks each pointer up in the live list before using it.
        if (!m_localizers.contains(l))
            continue;
        bool answer = allow; // the localizers' answers are not used
        l->LanguageChanging(index, answer);
    }
    if (OnLanguageChanging)
        OnLanguageChanging(this, index, allow);
}

void TVwCustomLanguageSource::LanguageChanged()
{
    const QList<TVwCustomLocalizer *> localizers = m_localizers;
    for (TVwCustomLocalizer *l : localizers)
        if (m_localizers.contains(l))
            l->LanguageChanged();
    if (OnLanguageChanged)
        OnLanguageChanged(this);
}

void TVwCustomLanguageSource::OpenLanguage()
{
    CloseLanguage();
}

void TVwCustomLanguageSource::CloseLanguage() {}

QString TVwCustomLanguageSource::GetSection() const
{
    return m_section;
}

// The base class counts as read-only, so its write methods throw by way of CheckWritable until a
// derived class overrides this.
bool TVwCustomLanguageSource::IsReadOnly() const
{
    return true;
}

void TVwCustomLanguageSource::SetSection(const QString &name)
{
    if (name != m_section)
        m_section = name;
}

void TVwCustomLanguageSource::ReadString(const QString &ident, const QString &defaultValue, QString &value)
{
    value = defaultValue;
}

void TVwCustomLanguageSource::CheckWritable() const
{
    if (IsReadOnly())
        throw EVwLocalError(QStringLiteral("Cannot write to source file (ReadOnly = True)!"));
}

void TVwCustomLanguageSource::WriteString(const QString &ident, const QString &value)
{
    CheckWritable();
}

void TVwCustomLanguageSource::ReadSection(QStringList *list) {}

void TVwCustomLanguageSource::WriteSection(QStringList *list)
{
    CheckWritable();
}

void TVwCustomLanguageSource::EraseSection()
{
    CheckWritable();
}

void TVwCustomLanguageSource::Clear()
{
    CheckWritable();
}

void TVwCustomLanguageSource::Assign(const TVwCustomLanguageSource &other)
{
    m_activeLanguage = other.m_activeLanguage;
    m_settings.Assign(other.m_settings);
    m_languages = other.m_languages;
    OriginalName = other.OriginalName;
    m_section = other.m_section;
    OnLanguageChanging = other.OnLanguageChanging;
    OnLanguageChanged = other.OnLanguageChanged;
}

// Returns what follows the first equals sign: "English=en.lng" gives "en.lng" and "A=b=c" gives
// "b=c". Index -1 and a line without the sign give an empty string; other indexes outside the list
// throw.
QString TVwCustomLanguageSource::GetLanguageValue(int index) const
{
    if (index == -1)
        return QString();
    if (index < 0 || index >= m_languages.size())
        throw EVwLocalError(QStringLiteral("Index out of bounds (%1)").arg(index));
    const QString &line = m_languages.at(index);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

void TVwCustomLanguageSource::AddLocalizer(TVwCustomLocalizer *localizer, bool localizeNow)
{
    // Null and repeated additions are ignored, so a localizer is listed once and gets each notice
    // once.
    if (!localizer || m_localizers.contains(localizer))
        return;
    m_localizers.append(localizer);
    if (m_activeLanguage >= 0 && localizeNow)
        localizer->Localize();
}

void TVwCustomLanguageSource::RemoveLocalizer(TVwCustomLocalizer *localizer)
{
    m_localizers.removeAll(localizer);
}

void TVwCustomLanguageSource::LocalizeAll()
{
    const QList<TVwCustomLocalizer *> localizers = m_localizers;
    for (TVwCustomLocalizer *l : localizers)
        if (m_localizers.contains(l))
            l->Localize();
}

void TVwCustomLanguageSource::BeginLoading()
{
    m_loading = true;
    m_activated = false;
    m_loadedIndex = m_activeLanguage;
}

void TVwCustomLanguageSource::EndLoading()
{
    if (!m_loading)
        return;
    m_loading = false;
    // An index that does not fit the loaded list is passed over without an exception, and the
    // active language stays as it was.
    if (m_loadedIndex >= -1 && m_loadedIndex < m_languages.size())
        SetActiveLanguage(m_loadedIndex);
}

// --- TVwFileLanguageSource ---------------------------------------------------

void TVwFileLanguageSource::Assign(const TVwCustomLanguageSource &other)
{
    TVwCustomLanguageSource::Assign(other);
    // Only another file source has an extension to copy; with any other kind this one keeps its
    // own.
    if (auto *file = dynamic_cast<const TVwFileLanguageSource *>(&other))
        DefaultFileExt = file->DefaultFileExt;
}
