#include "gui/VwFormLocal.h"

#include "common/StoringClasses.h"
#include "gui/VwLocalIniFiles.h"
#include "gui/VwLocalUtils.h"

#include <QSet>
#include <QTreeWidget>
#include <QWidget>

using kv::TLocProp;

namespace
{
bool ListHas(const QStringList &list, const QString &s)
{
    return list.contains(s, Qt::CaseInsensitive);
}

QString LineName(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}

QString LineValue(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}
} // namespace

TVwFormLocalizer::TVwFormLocalizer(QObject *owner) : TVwCustomLocalizer(owner)
{
    if (!owner)
        throw EVwLocalError(QStringLiteral("Owner is not specified!"));
    for (QObject *c : owner->children())
        if (c != this && qobject_cast<TVwFormLocalizer *>(c)) {
            setParent(nullptr);
            throw EVwLocalError(QStringLiteral("'%1' already contains instance of %2 class!")
                                    .arg(owner->objectName(), QStringLiteral("TVwFormLocalizer")));
        }
    m_propNames = {QStringLiteral("Caption"), QStringLiteral("Hint")};
}

TVwFormLocalizer::~TVwFormLocalizer()
{
    m_destroying = true;
}

bool TVwFormLocalizer::HasActiveLanguage() const
{
    const TVwCustomLanguageSource *src = Source();
    return src && src->ActiveLanguage() >= 0 && src->ActiveLanguage() < src->Languages().size();
}

bool TVwFormLocalizer::IsBuiltInLanguage() const
{
    return !Source() || Source()->ActiveLanguage() == -1;
}

void TVwFormLocalizer::SetPropNames(const QStringList &names)
{
    if (names == m_propNames)
        return;
    if (!names.isEmpty() && HasActiveLanguage()) {
        QStringList gone, added;
        for (const QString &n : m_propNames)
            if (!ListHas(names, n))
                gone << n;
        for (const QString &n : names)
            if (!ListHas(m_propNames, n))
                added << n;
        if (!gone.isEmpty())
            RestoreFromOriginals(gone, true);
        if (!added.isEmpty())
            StoreOriginals(added);
    }
    m_propNames = names;
}

void TVwFormLocalizer::SetDependencies(const QStringList &dependencies)
{
    m_dependencies = dependencies;
    Localize();
}

void TVwFormLocalizer::SetExcluded(const QStringList &excluded)
{
    m_excluded = excluded;
    Localize();
}

void TVwFormLocalizer::Localize()
{
    if (!Owner())
        return;
    QString section = Owner()->objectName();
    if (OnBeforeLocalize)
        OnBeforeLocalize(this, section);
    LocalizeSection(section);
}

void TVwFormLocalizer::LocalizeSection(const QString &section)
{
    if (m_destroying || !Owner())
        return;
    if (!HasActiveLanguage()) {
        ApplyFontAndBiDi(Owner(), DEFAULT_CHARSET, bdLeftToRight);
        RestoreOriginals();
        return;
    }
    TVwCustomLanguageSource *src = Source();
    ApplyFontAndBiDi(Owner(), src->ActiveSettings()->FontCharSet(), src->ActiveSettings()->BiDiMode());
    src->SetSection(section);
    QStringList lines;
    src->ReadSection(&lines);

    // Texts the language lacks get their built-in text back.
    for (const QString &line : std::as_const(m_originals)) {
        QString key = LineName(line);
        if (ListIndexOfName(lines, key) >= 0)
            continue;
        if (QObject *obj = FindPersistentByKey(key))
            ApplyValue(obj, key, m_propNames, DecodeLanguageValue(LineValue(line)));
    }
    for (const QString &line : std::as_const(lines)) {
        const QString fullKey = LineName(line);
        if (ListHas(m_excluded, fullKey))
            continue;
        QString key = fullKey;
        QObject *obj = FindPersistentByKey(key);
        if (!obj)
            continue;
        try {
            ApplyValue(obj, key, m_propNames, LineValue(line));
        } catch (Exception &e) {
            e.SetMessage(fullKey + QStringLiteral(":\r\n") + e.Message());
            throw;
        }
    }
}

QObject *TVwFormLocalizer::FindPersistentByKey(QString &key) const
{
    QObject *current = Owner();
    if (!current)
        return nullptr;
    QString componentPath;
    while (key.contains(QLatin1Char('.'))) {
        const qsizetype dot = key.indexOf(QLatin1Char('.'));
        const QString part = key.left(dot);
        QObject *next = kv::IsComponentOwner(current) || current == Owner()
                            ? kv::FindOwnedComponent(current, part)
                            : nullptr;
        if (!next) {
            if (!ListHas(m_propNames, key))
                return nullptr;
            break;
        }
        current = next;
        componentPath += part + QLatin1Char('.');
        key = key.mid(dot + 1);
    }
    if (componentPath.isEmpty())
        componentPath = key;
    else
        componentPath.chop(1);
    if (ListHas(m_excluded, componentPath))
        return nullptr;
    return current;
}

void TVwFormLocalizer::ApplyValue(QObject *obj, const QString &propPath, const QStringList &allowed,
                                  const QString &value)
{
    if (!obj || !ListHas(allowed, propPath))
        return;
    bool allow = true;
    QString newValue = value;
    PropertyLocalizing(obj, propPath, newValue, allow);
    if (!allow)
        return;
    SetPropertyValue(obj, propPath, newValue);
    PropertyLocalized(obj, propPath, newValue);
}

void TVwFormLocalizer::SetPropertyValue(QObject *obj, const QString &propPath, const QString &value)
{
    const QStringList parts = propPath.split(QLatin1Char('.'));
    QObject *current = obj;
    TLocProp prop;
    bool haveCollection = false;
    QList<QObject *> collection;
    for (const QString &part : parts) {
        prop = current ? kv::GetLocProp(current, part) : TLocProp();
        if (prop.Kind == TLocProp::pkNone)
            break;
        if (prop.Kind == TLocProp::pkObject) {
            current = prop.Object;
            continue;
        }
        if (prop.Kind == TLocProp::pkCollection) {
            haveCollection = true;
            collection = prop.Items;
            current = nullptr; // a collection has no properties of its own
            continue;
        }
        break;
    }
    const bool saveEmpty = SaveOptions.testFlag(soSaveEmpty);
    auto setText = [saveEmpty](const TLocProp &p, const QString &v) {
        if (saveEmpty || !p.Get().isEmpty())
            p.Set(v);
    };
    if (!haveCollection) {
        switch (prop.Kind) {
        case TLocProp::pkStringList:
            prop.SetList(CommaTextToList(DecodeLanguageList(value)));
            break;
        case TLocProp::pkTreeNodes:
            CommaTextToTreeNodes(qobject_cast<QTreeWidget *>(prop.Object), DecodeLanguageList(value));
            break;
        case TLocProp::pkString:
            setText(prop, value);
            break;
        default:
            break;
        }
        return;
    }
    if (collection.isEmpty())
        return;
    const QStringList entries = CommaTextToList(DecodeLanguageList(value));
    const QString last = parts.last();
    for (int i = 0; i < collection.size() && i < entries.size(); ++i) {
        const TLocProp p = kv::GetLocProp(collection.at(i), last);
        if (p.Kind == TLocProp::pkString)
            setText(p, entries.at(i));
    }
}

QString TVwFormLocalizer::GetPropertyValue(QObject *obj, const QString &path) const
{
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    const QString head = dot < 0 ? path : path.left(dot);
    const QString rest = dot < 0 ? QString() : path.mid(dot + 1);
    const TLocProp p = kv::GetLocProp(obj, head);
    switch (p.Kind) {
    case TLocProp::pkString:
        return rest.isEmpty() ? p.Get() : QString();
    case TLocProp::pkStringList:
        return ListToCommaText(p.GetList());
    case TLocProp::pkTreeNodes:
        return TreeNodesToCommaText(qobject_cast<QTreeWidget *>(p.Object));
    case TLocProp::pkCollection: {
        QStringList texts;
        for (QObject *item : p.Items) {
            const TLocProp ip = kv::GetLocProp(item, rest);
            if (ip.Kind == TLocProp::pkString)
                texts << ip.Get();
        }
        return ListToCommaText(texts);
    }
    case TLocProp::pkObject:
        return p.Object && !rest.isEmpty() ? GetPropertyValue(p.Object, rest) : QString();
    default:
        return QString();
    }
}

QObject *TVwFormLocalizer::ResolveObjectPath(QObject *obj, QString &path) const
{
    QObject *current = obj;
    while (path.contains(QLatin1Char('.'))) {
        const qsizetype dot = path.indexOf(QLatin1Char('.'));
        const TLocProp p = current ? kv::GetLocProp(current, path.left(dot)) : TLocProp();
        if (p.Kind == TLocProp::pkNone) {
            path.clear();
            return nullptr;
        }
        current = p.Kind == TLocProp::pkObject ? p.Object : nullptr;
        path = path.mid(dot + 1);
    }
    return current;
}

void TVwFormLocalizer::StoreComponentProperties(QObject *component, QStringList *target, const QStringList &names,
                                                const QString &section)
{
    if (!component || !Owner())
        return;
    for (const QString &p : names) {
        const QString own = GetPropertyValue(component, p);
        QString prop = p;
        QObject *holder = component;

        if (ListIndexOfName(m_dependencies, p) >= 0) {
            QSet<QString> seen{p.toCaseFolded()};
            QString end = p;
            while (ListIndexOfName(m_dependencies, end) >= 0) {
                const QString next = ListValue(m_dependencies, end);
                if (seen.contains(next.toCaseFolded())) {
                    end = p; // a loop: the property itself
                    break;
                }
                seen.insert(next.toCaseFolded());
                end = next;
            }
            if (end.compare(p, Qt::CaseInsensitive) != 0) {
                QString rest = end;
                if (QObject *h = ResolveObjectPath(component, rest)) {
                    holder = h;
                    prop = rest;
                }
            }
        }

        QString value = GetPropertyValue(holder, prop);
        if (value != own ||
            (holder != component && value.isEmpty() && SaveOptions.testFlag(soIgnoreDependencyIfEmpty))) {
            holder = component;
            prop = p;
            value = own;
        }
        if (value.trimmed().isEmpty() && !SaveOptions.testFlag(soSaveEmpty))
            continue;
        const QString key = GetPropertyKey(holder, Owner(), prop);
        if (key.isEmpty())
            continue;
        if (target) {
            SetListValue(*target, key, EncodeLanguageValue(value));
            continue;
        }
        TVwCustomLanguageSource *src = Source();
        if (!src)
            continue;
        src->SetSection(section.isEmpty() ? Owner()->objectName() : section);
        bool allow = true;
        PropertySaving(component, prop, value, allow);
        if (!allow)
            return;
        src->WriteString(key, value);
        PropertySaved(component, prop, value);
    }
}

void TVwFormLocalizer::StoreOwned(QObject *component, QObject *root, const QStringList &names,
                                  const QString &section, QStringList *target)
{
    for (QObject *c : kv::OwnedComponents(component)) {
        if (c == this)
            continue;
        if (!ListHas(m_excluded, GetComponentPath(c, root)))
            StoreComponentProperties(c, target, names, section);
        if (SaveOptions.testFlag(soIncludeFrames) && kv::IsComponentOwner(c))
            StoreOwned(c, root, names, section, target);
    }
}

void TVwFormLocalizer::StoreComponentTree(QObject *component, QObject *root, const QStringList &names,
                                          const QString &section, QStringList *target)
{
    if (!component)
        return;
    if (!ListHas(m_excluded, GetComponentPath(component, root)))
        StoreComponentProperties(component, target, names, section);
    StoreOwned(component, root, names, section, target);
}

void TVwFormLocalizer::SaveOriginals()
{
    m_originals.clear();
    StoreOriginals(m_propNames);
}

void TVwFormLocalizer::StoreOriginals(const QStringList &names)
{
    if (Owner() && !names.isEmpty())
        StoreComponentTree(Owner(), Owner(), names, Owner()->objectName(), &m_originals);
}

void TVwFormLocalizer::RestoreFromOriginals(const QStringList &names, bool remove)
{
    int i = 0;
    while (i < m_originals.size()) {
        const QString line = m_originals.at(i);
        QString key = LineName(line);
        QObject *obj = FindPersistentByKey(key);
        if (obj && ListHas(names, key)) {
            ApplyValue(obj, key, names, DecodeLanguageValue(LineValue(line)));
            if (remove) {
                m_originals.removeAt(i);
                continue;
            }
        }
        ++i;
    }
}

void TVwFormLocalizer::RestoreOriginals()
{
    RestoreFromOriginals(m_propNames, true);
}

void TVwFormLocalizer::ApplyFontAndBiDi(QObject *root, int charset, TBiDiMode mode)
{
    // Font charsets choose a font's script on the original platform; Qt's
    // fonts fall back per character, so the charset needs no font change.
    (void)charset;
    const Qt::LayoutDirection direction = mode == bdLeftToRight ? Qt::LeftToRight : Qt::RightToLeft;
    auto apply = [direction](QObject *o) {
        if (auto *w = qobject_cast<QWidget *>(o))
            if (w->layoutDirection() != direction)
                w->setLayoutDirection(direction);
    };
    apply(root);
    for (QObject *c : kv::OwnedComponents(root)) {
        apply(c);
        if (SaveOptions.testFlag(soIncludeFrames) && kv::IsComponentOwner(c))
            ApplyFontAndBiDi(c, charset, mode);
    }
}

void TVwFormLocalizer::LanguageChanging(int index, bool &allow)
{
    TVwCustomLocalizer::LanguageChanging(index, allow);
    if (IsBuiltInLanguage() && index >= 0)
        SaveOriginals();
}

void TVwFormLocalizer::LanguageChanged()
{
    if (IsBuiltInLanguage())
        RestoreOriginals();
    TVwCustomLocalizer::LanguageChanged();
}

void TVwFormLocalizer::Save()
{
    TVwCustomLocalizer::Save();
    if (Owner())
        SaveSection(Owner()->objectName());
}

void TVwFormLocalizer::SaveSection(const QString &section)
{
    if (HasActiveLanguage() && Owner())
        StoreComponentTree(Owner(), Owner(), m_propNames, section, nullptr);
}

void TVwFormLocalizer::UpdateAllLanguages(QObject *component)
{
    TVwCustomLanguageSource *src = Source();
    if (!src || !component || !Owner())
        return;
    const int previous = src->ActiveLanguage();
    try {
        for (int i = 0; i < src->Languages().size(); ++i) {
            src->SetActiveLanguage(i);
            src->SetSection(component->objectName());
            QStringList lines;
            src->ReadSection(&lines);
            src->EraseSection();
            QStringList kept;
            for (const QString &line : std::as_const(lines)) {
                const QString key = LineName(line);
                const qsizetype dot = key.indexOf(QLatin1Char('.'));
                if (dot >= 0) {
                    const QString part = key.left(dot);
                    if (!part.isEmpty() &&
                        (!kv::FindOwnedComponent(Owner(), part) || ListHas(m_excluded, part)))
                        continue;
                }
                kept << line;
            }
            src->WriteSection(&kept);
        }
    } catch (...) {
        src->SetActiveLanguage(previous);
        throw;
    }
    src->SetActiveLanguage(previous);
}

void TVwFormLocalizer::Assign(const TVwCustomLocalizer &other)
{
    TVwCustomLocalizer::Assign(other);
    auto *o = dynamic_cast<const TVwFormLocalizer *>(&other);
    if (!o)
        return;
    SetPropNames(o->m_propNames);
    m_originals = o->m_originals;
    m_dependencies = o->m_dependencies;
    m_excluded = o->m_excluded;
    SaveOptions = o->SaveOptions;
    OnPropertyLocalizing = o->OnPropertyLocalizing;
    OnPropertyLocalized = o->OnPropertyLocalized;
    OnPropertySaving = o->OnPropertySaving;
    OnPropertySaved = o->OnPropertySaved;
}

void TVwFormLocalizer::PropertyLocalizing(QObject *obj, const QString &propName, QString &newValue, bool &allow)
{
    if (OnPropertyLocalizing)
        OnPropertyLocalizing(this, obj, propName, newValue, allow);
}

void TVwFormLocalizer::PropertyLocalized(QObject *obj, const QString &propName, const QString &value)
{
    if (OnPropertyLocalized)
        OnPropertyLocalized(this, obj, propName, value);
}

void TVwFormLocalizer::PropertySaving(QObject *obj, const QString &propName, QString &newValue, bool &allow)
{
    if (OnPropertySaving)
        OnPropertySaving(this, obj, propName, newValue, allow);
}

void TVwFormLocalizer::PropertySaved(QObject *obj, const QString &propName, const QString &value)
{
    if (OnPropertySaved)
        OnPropertySaved(this, obj, propName, value);
}
