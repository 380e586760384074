/*
 * Holds the settings of a comparison: which object types take part, which names pass the filters,
 * which properties count and which scripts are wanted. TkvlCompareOptions owns the collections of
 * the types and finds them through an index by type; a collection uses its pointer back to the
 * owner to reach its parent type and the schema options. The structure comes first, from
 * RegisterType, SetParentType and SetPropertyDefaults; SetDefaults, Load and LoadFromRegistry then
 * fill in values only for what is registered. A filter's regular expressions are compiled when it
 * is set, but a bad one shows up as an EFilterError only when a name is matched.
 */
#include "compare/BaseDbKelvaneOptions.h"

#include "common/StoringClasses.h"
#include "metadata/BaseMetaTypes.h"
#include "metadata/NamedItems.h"
#include "platform/IniFile.h"
#include "platform/KeyStore.h"
#include "platform/Masks.h"

#include <algorithm>

// Must stand before the include: it selects the 16-bit functions of PCRE2, so that the UTF-16 data
// of a QString is passed without conversion.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

// ---------------------------------------------------------------------------
// Filters

struct TkvlCompiledPattern {
    // Owned, and null when the pattern did not compile; error then says why. The filters hold this
    // struct through shared pointers, so the code is freed once, with the last filter that uses
    // it.
    pcre2_code *code = nullptr;
    QString error; // why the pattern did not compile
    ~TkvlCompiledPattern()
    {
        if (code)
            pcre2_code_free(code);
    }
};

namespace
{

// A pattern that does not compile raises nothing here: the message is kept in the result and
// SearchRegExp throws it at the first match. A filter with a bad pattern can therefore still be
// set, loaded and saved.
std::shared_ptr<TkvlCompiledPattern> CompileRegExp(const QString &pattern, bool caseSensitive)
{
    auto compiled = std::make_shared<TkvlCompiledPattern>();
    // UCP makes classes such as \w follow the Unicode properties. MATCH_INVALID_UTF lets a name
    // with a lone surrogate be searched instead of ending in a UTF error.
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (!caseSensitive)
        options |= PCRE2_CASELESS;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    // The length is given in code units, so a zero character inside the pattern does not cut it
    // short.
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
                                   options, &errorCode, &errorOffset, nullptr);
    if (!compiled->code) {
        PCRE2_UCHAR buffer[256];
        // The buffer size counts code units, not bytes. A result of zero or less gives no usable
        // text, and the bare error number is shown instead.
        const int n = pcre2_get_error_message(errorCode, buffer, sizeof(buffer) / sizeof(buffer[0]));
        const QString message =
            n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), n) : QString::number(errorCode);
        compiled->error = QStringLiteral("Invalid regular expression '%1' at offset %2: %3")
                              .arg(pattern, QString::number(qulonglong(errorOffset)), message);
    }
    return compiled;
}

// Searches anywhere in the name: the pattern "ab" accepts "xaby", and only "^ab$" asks for the
// whole name. The plain text of the pattern is passed just for the messages. Every outcome other
// than a match or a plain miss throws.
bool SearchRegExp(const TkvlCompiledPattern &compiled, const QString &pattern, const QString &name)
{
    if (!compiled.code)
        throw EFilterError(compiled.error);
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(compiled.code, nullptr);
    pcre2_match_context *context = pcre2_match_context_create(nullptr);
    if (!data || !context) {
        // Either pointer may be null here; both PCRE2 functions accept that, so the one that was
        // allocated is released.
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        throw EFilterError(QStringLiteral("Out of memory while matching '%1'").arg(pattern));
    }
    // The limits bound the backtracking. Nested repeats such as (a+)+$ on a long name that fails
    // late would otherwise take time that grows exponentially with its length.
    pcre2_set_match_limit(context, TkvlFilter::kMatchLimit);
    pcre2_set_depth_limit(context, 10000);
    const int rc = pcre2_match(compiled.code, reinterpret_cast<PCRE2_SPTR>(name.utf16()), PCRE2_SIZE(name.size()),
                               0, 0, data, context);
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    // A match gives the number of captured groups plus one; zero would mean a match with too
    // little room for the groups, so it counts as found too.
    if (rc >= 0)
        return true;
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    // Reaching a limit leaves open whether the name matches. Answering false would quietly filter
    // the object out, so it is reported with the pattern and the name.
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
        throw EFilterError(QStringLiteral("The regular expression '%1' exceeds the match limit on the name '%2'")
                               .arg(pattern, name));
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(rc, buffer, sizeof(buffer) / sizeof(buffer[0]));
    throw EFilterError(QStringLiteral("The regular expression '%1' failed on the name '%2': %3")
                           .arg(pattern, name,
                                n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), n)
                                      : QString::number(rc)));
}

} // namespace

TkvlFilter::TkvlFilter() = default;
TkvlFilter::~TkvlFilter() = default;

// Case handling is compiled into a regular expression, so a change needs a rebuild; an unchanged
// value costs nothing.
void TkvlFilter::SetFilterCaseSensitive(bool value)
{
    if (m_caseSensitive != value) {
        m_caseSensitive = value;
        Build();
    }
}

void TkvlFilter::SetRegExp(bool value)
{
    if (m_regExp != value) {
        m_regExp = value;
        Build();
    }
}

// Keeps the text as given, for saving, next to the list of patterns split from it. An empty text
// leaves no patterns.
void TkvlFilter::SetText(const QString &text)
{
    m_text = text;
    m_patterns = text.isEmpty() ? QStringList() : CommaTextToList(text);
    Build();
}

// Keeps the rule that Matches relies on: in regular expression mode m_compiled has one entry for
// each pattern, at the same index; in mask mode it is empty. Whatever changes the patterns, the
// mode or the case switch must call this afterwards.
void TkvlFilter::Build()
{
    m_compiled.clear();
    if (!m_regExp)
        return;
    m_compiled.reserve(size_t(m_patterns.size()));
    for (const QString &pattern : m_patterns)
        m_compiled.push_back(CompileRegExp(pattern, m_caseSensitive));
}

// One matching pattern is enough. An empty name never matches, and neither does any name when
// there are no patterns, so callers that take an empty filter as "accept all" must ask HasText
// first, as PassesNameFilter does.
bool TkvlFilter::Matches(const QString &name) const
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < m_patterns.size(); ++i) {
        if (m_regExp) {
            if (SearchRegExp(*m_compiled.at(size_t(i)), m_patterns.at(i), name))
                return true;
        } else {
            // A malformed mask is rethrown as EFilterError, so callers handle one exception type
            // in both modes.
            try {
                if (kv::MatchesMask(name, m_patterns.at(i)))
                    return true;
            } catch (const EMaskException &e) {
                throw EFilterError(e.Message());
            }
        }
    }
    return false;
}

void TkvlFilter::Assign(const TPersistent *source)
{
    // The cast also gives null for a null source or another class; both are left to the base
    // class.
    if (auto *other = dynamic_cast<const TkvlFilter *>(source)) {
        m_caseSensitive = other->m_caseSensitive;
        m_regExp = other->m_regExp;
        m_text = other->m_text;
        m_patterns = other->m_patterns;
        m_compiled = other->m_compiled; // compiled patterns are read-only and shared
        return;
    }
    TPersistent::Assign(source);
}

bool FilterMatches(const TkvlFilter &filter, const QString &name)
{
    return filter.Matches(name);
}

// ---------------------------------------------------------------------------
// Options of one property

QString TkvlCompareOption::GetCaption() const
{
    return EnsurePropertyInfo(PropertyId).GetCaption();
}

// Returns the Caption field itself, where GetCaption asks the property info's method. Load, Save
// and the two registry methods use this text as the key of the property, so changing it makes the
// values saved under the old text unreachable.
QString TkvlCompareOption::GetName() const
{
    return EnsurePropertyInfo(PropertyId).Caption;
}

void TkvlCompareOption::Assign(const TkvlCompareOption &source)
{
    Compared = source.Compared;
    DefaultCompared = source.DefaultCompared;
    PropertyId = source.PropertyId;
    CompareOnly = source.CompareOnly;
}

// ---------------------------------------------------------------------------
// Options of one type

TkvlCompareOptionsCollection::TkvlCompareOptionsCollection(const QString &section, TkvlObjectType type)
    : Section(section), ObjectType(type)
{
    // A type whose Name is "Table" gets the section "Table Compare Options". The section is also
    // part of the key that holds the enabled state, see Load.
    if (Section.isEmpty())
        Section = QStringLiteral("%1 Compare Options").arg(EnsureObjectInfo(type).Name);
}

TkvlCompareOptionsCollection::~TkvlCompareOptionsCollection() = default;

// The effective state: the own flag and those of the ancestors must all be set. With a child
// enabled under a disabled parent the answer is false, although the child's Enabled stays true.
// Without an owner only the own flag counts.
bool TkvlCompareOptionsCollection::IsEnabled() const
{
    if (!Enabled)
        return false;
    // Walk up the parent types; a chain that loops back ends the walk.
    const TkvlCompareOptionsCollection *current = this;
    // The number of object types bounds the walk, since a longer chain must repeat a type. Two
    // enabled types that name each other as parent thus end in true.
    for (int depth = 0; Owner && current->ParentType != otUnknown && depth < kvlObjectTypeCount; ++depth) {
        const TkvlCompareOptionsCollection *parent = Owner->GetOptionsByType(current->ParentType);
        // A parent type without options, or a type that is its own parent, restricts nothing
        // further.
        if (!parent || parent == current)
            return true;
        if (!parent->Enabled)
            return false;
        current = parent;
    }
    return true;
}

// An index outside 0 to 3 reads as false, and SetScriptFlag ignores it.
bool TkvlCompareOptionsCollection::GetScriptFlag(int index) const
{
    return index >= 0 && index < 4 && m_scriptFlags[index];
}

void TkvlCompareOptionsCollection::SetScriptFlag(int index, bool value)
{
    if (index >= 0 && index < 4)
        m_scriptFlags[index] = value;
}

// Does not look for an existing option of the same id; RegisterType does that first. The options
// are allocated one by one, so the returned pointer stays valid while the list grows, until Assign
// rebuilds it.
TkvlCompareOption *TkvlCompareOptionsCollection::Add(quint16 propertyId)
{
    m_items.push_back(std::make_unique<TkvlCompareOption>(propertyId));
    return m_items.back().get();
}

TkvlCompareOption *TkvlCompareOptionsCollection::FindOption(quint16 propertyId) const
{
    for (const auto &item : m_items) {
        if (item->PropertyId == propertyId)
            return item.get();
    }
    return nullptr;
}

bool TkvlCompareOptionsCollection::IsCompareOnlyProperty(quint16 propertyId) const
{
    const TkvlCompareOption *option = FindOption(propertyId);
    return option && option->CompareOnly;
}

// A property without an option counts as not compared.
bool TkvlCompareOptionsCollection::IsPropertyCompared(quint16 propertyId) const
{
    const TkvlCompareOption *option = FindOption(propertyId);
    return option && option->Compared;
}

QString TkvlCompareOptionsCollection::GetTypeCaption() const
{
    return EnsureObjectInfo(ObjectType).GetCaption();
}

QString TkvlCompareOptionsCollection::GetOptionsTitle() const
{
    return FormatMetaLocalizedString(QStringLiteral("sObjectCompareOptsFmt"), QStringLiteral("%s Compare Options"),
                                     {GetTypeCaption()});
}

// Null for the schema options themselves, so that their filter is not applied a second time to the
// namespace of an object.
const TkvlCompareOptionsCollection *TkvlCompareOptionsCollection::SchemaOptions() const
{
    if (!Owner)
        return nullptr;
    const TkvlCompareOptionsCollection *schema = Owner->GetOptionsByType(otSchemaList);
    return schema == this ? nullptr : schema;
}

// Must agree with PassesNameFilter: when this answers false, that method accepts every object.
bool TkvlCompareOptionsCollection::HasNameFilter() const
{
    if (Filter.HasText())
        return true;
    const TkvlCompareOptionsCollection *schema = SchemaOptions();
    return schema && schema->Filter.HasText();
}

// Both filters must accept. With "T1" as the own filter and "dbo" as the schema filter, T1 in dbo
// passes and T1 in another schema does not; a T1 with an empty namespace passes, because the
// schema filter is then not asked.
bool TkvlCompareOptionsCollection::PassesNameFilter(const TMetaNamedItem *object) const
{
    if (Filter.HasText() && !Filter.Matches(object->GetNameWithSuffix()))
        return false;
    const QString &nameSpace = object->GetNameSpace();
    const TkvlCompareOptionsCollection *schema = SchemaOptions();
    if (!nameSpace.isEmpty() && schema && schema->Filter.HasText())
        return schema->Filter.Matches(nameSpace);
    return true;
}

void TkvlCompareOptionsCollection::Assign(const TkvlCompareOptionsCollection &source)
{
    Filter.Assign(&source.Filter);
    // Takes the effective state rather than the flag: a type switched off through its parent
    // arrives here as switched off itself. Owner is not copied; the collection stays with its own.
    Enabled = source.IsEnabled();
    Section = source.Section;
    for (int i = 0; i < 4; ++i)
        m_scriptFlags[i] = source.m_scriptFlags[i];
    // The owner looks its collections up by type, so it has to be told when the type of one
    // changes.
    const bool typeChanged = ObjectType != source.ObjectType;
    ObjectType = source.ObjectType;
    if (typeChanged && Owner)
        Owner->TypesChanged();
    ExcludedNames = source.ExcludedNames;
    ParentType = source.ParentType;
    // The options are made anew, so pointers to the old ones are invalid afterwards. The source
    // has to be another collection, as its options are read after this clear.
    m_items.clear();
    for (const auto &item : source.m_items)
        Add(item->PropertyId)->Assign(*item);
}

// ---------------------------------------------------------------------------
// Compare options

TkvlCompareOptions::TkvlCompareOptions()
{
    // GetOptionsByType reads the index even when the list is empty, so every entry must be -1 from
    // the start.
    IndexTypes();
}

TkvlCompareOptions::~TkvlCompareOptions() = default;

std::unique_ptr<TkvlCompareOptions> TkvlCompareOptions::NewInstance() const
{
    return std::make_unique<TkvlCompareOptions>();
}

// Only ever grows the reserve; a smaller value is ignored.
void TkvlCompareOptions::SetCapacity(int value)
{
    if (value > int(m_items.size()))
        m_items.reserve(size_t(value));
}

// Counts effective states, so children of a disabled parent type are left out.
int TkvlCompareOptions::GetEnabledCount() const
{
    int n = 0;
    for (const auto &item : m_items) {
        if (item->IsEnabled())
            ++n;
    }
    return n;
}

// Runs backwards so that the first collection of a type wins, as in a search from the front: with
// one type at positions 4 and 1, the entry is set to 4 and then overwritten with 1. Types outside
// the range get no entry. Needed after every change to the list or to the type of a collection.
void TkvlCompareOptions::IndexTypes()
{
    m_typeIndex.fill(-1);
    for (size_t i = m_items.size(); i-- > 0;) {
        const int type = m_items[i]->ObjectType;
        if (type >= 0 && type < kvlObjectTypeCount)
            m_typeIndex[size_t(type)] = qint16(i);
    }
}

TkvlCompareOptionsCollection *TkvlCompareOptions::GetOptionsByType(TkvlObjectType type) const
{
    // Asked for per compared pair: looked up by the type's position.
    if (type >= 0 && type < kvlObjectTypeCount && m_items.size() < 0x7fff) {
        // The positions are stored as qint16, which is why only lists of fewer than 32767
        // collections (0x7fff) take this path.
        const int index = m_typeIndex[size_t(type)];
        if (index < 0)
            return nullptr;
        return m_items[size_t(index)].get();
    }
    // Plain search for longer lists and for types outside the index; it gives the same first
    // match.
    for (const auto &item : m_items) {
        if (item->ObjectType == type)
            return item.get();
    }
    return nullptr;
}

// Appends without checking whether the type is already there. The owner is set before the
// collection joins the list, and the index is rebuilt after it, when the position is known.
TkvlCompareOptionsCollection *TkvlCompareOptions::AddOptions(TkvlObjectType type, const QString &section)
{
    auto item = std::make_unique<TkvlCompareOptionsCollection>(section, type);
    item->Owner = this;
    m_items.push_back(std::move(item));
    IndexTypes();
    return m_items.back().get();
}

// May be called again for a type: present options are kept and only missing ids are added. The
// name property is always added. Each compare-only id must be registered by then, through this
// call or an earlier one; otherwise it throws, and what was added before stays.
void TkvlCompareOptions::RegisterType(TkvlObjectType type, const QVector<quint16> &propertyIds,
                                      const QVector<quint16> &compareOnlyIds)
{
    TkvlCompareOptionsCollection *options = GetOptionsByType(type);
    if (!options)
        options = AddOptions(type);
    auto addOption = [options](quint16 id) {
        if (!options->FindOption(id)) {
            EnsurePropertyInfo(id);
            options->Add(id);
        }
    };
    for (quint16 id : propertyIds)
        addOption(id);
    addOption(kvlNamePropertyId);
    for (quint16 id : compareOnlyIds) {
        TkvlCompareOption *option = options->FindOption(id);
        if (!option)
            throw Exception(QStringLiteral("Property %1 is not registered for object type %2").arg(id).arg(int(type)));
        option->CompareOnly = true;
    }
}

// Types without options are skipped, so the types have to be registered before this call.
void TkvlCompareOptions::SetParentType(TkvlObjectType parentType, const QVector<TkvlObjectType> &types)
{
    for (TkvlObjectType type : types) {
        if (TkvlCompareOptionsCollection *options = GetOptionsByType(type))
            options->ParentType = parentType;
    }
}

// Sets just the default. What is compared changes only when SetDefaults copies it to Compared, so
// this call has to come before that one.
void TkvlCompareOptions::SetPropertyDefaults(bool value, TkvlObjectType type, const QVector<quint16> &ids)
{
    TkvlCompareOptionsCollection *options = GetOptionsByType(type);
    if (!options)
        return;
    for (quint16 id : ids) {
        if (TkvlCompareOption *option = options->FindOption(id))
            option->DefaultCompared = value;
    }
}

void TkvlCompareOptions::SetDefaults()
{
    for (const auto &options : m_items) {
        options->Enabled = IsTypeEnabledByDefault(options->ObjectType);
        options->Filter.SetFilterCaseSensitive(false);
        options->Filter.SetText(QString());
        options->SetScriptFlag(sfCreate, true);
        options->SetScriptFlag(sfAlter, true);
        options->SetScriptFlag(sfDrop, true);
        options->ExcludedNames.clear();
        for (int i = 0; i < options->Count(); ++i) {
            TkvlCompareOption *option = options->GetItems(i);
            option->Compared = option->DefaultCompared;
        }
    }
}

// A mapping needs both names. If one is missing the other is dropped as well: with source "a" and
// an empty target, the answer is false and RelSchema gives an empty string for both sides from
// then on.
bool TkvlCompareOptions::Schema2Schema()
{
    if (!m_sourceSchema.isEmpty() && !m_targetSchema.isEmpty())
        return true;
    m_sourceSchema.clear();
    m_targetSchema.clear();
    return false;
}

QString TkvlCompareOptions::RelSchema(int side) const
{
    return side == 0 ? m_sourceSchema : m_targetSchema;
}

void TkvlCompareOptions::Assign(const TPersistent *source)
{
    auto *other = dynamic_cast<const TkvlCompareOptions *>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Without this check, assigning the object to itself would clear the list it is about to copy.
    if (other == this)
        return;
    m_sourceSchema = other->m_sourceSchema;
    m_targetSchema = other->m_targetSchema;
    m_useDependency = other->m_useDependency;
    m_caseSensitive = other->m_caseSensitive;
    m_analyzeRenamedObjects = other->m_analyzeRenamedObjects;
    m_addComments = other->m_addComments;
    m_showObjectsList = other->m_showObjectsList;
    // Every earlier pointer to a collection of this object becomes invalid here. The index is
    // emptied along with the list, as its positions would point past the end.
    m_items.clear();
    IndexTypes();
    // Each collection asks for the effective state within the source, whose parents are complete,
    // so it does not matter whether a child is copied before its parent.
    for (const auto &item : other->m_items)
        AddOptions(item->ObjectType, item->Section)->Assign(*item);
}

namespace
{

const QString kItemFormat = QStringLiteral("Item_%1");
const QString kItemCount = QStringLiteral("Item_Count");

// The excluded names as numbered keys of the section, read and written
// through the same INI object as every other option, so that an unsaved
// file in memory and the names agree.
void ReadNameList(const kv::TCustomIniFile &ini, const QString &section, QStringList &list)
{
    list.clear();
    // A count beyond the keys the section holds names nothing more.
    const int count = std::min(ini.ReadInteger(section, kItemCount, 0), int(ini.ReadSection(section).size()));
    for (int i = 0; i < count; ++i) {
        const QString key = kItemFormat.arg(i);
        // Gaps in the numbering are skipped and the list closes up: with a count of 3 and only
        // Item_0 and Item_2 present, two names are read.
        if (ini.ValueExists(section, key))
            list.append(ini.ReadString(section, key, QString()));
    }
}

// Erases nothing. When a list shrinks from three names to one, Item_1 and Item_2 may stay in the
// section, but the new count of 1 keeps ReadNameList from reaching them.
void WriteNameList(kv::TCustomIniFile &ini, const QString &section, const QStringList &list)
{
    ini.WriteInteger(section, kItemCount, int(list.size()));
    for (int i = 0; i < list.size(); ++i)
        ini.WriteString(section, kItemFormat.arg(i), list.at(i));
}

} // namespace

// The given section holds the general switches; each type reads its own section. An absent switch
// gets the fixed default written here, not its current value, unlike in LoadFromRegistry; an
// absent property key means compared.
void TkvlCompareOptions::Load(kv::TCustomIniFile &ini, const QString &section)
{
    m_caseSensitive = ini.ReadBool(section, QStringLiteral("CaseSensitive"), false);
    m_useDependency = ini.ReadBool(section, QStringLiteral("UseDeps"), true);
    m_analyzeRenamedObjects = ini.ReadBool(section, QStringLiteral("AnalyzeRenamedObjects"), false);
    m_addComments = ini.ReadBool(section, QStringLiteral("AddComments"), false);
    m_showObjectsList = ini.ReadBool(section, QStringLiteral("ShowObjectsList"), false);

    for (const auto &options : m_items) {
        const QString &s = options->Section;
        // The key repeats the section name: section "X" holds the key "X Enabled".
        options->Enabled = ini.ReadBool(s, s + QStringLiteral(" Enabled"), true);
        // Every switch of the filter first, then the patterns once.
        const QString filterText = ini.ReadString(s, QStringLiteral("Filter"), QString());
        const bool filterCase = ini.ReadBool(s, QStringLiteral("FilterCaseSens"), false);
        const bool filterRegExp = ini.ReadBool(s, QStringLiteral("FilterRegExp"), false);
        // Emptying the text first leaves the two switches nothing to recompile; otherwise each
        // change would compile the old patterns again.
        options->Filter.SetText(QString());
        options->Filter.SetFilterCaseSensitive(filterCase);
        options->Filter.SetRegExp(filterRegExp);
        options->Filter.SetText(filterText);
        options->SetScriptFlag(sfAlter, ini.ReadBool(s, QStringLiteral("GenerateAlterScripts"), true));
        options->SetScriptFlag(sfDrop, ini.ReadBool(s, QStringLiteral("GenerateDropScripts"), true));
        options->SetScriptFlag(sfCreate, ini.ReadBool(s, QStringLiteral("GenerateCreateScripts"), true));
        // The schema names belong to the whole comparison but are stored with each type. The first
        // one that is not empty wins, and a name already set before the load is kept: with "a" in
        // place, "b" in the file is ignored.
        const QString master = ini.ReadString(s, QStringLiteral("MasterSchema"), QString());
        if (!master.isEmpty() && m_sourceSchema.isEmpty())
            m_sourceSchema = master;
        const QString target = ini.ReadString(s, QStringLiteral("TargetSchema"), QString());
        if (!target.isEmpty() && m_targetSchema.isEmpty())
            m_targetSchema = target;
        // Without a count key the current names stay; a stored count of 0 empties the list.
        if (ini.ValueExists(s, kItemCount))
            ReadNameList(ini, s, options->ExcludedNames);
        for (int i = 0; i < options->Count(); ++i) {
            TkvlCompareOption *option = options->GetItems(i);
            option->Compared = ini.ReadBool(s, option->GetName(), true);
        }
    }
}

// Writes the keys that Load reads, so a key renamed in one of them has to be renamed in the other.
void TkvlCompareOptions::Save(kv::TCustomIniFile &ini, const QString &section) const
{
    ini.WriteBool(section, QStringLiteral("AnalyzeRenamedObjects"), m_analyzeRenamedObjects);
    ini.WriteBool(section, QStringLiteral("CaseSensitive"), m_caseSensitive);
    ini.WriteBool(section, QStringLiteral("UseDeps"), m_useDependency);
    ini.WriteBool(section, QStringLiteral("ShowObjectsList"), m_showObjectsList);
    ini.WriteBool(section, QStringLiteral("AddComments"), m_addComments);

    for (const auto &options : m_items) {
        const QString &s = options->Section;
        // The effective state is written, so a type under a disabled parent is stored as disabled
        // and will load that way.
        ini.WriteBool(s, s + QStringLiteral(" Enabled"), options->IsEnabled());
        ini.WriteString(s, QStringLiteral("Filter"), options->Filter.GetText());
        ini.WriteBool(s, QStringLiteral("FilterCaseSens"), options->Filter.GetFilterCaseSensitive());
        ini.WriteBool(s, QStringLiteral("FilterRegExp"), options->Filter.GetRegExp());
        ini.WriteBool(s, QStringLiteral("GenerateAlterScripts"), options->GetScriptFlag(sfAlter));
        ini.WriteBool(s, QStringLiteral("GenerateDropScripts"), options->GetScriptFlag(sfDrop));
        ini.WriteBool(s, QStringLiteral("GenerateCreateScripts"), options->GetScriptFlag(sfCreate));
        // Repeated in every type's section, because Load looks for the schema names there.
        ini.WriteString(s, QStringLiteral("MasterSchema"), m_sourceSchema);
        ini.WriteString(s, QStringLiteral("TargetSchema"), m_targetSchema);
        WriteNameList(ini, s, options->ExcludedNames);
        for (int i = 0; i < options->Count(); ++i) {
            const TkvlCompareOption *option = options->GetItems(i);
            ini.WriteBool(s, option->GetName(), option->Compared);
        }
    }
}

namespace
{

// The key store names the script flags by index; flags 1 and 2 therefore
// carry the names that the INI layout gives the other one.
const char *const kRegistryFlagNames[4] = {"GenerateCreateScripts", "GenerateDropScripts", "GenerateAlterScripts",
                                           "GenerateDropCreateScripts"};

// The number of the type is part of the path: key "K" and type 7 give "K\7". Renumbering the
// object types would attach stored settings to other types.
QString TypeKey(const QString &key, TkvlObjectType type)
{
    return key + QLatin1Char('\\') + QString::number(int(type));
}

} // namespace

// Stores the settings of the types only; the general switches and the schema names are not written
// here. A key that cannot be created throws, and the types handled before it remain stored.
void TkvlCompareOptions::SaveToRegistry(const QString &key) const
{
    kv::TRegistry reg(HKEY_CURRENT_USER);
    for (const auto &options : m_items) {
        if (!reg.OpenKey(QLatin1Char('\\') + TypeKey(key, options->ObjectType), true))
            throw ERegistryException(QStringLiteral("Cannot create the key '%1'").arg(TypeKey(key, options->ObjectType)));
        reg.WriteBool(QStringLiteral(" Enabled"), options->IsEnabled());
        for (int i = 0; i < 4; ++i)
            reg.WriteBool(QString::fromLatin1(kRegistryFlagNames[i]), options->GetScriptFlag(i));
        // The names go into one value as comma text, not into numbered keys as in the INI layout.
        reg.WriteString(QStringLiteral("Excludes"), ListToCommaText(options->ExcludedNames));
        reg.WriteString(QStringLiteral("Filter"), options->Filter.GetText());
        reg.WriteBool(QStringLiteral("FilterCaseSens"), options->Filter.GetFilterCaseSensitive());
        reg.WriteBool(QStringLiteral("FilterRegExp"), options->Filter.GetRegExp());
        for (int i = 0; i < options->Count(); ++i) {
            const TkvlCompareOption *option = options->GetItems(i);
            reg.WriteBool(option->GetName(), option->Compared);
        }
    }
    reg.CloseKey();
}

// Overlays what is stored on the current settings: a type without a key and a setting without a
// value stay as they are.
void TkvlCompareOptions::LoadFromRegistry(const QString &key)
{
    kv::TRegistry reg(HKEY_CURRENT_USER);
    for (const auto &options : m_items) {
        if (!reg.OpenKeyReadOnly(QLatin1Char('\\') + TypeKey(key, options->ObjectType)))
            continue;
        // Leaves the variable alone when the value is absent, so whatever it held before acts as
        // the default.
        auto readBool = [&reg](const QString &name, bool &value) {
            if (reg.ValueExists(name))
                value = reg.ReadBool(name);
        };
        readBool(QStringLiteral(" Enabled"), options->Enabled);
        for (int i = 0; i < 4; ++i) {
            // Starts from the current flag, so writing it back changes nothing when no value is
            // stored.
            bool flag = options->GetScriptFlag(i);
            readBool(QString::fromLatin1(kRegistryFlagNames[i]), flag);
            options->SetScriptFlag(i, flag);
        }
        if (reg.ValueExists(QStringLiteral("Excludes")))
            options->ExcludedNames = CommaTextToList(reg.ReadString(QStringLiteral("Excludes")));
        bool filterCase = options->Filter.GetFilterCaseSensitive();
        bool filterRegExp = options->Filter.GetRegExp();
        readBool(QStringLiteral("FilterCaseSens"), filterCase);
        readBool(QStringLiteral("FilterRegExp"), filterRegExp);
        // Copied before the filter is emptied below, since the current text is the fallback when
        // none is stored.
        const QString filterText = reg.ValueExists(QStringLiteral("Filter")) ? reg.ReadString(QStringLiteral("Filter"))
                                                                              : options->Filter.GetText();
        // Same order as in Load: empty the text, set the switches, then compile the patterns once
        // under the final switches.
        options->Filter.SetText(QString());
        options->Filter.SetFilterCaseSensitive(filterCase);
        options->Filter.SetRegExp(filterRegExp);
        options->Filter.SetText(filterText);
        for (int i = 0; i < options->Count(); ++i) {
            TkvlCompareOption *option = options->GetItems(i);
            readBool(option->GetName(), option->Compared);
        }
        reg.CloseKey();
    }
}
