#pragma once

// The form localizer: translates its owner (a window or a frame) and the
// objects it owns from the owner's section of the active language, keeps
// the built-in texts to put them back, and writes the current texts into a
// language file. Properties are reached through the table of
// VwFormLocalProps.h.

#include "gui/VwFormLocalProps.h"
#include "gui/VwLocal.h"

#include <QFlags>

enum TVwSaveOption {
    soSaveEmpty = 0x1,               // write empty texts, overwrite empty properties
    soIgnoreDependencyIfEmpty = 0x2, // do not redirect to a dependency whose text is empty
    soIncludeFrames = 0x4,           // the objects of owned frames count as the owner's
};
Q_DECLARE_FLAGS(TVwSaveOptions, TVwSaveOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TVwSaveOptions)

using TVwPropertyChangingEvent =
    std::function<void(QObject *sender, QObject *obj, const QString &propName, QString &newValue, bool &allow)>;
using TVwPropertyChangedEvent =
    std::function<void(QObject *sender, QObject *obj, const QString &propName, const QString &value)>;
using TVwBeforeLocalizeEvent = std::function<void(QObject *sender, QString &section)>;

class TVwFormLocalizer : public TVwCustomLocalizer
{
    Q_OBJECT
public:
    // Fails with "Owner is not specified!" without an owner and with
    // "'%s' already contains instance of %s class!" when the owner already
    // has a form localizer.
    explicit TVwFormLocalizer(QObject *owner);
    ~TVwFormLocalizer() override;

    const QStringList &PropNames() const { return m_propNames; }
    void SetPropNames(const QStringList &names);
    const QStringList &Originals() const { return m_originals; }
    void SetOriginals(const QStringList &originals) { m_originals = originals; }
    const QStringList &Dependencies() const { return m_dependencies; }
    void SetDependencies(const QStringList &dependencies);
    const QStringList &Excluded() const { return m_excluded; }
    void SetExcluded(const QStringList &excluded);
    TVwSaveOptions SaveOptions;

    TVwPropertyChangingEvent OnPropertyLocalizing;
    TVwPropertyChangedEvent OnPropertyLocalized;
    TVwPropertyChangingEvent OnPropertySaving;
    TVwPropertyChangedEvent OnPropertySaved;
    TVwBeforeLocalizeEvent OnBeforeLocalize;

    void Localize() override;
    void Save() override;
    void LanguageChanging(int index, bool &allow) override;
    void LanguageChanged() override;
    void UpdateAllLanguages(QObject *component) override;
    void Assign(const TVwCustomLocalizer &other) override;

    virtual void PropertyLocalizing(QObject *obj, const QString &propName, QString &newValue, bool &allow);
    virtual void PropertyLocalized(QObject *obj, const QString &propName, const QString &value);
    virtual void PropertySaving(QObject *obj, const QString &propName, QString &newValue, bool &allow);
    virtual void PropertySaved(QObject *obj, const QString &propName, const QString &value);
    virtual void LocalizeSection(const QString &section);
    virtual void SaveSection(const QString &section);

    // The object a key names, starting at the owner; `key` is left holding
    // the property path. nullptr when the key's object does not exist, its
    // property path is not translated or its component is excluded.
    QObject *FindPersistentByKey(QString &key) const;
    void ApplyValue(QObject *obj, const QString &propPath, const QStringList &allowed, const QString &value);
    void SetPropertyValue(QObject *obj, const QString &propPath, const QString &value);
    QString GetPropertyValue(QObject *obj, const QString &path) const;
    // The object reached by all but the last part of `path`, which is left
    // in `path`; nullptr (and an empty path) when a part is not a property.
    QObject *ResolveObjectPath(QObject *obj, QString &path) const;
    // Stores the texts of `component`'s properties `names` into `target`
    // ("key=escaped value") or, without a target, into the source.
    void StoreComponentProperties(QObject *component, QStringList *target, const QStringList &names,
                                  const QString &section);
    void StoreComponentTree(QObject *component, QObject *root, const QStringList &names, const QString &section,
                            QStringList *target);
    void SaveOriginals();
    void StoreOriginals(const QStringList &names);
    void RestoreFromOriginals(const QStringList &names, bool remove);
    void RestoreOriginals();
    // Reading order of the owner's widgets. Font charsets mean nothing to
    // Qt, whose fonts cover every script, so no font is touched.
    void ApplyFontAndBiDi(QObject *root, int charset, TBiDiMode mode);

private:
    bool HasActiveLanguage() const;
    bool IsBuiltInLanguage() const;
    void StoreOwned(QObject *component, QObject *root, const QStringList &names, const QString &section,
                    QStringList *target);

    QStringList m_propNames;
    QStringList m_originals;
    QStringList m_dependencies;
    QStringList m_excluded;
};
