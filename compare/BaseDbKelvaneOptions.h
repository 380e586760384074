#pragma once

// Compare options: what a comparison looks at and which scripts it makes.
// General switches, an optional mapping of one source schema onto one
// target schema, and per object type whether it is compared, which of its
// properties are compared or only reported, name filters, excluded names
// and the script switches. Options live in project files (INI) and, as the
// defaults for new projects, in the key store.

#include "compare/DbKelvaneTypes.h"
#include "platform/Reflection.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class TMetaNamedItem;
class TkvlCompareOptions;
struct TkvlCompiledPattern;

namespace kv
{
class TCustomIniFile;
}

// A pattern that does not compile, or a match that exceeds the match limit.
KV_DECLARE_EXCEPTION(EFilterError, Exception)

// A name filter: masks, or Perl-compatible regular expressions, entered as
// one comma text.
class TkvlFilter : public TPersistent
{
public:
    TkvlFilter();
    ~TkvlFilter() override;

    bool GetFilterCaseSensitive() const { return m_caseSensitive; }
    void SetFilterCaseSensitive(bool value);
    bool GetRegExp() const { return m_regExp; }
    void SetRegExp(bool value);
    const QString &GetText() const { return m_text; }
    // The patterns are the items of the text read as comma text (quoted
    // items may hold commas and blanks). They are kept as entered: letter
    // case is a matter of matching.
    void SetText(const QString &text);
    const QStringList &Patterns() const { return m_patterns; }
    bool HasText() const { return !m_text.isEmpty(); }

    // False for an empty name. Masks match the whole name without regard to
    // case; regular expressions are searched anywhere in the name, caseless
    // unless the filter is case-sensitive. The first matching pattern
    // answers. Fails with EFilterError for a pattern that does not compile
    // or a match that exceeds the match limit.
    bool Matches(const QString &name) const;

    void Assign(const TPersistent *source) override;

    // Steps a single regular-expression match may take.
    static constexpr quint32 kMatchLimit = 1000000;

private:
    void Build();

    bool m_caseSensitive = false;
    QString m_text;
    QStringList m_patterns;
    bool m_regExp = false;
    std::vector<std::shared_ptr<TkvlCompiledPattern>> m_compiled;
};

bool FilterMatches(const TkvlFilter &filter, const QString &name);

// One compared property of an object type.
class TkvlCompareOption
{
public:
    explicit TkvlCompareOption(quint16 propertyId = 0) : PropertyId(propertyId) {}

    bool Compared = true;
    quint16 PropertyId = 0;
    // A difference is reported and counted, but no script applies it.
    bool CompareOnly = false;
    // What SetDefaults restores.
    bool DefaultCompared = true;

    QString GetCaption() const;
    // The English caption: the key of the Compared flag in option files.
    QString GetName() const;
    void Assign(const TkvlCompareOption &source);
};

// Indexes of the script flags.
enum : int { sfCreate = 0, sfAlter = 1, sfDrop = 2, sfDropCreate = 3 };

// The options of one object type.
class TkvlCompareOptionsCollection
{
public:
    // An empty section gives the default: the type's name followed by
    // " Compare Options".
    TkvlCompareOptionsCollection(const QString &section, TkvlObjectType type);
    ~TkvlCompareOptionsCollection();

    QString Section;
    bool Enabled = true;
    TkvlFilter Filter;
    TkvlObjectType ObjectType;
    QStringList ExcludedNames;
    // Built from ExcludedNames before each load.
    TkvlFilter ExcludeFilter;
    // The type whose enabling governs this one; otUnknown for none.
    TkvlObjectType ParentType = otUnknown;
    TkvlCompareOptions *Owner = nullptr;

    // Enabled, and the parent type's collection enabled (a parent type
    // without a collection counts as enabled).
    bool IsEnabled() const;
    void SetEnabled(bool value) { Enabled = value; }
    bool GetScriptFlag(int index) const;
    void SetScriptFlag(int index, bool value);

    int Count() const { return int(m_items.size()); }
    TkvlCompareOption *GetItems(int index) const { return m_items.at(size_t(index)).get(); }
    TkvlCompareOption *Add(quint16 propertyId);
    TkvlCompareOption *FindOption(quint16 propertyId) const;
    bool IsCompareOnlyProperty(quint16 propertyId) const;
    // Whether the property has an option that is compared.
    bool IsPropertyCompared(quint16 propertyId) const;

    QString GetTypeCaption() const;
    QString GetOptionsTitle() const;

    // The type's filter has text, or the schema type's filter has.
    bool HasNameFilter() const;
    // The object's name (with suffix) passes this type's filter (an empty
    // filter passes every name), and its namespace, when it has one, passes
    // the schema type's filter.
    bool PassesNameFilter(const TMetaNamedItem *object) const;

    void Assign(const TkvlCompareOptionsCollection &source);

private:
    const TkvlCompareOptionsCollection *SchemaOptions() const;

    bool m_scriptFlags[4] = {true, true, true, false};
    std::vector<std::unique_ptr<TkvlCompareOption>> m_items;
};

class TkvlDatabaseItem;

class TkvlCompareOptions : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TkvlCompareOptions)
    Q_PROPERTY(QString TargetSchema READ GetTargetSchema WRITE SetTargetSchema)
    Q_PROPERTY(QString SourceSchema READ GetSourceSchema WRITE SetSourceSchema)
    Q_PROPERTY(bool UseDependency READ GetUseDependency WRITE SetUseDependency)
    Q_PROPERTY(bool CaseSensitive READ GetCaseSensitive WRITE SetCaseSensitive)
    Q_PROPERTY(bool AnalyzeRenamedObjects READ GetAnalyzeRenamedObjects WRITE SetAnalyzeRenamedObjects)
    Q_PROPERTY(bool AddComments READ GetAddComments WRITE SetAddComments)
    Q_PROPERTY(bool ShowObjectsList READ GetShowObjectsList WRITE SetShowObjectsList)
    Q_PROPERTY(int Count READ GetCount STORED false)
    Q_PROPERTY(int Capacity READ GetCapacity WRITE SetCapacity STORED false)
    Q_PROPERTY(int EnabledCount READ GetEnabledCount STORED false)
    Q_PROPERTY(bool Schema2Schema READ Schema2Schema STORED false)

public:
    TkvlCompareOptions();
    ~TkvlCompareOptions() override;

    // A new options object of the same class.
    virtual std::unique_ptr<TkvlCompareOptions> NewInstance() const;

    const QString &GetTargetSchema() const { return m_targetSchema; }
    void SetTargetSchema(const QString &value) { m_targetSchema = value; }
    const QString &GetSourceSchema() const { return m_sourceSchema; }
    void SetSourceSchema(const QString &value) { m_sourceSchema = value; }
    bool GetUseDependency() const { return m_useDependency; }
    void SetUseDependency(bool value) { m_useDependency = value; }
    bool GetCaseSensitive() const { return m_caseSensitive; }
    void SetCaseSensitive(bool value) { m_caseSensitive = value; }
    bool GetAnalyzeRenamedObjects() const { return m_analyzeRenamedObjects; }
    void SetAnalyzeRenamedObjects(bool value) { m_analyzeRenamedObjects = value; }
    bool GetAddComments() const { return m_addComments; }
    void SetAddComments(bool value) { m_addComments = value; }
    bool GetShowObjectsList() const { return m_showObjectsList; }
    void SetShowObjectsList(bool value) { m_showObjectsList = value; }

    int GetCount() const { return int(m_items.size()); }
    int GetCapacity() const { return int(m_items.capacity()); }
    void SetCapacity(int value);
    int GetEnabledCount() const;
    TkvlCompareOptionsCollection *GetItems(int index) const { return m_items.at(size_t(index)).get(); }
    // The first collection of the type, or null.
    TkvlCompareOptionsCollection *GetOptionsByType(TkvlObjectType type) const;
    // Told by a collection whose type changed.
    void TypesChanged() { IndexTypes(); }
    TkvlCompareOptionsCollection *AddOptions(TkvlObjectType type, const QString &section = QString());

    virtual bool IsTypeEnabledByDefault(TkvlObjectType type) const { return true; }
    // Makes the type's collection when missing, adds an option per listed
    // id that has none, then Name (120), then marks the compare-only ids
    // (each must have an option; Exception otherwise).
    virtual void RegisterType(TkvlObjectType type, const QVector<quint16> &propertyIds,
                              const QVector<quint16> &compareOnlyIds);
    void SetParentType(TkvlObjectType parentType, const QVector<TkvlObjectType> &types);
    void SetPropertyDefaults(bool value, TkvlObjectType type, const QVector<quint16> &ids);
    void SetDefaults();

    // True when both schemas are set; otherwise clears both.
    bool Schema2Schema();
    // SourceSchema for side 0, TargetSchema for side 1.
    QString RelSchema(int side) const;

    void Assign(const TPersistent *source) override;
    using TPersistent::Assign;

    virtual void Load(kv::TCustomIniFile &ini, const QString &section);
    virtual void Save(kv::TCustomIniFile &ini, const QString &section) const;
    // The defaults for new projects under a key of the current user's key
    // store: one subkey per type, named by the type's number.
    void LoadFromRegistry(const QString &key);
    void SaveToRegistry(const QString &key) const;

    // The root item that uses these options; not owned.
    TkvlDatabaseItem *DatabaseItem = nullptr;

private:
    void IndexTypes();

    std::vector<std::unique_ptr<TkvlCompareOptionsCollection>> m_items;
    // The position of each type's first collection, -1 for none; made
    // again whenever the collections or their types change, so that the
    // lookup only reads (the two sides load on threads of their own).
    std::array<qint16, kvlObjectTypeCount> m_typeIndex;
    QString m_targetSchema;
    QString m_sourceSchema;
    bool m_useDependency = true;
    bool m_caseSensitive = true;
    bool m_analyzeRenamedObjects = false;
    bool m_addComments = false;
    bool m_showObjectsList = false;
};
