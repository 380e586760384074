#pragma once

// The localization engine: language sources, which own the list of
// languages and the file of the active one, and the localizers, which
// translate one window or frame each and are told by their source when the
// language changes.

#include "platform/Exception.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

KV_DECLARE_EXCEPTION(EVwLocalError, Exception)

class TVwCustomLanguageSource;

// Reading order of a language.
enum TBiDiMode : int { bdLeftToRight = 0, bdRightToLeft = 1, bdRightToLeftNoAlign = 2, bdRightToLeftReadingOnly = 3 };

using TVwLanguageChangingEvent = std::function<void(QObject *sender, int languageIndex, bool &allowChange)>;
using TVwNotifyEvent = std::function<void(QObject *sender)>;

// Base of every localizer. Its QObject parent is its owner, the window or
// frame it translates.
class TVwCustomLocalizer : public QObject
{
    Q_OBJECT
public:
    explicit TVwCustomLocalizer(QObject *owner);
    ~TVwCustomLocalizer() override;

    QObject *Owner() const { return parent(); }

    TVwCustomLanguageSource *Source() const { return m_source; }
    void SetSource(TVwCustomLanguageSource *source);

    bool ClearBeforeSave = false;
    TVwLanguageChangingEvent OnLanguageChanging;
    TVwNotifyEvent OnLanguageChanged;

    // Applies the active language.
    virtual void Localize() = 0;
    // Writes the current texts back to the source.
    virtual void Save();
    virtual void LanguageChanging(int index, bool &allow);
    virtual void LanguageChanged();
    // Brings the component's section up to date in every language file.
    virtual void UpdateAllLanguages(QObject *component) = 0;

    // Copies Source, ClearBeforeSave and both events.
    virtual void Assign(const TVwCustomLocalizer &other);

    // Loading of a stored setup: a source set meanwhile is attached when
    // loading ends.
    void BeginLoading();
    void EndLoading();
    bool IsLoading() const { return m_loading; }

protected:
    bool m_destroying = false;

private:
    friend class TVwCustomLanguageSource;
    // The source is being destroyed: drop it and put the built-in texts back.
    void SourceFreed();

    TVwCustomLanguageSource *m_source = nullptr;
    TVwCustomLanguageSource *m_loadedSource = nullptr;
    bool m_loading = false;
};

// The "General Settings" of the active language.
class TVwLanguageSettings
{
public:
    explicit TVwLanguageSettings(TVwCustomLanguageSource *source);

    QString LanguageName() const;
    void SetLanguageName(const QString &value);
    TBiDiMode BiDiMode() const;
    void SetBiDiMode(TBiDiMode value);
    int FontCharSet() const;
    void SetFontCharSet(int value);

    // Copies the other side's BiDiMode and FontCharSet (not the name).
    void Assign(const TVwLanguageSettings &other);

private:
    bool UsesFile() const;
    QString ReadSetting(const QString &ident, const QString &defaultValue) const;
    void WriteSetting(const QString &ident, const QString &value);

    TVwCustomLanguageSource *m_source;
    QString m_languageName;
    TBiDiMode m_biDiMode = bdLeftToRight;
    int m_fontCharSet = 1; // DEFAULT_CHARSET
};

class TVwCustomLanguageSource : public QObject
{
    Q_OBJECT
public:
    explicit TVwCustomLanguageSource(QObject *owner = nullptr);
    ~TVwCustomLanguageSource() override;

    // "Name=source" lines, one per language.
    const QStringList &Languages() const { return m_languages; }
    void SetLanguages(const QStringList &languages);

    int ActiveLanguage() const { return m_activeLanguage; }
    TVwLanguageSettings *ActiveSettings() { return &m_settings; }
    const TVwLanguageSettings *ActiveSettings() const { return &m_settings; }
    void SetActiveSettings(const TVwLanguageSettings &settings) { m_settings.Assign(settings); }

    QString OriginalName = QStringLiteral("Original");
    TVwLanguageChangingEvent OnLanguageChanging;
    TVwNotifyEvent OnLanguageChanged;

    // The operations of a source, in the order of the original design.
    virtual void SetActiveLanguage(int value);
    virtual void LanguageChanging(int index, bool &allow);
    virtual void LanguageChanged();
    virtual void OpenLanguage();
    virtual void CloseLanguage();
    virtual QString GetSection() const;
    virtual bool IsReadOnly() const;
    virtual void SetSection(const QString &name);
    virtual void ReadString(const QString &ident, const QString &defaultValue, QString &value);
    virtual void WriteString(const QString &ident, const QString &value);
    virtual void ReadSection(QStringList *list);
    virtual void WriteSection(QStringList *list);
    virtual void EraseSection();
    virtual void Clear();

    // Copies the active index (opening nothing), the settings, Languages,
    // OriginalName, the section and both events.
    virtual void Assign(const TVwCustomLanguageSource &other);

    // The source part of Languages[index]; empty for -1. Fails with "Index
    // out of bounds (%d)" for any other index outside the list.
    QString GetLanguageValue(int index) const;

    void AddLocalizer(TVwCustomLocalizer *localizer, bool localizeNow);
    void RemoveLocalizer(TVwCustomLocalizer *localizer);
    void LocalizeAll();
    const QList<TVwCustomLocalizer *> &Localizers() const { return m_localizers; }

    // Loading of a stored setup: an index set meanwhile is applied when
    // loading ends.
    void BeginLoading();
    void EndLoading();
    bool IsLoading() const { return m_loading; }
    bool IsActivated() const { return m_activated; }

protected:
    // Reads what the language needs before anything changes, so that a
    // language that cannot be read leaves the active one as it is. Called
    // by SetActiveLanguage before asking the localizers; the base reads
    // nothing.
    virtual void PrepareLanguage(int index) {}
    // Drops what PrepareLanguage read (the change was denied).
    virtual void DiscardPreparedLanguage() {}
    // Fails with "Cannot write to source file (ReadOnly = True)!" when the
    // source is read-only.
    void CheckWritable() const;

    QString m_section;

private:
    QStringList m_languages;
    int m_activeLanguage = -1;
    TVwLanguageSettings m_settings;
    QList<TVwCustomLocalizer *> m_localizers;
    int m_loadedIndex = -1;
    bool m_loading = false;
    bool m_activated = false;
};

class TVwFileLanguageSource : public TVwCustomLanguageSource
{
    Q_OBJECT
public:
    using TVwCustomLanguageSource::TVwCustomLanguageSource;

    QString DefaultFileExt = QStringLiteral("lng");

    // The path of a language's file (its Languages value).
    QString GetLanguageFileName(int index) const { return GetLanguageValue(index); }

    void Assign(const TVwCustomLanguageSource &other) override;
};
