/*
 * Walks an object's published properties by reflection and copies them to or from a registry-like
 * key store or an INI file, descending into nested objects and collection items. Both storages
 * pair LoadObject and SaveObject with a per-property switch on the property kind, and the two call
 * each other recursively. The position of the walk is shared state: the open key of one registry
 * object, or the sub-path string that CurrentSection turns into a section name. Each descent
 * therefore changes that position under a scope guard that puts it back, also when an exception
 * passes. The storing objects and components at the end own a registry storage pointed at
 * themselves and turn its exceptions into a false result.
 */
#include "common/StoringClasses.h"

#include "common/MovableCollection.h"

#include <algorithm>
#include <utility>

using kv::TPropInfo;

// ---------------------------------------------------------------------------
// Comma text

QString ListToCommaText(const QStringList &list)
{
    // Without this case a list of one empty line would give an empty text, which reads back as a
    // list with no lines. Empty lines in longer lists need no quotes: a, an empty line and b give
    // a,,b.
    if (list.size() == 1 && list.first().isEmpty())
        return QStringLiteral("\"\"");
    QString out;
    for (int i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        const QString &s = list.at(i);
        // The list a b and c"d becomes "a b","c""d": the blank forces quotes on the first line,
        // the inner quote forces them on the second and is doubled.
        bool quote = false;
        for (QChar c : s)
            if (c.unicode() <= 0x20 || c == QLatin1Char(',') || c == QLatin1Char('"')) {
                quote = true;
                break;
            }
        if (!quote) {
            out += s;
            continue;
        }
        out += QLatin1Char('"');
        for (QChar c : s) {
            if (c == QLatin1Char('"'))
                out += QLatin1Char('"');
            out += c;
        }
        out += QLatin1Char('"');
    }
    return out;
}

// Each pass of the main loop starts on a character that is neither blank nor NUL and takes one
// line, then the blanks and at most one comma behind it. A NUL outside quotes ends the reading,
// while inside quotes it is kept as content.
QStringList CommaTextToList(const QString &text)
{
    QStringList list;
    const qsizetype n = text.size();
    qsizetype p = 0;
    auto blank = [&](qsizetype i) {
        return i < n && text.at(i).unicode() <= 0x20 && text.at(i).unicode() != 0;
    };
    while (blank(p))
        ++p;
    while (p < n && text.at(p).unicode() != 0) {
        QString line;
        if (text.at(p) == QLatin1Char('"')) {
            ++p;
            // A doubled quote adds one quote and goes on; a single one closes the line. If the
            // closing quote is missing, the line runs to the end of the text.
            while (p < n) {
                if (text.at(p) == QLatin1Char('"')) {
                    if (p + 1 < n && text.at(p + 1) == QLatin1Char('"')) {
                        line += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                line += text.at(p++);
            }
        } else {
            // Standing on a comma gives an empty line here, which is how a,,b yields three lines.
            // A quote after the first character is ordinary content.
            const qsizetype start = p;
            while (p < n && text.at(p).unicode() > 0x20 && text.at(p) != QLatin1Char(','))
                ++p;
            line = text.mid(start, p - start);
        }
        list.append(line);
        while (blank(p))
            ++p;
        // The comma is optional, so lines separated by blanks alone also split. For "a," the test
        // adds the empty last line here, because the main loop ends once the comma is passed; a
        // comma followed by blanks adds none.
        if (p < n && text.at(p) == QLatin1Char(',')) {
            if (p + 1 >= n)
                list.append(QString());
            do
                ++p;
            while (blank(p));
        }
    }
    return list;
}

namespace
{

// Reopens the remembered key when a nested walk ends, also on failure.
class TKeyReturn
{
public:
    // The path is taken at construction, so the guard has to be declared before the OpenKey call
    // that moves away from it.
    explicit TKeyReturn(kv::TRegistry *registry) : m_registry(registry), m_path(registry->CurrentPath()) {}
    ~TKeyReturn()
    {
        // An exception leaving a destructor would end the process, so a failed reopening is
        // dropped. The key is opened without being created.
        try {
            m_registry->OpenKey(QLatin1Char('\\') + m_path, false);
        } catch (...) {
        }
    }
    TKeyReturn(const TKeyReturn &) = delete;
    TKeyReturn &operator=(const TKeyReturn &) = delete;

private:
    kv::TRegistry *m_registry;
    QString m_path;
};

// Restores a string (the INI sub-path) when a nested walk ends.
class TRestore
{
public:
    // Declare it before changing the string, since the saved copy is taken here. The target is
    // held by reference and must outlive the guard.
    explicit TRestore(QString &target) : m_target(target), m_saved(target) {}
    ~TRestore() { m_target = std::move(m_saved); }
    TRestore(const TRestore &) = delete;
    TRestore &operator=(const TRestore &) = delete;

private:
    QString &m_target;
    QString m_saved;
};

// Pairs the begin and end calls of a collection update, so that an exception while items are
// loaded cannot leave the collection in its updating state.
class TUpdateGuard
{
public:
    explicit TUpdateGuard(kv::IPublishedCollection *c) : m_c(c) { m_c->PublishedBeginUpdate(); }
    ~TUpdateGuard() { m_c->PublishedEndUpdate(); }
    TUpdateGuard(const TUpdateGuard &) = delete;
    TUpdateGuard &operator=(const TUpdateGuard &) = delete;

private:
    kv::IPublishedCollection *m_c;
};

// A new item at index: through the movable collection's own insertion
// when the collection is one.
TPersistent *InsertItem(TPersistent *object, kv::IPublishedCollection *collection, int index)
{
    // The test is on the object and not on the interface, which is why the callers pass both views
    // of the same collection.
    if (auto *movable = dynamic_cast<TMovableCollection *>(object))
        return movable->Insert(index);
    return collection->PublishedInsert(index);
}

} // namespace

// ---------------------------------------------------------------------------
// TRegistryStorage

TRegistryStorage::TRegistryStorage() = default;
TRegistryStorage::~TRegistryStorage() = default;

// A missing key leaves the instance untouched. The registry object lives on the stack and
// m_registry only lends it to the walk, so the pointer is reset on the normal and on the failing
// way out; otherwise it would dangle.
void TRegistryStorage::Load()
{
    if (!m_instance)
        return;
    kv::TRegistry registry(m_rootKey);
    m_registry = &registry;
    try {
        const QString path = QLatin1Char('\\') + m_keyPath;
        if (registry.KeyExists(path) && registry.OpenKey(path, false))
            LoadObject(m_instance);
    } catch (...) {
        m_registry = nullptr;
        throw;
    }
    m_registry = nullptr;
}

void TRegistryStorage::Save()
{
    if (!m_instance)
        return;
    kv::TRegistry registry(m_rootKey);
    m_registry = &registry;
    try {
        if (registry.OpenKey(QLatin1Char('\\') + m_keyPath, true)) {
            // Single property failures end inside SaveProperty, but one raised by a save filter or
            // while the root's own items are written passes through here to the caller, and
            // CloseKey is then not reached.
            SaveObject(m_instance);
            registry.CloseKey(); // writes the file; a failure is the caller's to hear
        }
    } catch (...) {
        m_registry = nullptr;
        throw;
    }
    m_registry = nullptr;
}

// Expects the object's own key to be open already. Names are looked up relative to that key, so
// every step below has to leave it open again.
void TRegistryStorage::LoadObject(TPersistent *object)
{
    for (const TPropInfo &prop : kv::GetPropList(object))
        LoadProperty(object, prop);
    if (kv::IPublishedCollection *collection = object->PublishedCollection())
        LoadItems(object, collection);
}

void TRegistryStorage::SaveObject(TPersistent *object)
{
    for (const TPropInfo &prop : kv::GetPropList(object))
        SaveProperty(object, prop);
    if (kv::IPublishedCollection *collection = object->PublishedCollection())
        SaveItems(collection);
}

void TRegistryStorage::LoadProperty(TPersistent *object, const TPropInfo &prop)
{
    if (!m_typeKinds.Contains(prop.Kind()))
        return;
    // The filter is called outside the try block: an exception from it is not swallowed at this
    // level. For a nested object it ends the walk of that object in the parent's handler, for the
    // root it leaves Load. The string hooks run inside the block.
    bool accept = true;
    if (m_loadFilter)
        m_loadFilter(object, prop.Name(), accept);
    if (!accept)
        return;

    kv::TRegistry &reg = *m_registry;
    const QString &name = prop.Name();
    // A failure here costs this property only (or, for an object, the rest
    // of that object's walk).
    try {
        switch (prop.Kind()) {
        case kv::tkInteger:
        case kv::tkChar:
        case kv::tkWChar:
            if (reg.ValueExists(name) && prop.IsWritable())
                prop.SetOrd(object, reg.ReadInteger(name));
            break;
        case kv::tkEnumeration: {
            if (!prop.IsWritable())
                break;
            const kv::TRegDataType type = reg.GetDataType(name);
            if (type == kv::rdString) {
                // A name the enumeration does not know gives a negative ordinal, and the property
                // keeps its value.
                const int ordinal = prop.EnumInfo().Ordinal(reg.ReadString(name));
                if (ordinal >= 0)
                    prop.SetOrd(object, ordinal);
            } else if (type == kv::rdInteger) {
                // A number is read as a flag, not as an ordinal: 0 gives 0 and anything else gives
                // 1, so a stored 5 loads as 1.
                prop.SetOrd(object, reg.ReadInteger(name) == 0 ? 0 : 1);
            }
            break;
        }
        case kv::tkFloat:
            // Only a binary value of 8 bytes, the size of a double, is accepted; any other type or
            // size leaves the property as it was.
            if (prop.IsWritable() && reg.GetDataType(name) == kv::rdBinary && reg.GetDataSize(name) == 8)
                prop.SetFloat(object, reg.ReadFloat(name));
            break;
        case kv::tkString:
        case kv::tkLString:
        case kv::tkWString: {
            const kv::TRegDataType type = reg.GetDataType(name);
            if (!prop.IsWritable() || (type != kv::rdString && type != kv::rdExpandString))
                break;
            QString value = reg.ReadString(name);
            // A wide string goes to the wide hook only, the other string kinds to the plain hook
            // only. Without a matching hook the text is set as read.
            if (prop.Kind() == kv::tkWString) {
                if (m_afterReadWideHook)
                    m_afterReadWideHook(object, name, value);
            } else if (m_afterReadHook) {
                m_afterReadHook(object, name, value);
            }
            prop.SetStr(object, value);
            break;
        }
        case kv::tkSet: {
            // A missing subkey keeps the current set, while an existing key without member values
            // sets it to empty.
            if (!prop.IsWritable() || !reg.KeyExists(name))
                break;
            TKeyReturn back(&reg);
            if (!reg.OpenKey(name, false))
                break;
            // Starting from zero clears members that are missing or stored as 0. With members 0
            // and 2 stored as nonzero the result is 1 + 4 = 5. The shift is done in 64 bits so
            // that member 31 gives 2147483648 and not a negative number; members beyond 31 are not
            // read.
            qint64 bits = 0;
            const kv::TEnumInfo &element = prop.EnumInfo();
            for (int k = 0; k < element.Count() && k <= 31; ++k) {
                const QString member = element.Name(k);
                if (!member.isEmpty() && reg.ValueExists(member) && reg.ReadInteger(member) != 0)
                    bits |= qint64(1) << k;
            }
            prop.SetOrd(object, bits);
            break;
        }
        case kv::tkClass: {
            if (prop.IsStringList()) {
                if (reg.ValueExists(name) && prop.IsWritable())
                    prop.SetStrings(object, CommaTextToList(reg.ReadString(name)));
                break;
            }
            // The nested object is filled in place, so the property need not be writable. If its
            // walk throws, the guard reopens this object's key during unwinding, before the
            // handler below lets the next property continue.
            TPersistent *nested = prop.GetObject(object);
            if (!nested || !reg.KeyExists(name))
                break;
            TKeyReturn back(&reg);
            if (reg.OpenKey(name, false))
                LoadObject(nested);
            break;
        }
        case kv::tkVariant:
            if (prop.IsWritable() && reg.GetDataType(name) == kv::rdString)
                prop.Set(object, QVariant(reg.ReadString(name)));
            break;
        default: // 64-bit integers and the rest are not kept
            break;
        }
    } catch (...) {
    }
}

// Mirrors LoadProperty but does not ask whether a property is writable, so a read-only one can be
// stored although the load will skip it. The filter again runs outside the try block.
void TRegistryStorage::SaveProperty(TPersistent *object, const TPropInfo &prop)
{
    if (!m_typeKinds.Contains(prop.Kind()))
        return;
    bool accept = true;
    if (m_saveFilter)
        m_saveFilter(object, prop.Name(), accept);
    if (!accept)
        return;

    kv::TRegistry &reg = *m_registry;
    const QString &name = prop.Name();
    try {
        switch (prop.Kind()) {
        case kv::tkInteger:
        case kv::tkChar:
        case kv::tkWChar:
            reg.WriteInteger(name, int(prop.GetOrd(object)));
            break;
        case kv::tkEnumeration:
            // Stored by name, so the value still fits after the members have been reordered.
            reg.WriteString(name, prop.EnumInfo().Name(int(prop.GetOrd(object))));
            break;
        case kv::tkFloat:
            reg.WriteFloat(name, prop.GetFloat(object));
            break;
        case kv::tkString:
        case kv::tkLString:
        case kv::tkWString: {
            QString value = prop.GetStr(object);
            if (prop.Kind() == kv::tkWString) {
                if (m_beforeWriteWideHook)
                    m_beforeWriteWideHook(object, name, value);
            } else if (m_beforeWriteHook) {
                m_beforeWriteHook(object, name, value);
            }
            reg.WriteString(name, value);
            break;
        }
        case kv::tkSet: {
            const qint64 bits = prop.GetOrd(object);
            TKeyReturn back(&reg);
            if (!reg.OpenKey(name, true))
                break;
            const kv::TEnumInfo &element = prop.EnumInfo();
            // Members outside the set are written as 0, which overwrites a 1 from an earlier save.
            // For three members and bits = 5 the values are 1, 0 and 1.
            for (int k = 0; k < element.Count() && k <= 31; ++k)
                if (!element.Name(k).isEmpty())
                    reg.WriteInteger(element.Name(k), ((bits >> k) & 1) ? 1 : 0);
            break;
        }
        case kv::tkClass: {
            if (prop.IsStringList()) {
                reg.WriteString(name, ListToCommaText(prop.GetStrings(object)));
                break;
            }
            TPersistent *nested = prop.GetObject(object);
            // A collection's key is written afresh, so no stale item survives.
            if (nested && nested->PublishedCollection())
                reg.DeleteKey(name);
            // The deletion above takes a name relative to the current key and so has to come
            // before the key is opened. OpenKey stands first in the test, so the key is created
            // even when the property holds no object.
            TKeyReturn back(&reg);
            if (reg.OpenKey(name, true) && nested)
                SaveObject(nested);
            break;
        }
        case kv::tkVariant:
            reg.WriteString(name, prop.Get(object).toString());
            break;
        default:
            break;
        }
    } catch (...) {
    }
}

// Expects the collection's key to be open. The existing items are dropped first, so the stored
// items replace them and are not merged, and a key without item subkeys empties the collection.
void TRegistryStorage::LoadItems(TPersistent *object, kv::IPublishedCollection *collection)
{
    kv::TRegistry &reg = *m_registry;
    TUpdateGuard update(collection);
    collection->PublishedClear();

    struct TEntry {
        QString key;
        int number; // -1 when the rest of the name is no number
    };
    std::vector<TEntry> entries;
    for (const QString &key : reg.GetKeyNames()) {
        if (!key.startsWith(QLatin1String("Item"), Qt::CaseSensitive))
            continue;
        bool ok = false;
        // Item12 gives 12. A rest that is no number or does not fit an int fails the conversion
        // and becomes -1, as a negative number does.
        const int number = key.mid(4).toInt(&ok, 10);
        entries.push_back({key, ok && number >= 0 ? number : -1});
    }
    // Compares numbers, since by text Item10 would come before Item2. The sort is stable, so names
    // without a number keep the order in which the store listed them.
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry &a, const TEntry &b) {
        if ((a.number < 0) != (b.number < 0))
            return b.number < 0; // names without a number after all numbered ones
        return a.number < b.number;
    });
    for (const TEntry &e : entries) {
        // Gaps in the numbering close up: for Item0, Item2 and Item5 the counts before insertion
        // are 0, 1 and 2, so the items land at 0, 1 and 2. An unnumbered key goes to the end.
        int index = e.number;
        if (index < 0 || index > collection->PublishedCount())
            index = collection->PublishedCount();
        // The item exists before its key is opened, so one whose key cannot be opened stays in the
        // collection unfilled. The guard ends with each pass, which brings the walk back to the
        // collection's key for the next item.
        TPersistent *item = InsertItem(object, collection, index);
        TKeyReturn back(&reg);
        if (reg.OpenKey(e.key, false))
            LoadObject(item);
    }
}

void TRegistryStorage::SaveItems(kv::IPublishedCollection *collection)
{
    kv::TRegistry &reg = *m_registry;
    // A collection stored as the root object has no key of its own to
    // write afresh: drop item keys beyond the new count here, or they would
    // come back on the next load.
    for (const QString &key : reg.GetKeyNames()) {
        bool ok = false;
        const int number = key.startsWith(QLatin1String("Item")) ? key.mid(4).toInt(&ok, 10) : -1;
        // With three items left, Item3 and Item4 are deleted and Item0 to Item2 are kept for
        // rewriting. Keys without the prefix or without a number have ok false and stay.
        if (ok && number >= collection->PublishedCount())
            reg.DeleteKey(key);
    }
    for (int i = 0; i < collection->PublishedCount(); ++i) {
        TPersistent *item = collection->PublishedItem(i);
        TKeyReturn back(&reg);
        if (reg.OpenKey(QStringLiteral("Item%1").arg(i), true))
            SaveObject(item);
    }
}

// ---------------------------------------------------------------------------
// TIniStorage

TIniStorage::TIniStorage() = default;
TIniStorage::~TIniStorage() = default;

// Goes through the virtual LoadFromIniFile, so a descendant's override also applies when loading
// by file name.
void TIniStorage::Load()
{
    if (!m_instance)
        return;
    kv::TMemIniFile ini(m_fileName);
    LoadFromIniFile(ini);
}

void TIniStorage::Save()
{
    if (!m_instance)
        return;
    kv::TMemIniFile ini(m_fileName);
    SaveToIniFile(ini);
}

void TIniStorage::LoadFromIniFile(kv::TCustomIniFile &ini)
{
    if (!m_instance || !ini.SectionExists(m_section))
        return;
    // Both walks start from an empty sub-path, which stands for the root object.
    m_subPath.clear();
    LoadObject(m_instance, ini);
}

void TIniStorage::SaveToIniFile(kv::TCustomIniFile &ini)
{
    if (!m_instance)
        return;
    // Changes stay in memory until the walk has returned; an exception from it skips UpdateFile.
    WriteToIniFile(ini);
    ini.UpdateFile();
}

void TIniStorage::WriteToIniFile(kv::TCustomIniFile &ini)
{
    if (!m_instance)
        return;
    m_subPath.clear();
    SaveObject(m_instance, ini);
}

// Section Options with sub-path Items\Item0 gives Options\Items\Item0. A section already ending in
// a backslash gets no second one.
QString TIniStorage::CurrentSection() const
{
    if (m_subPath.isEmpty())
        return m_section;
    if (m_section.endsWith(QLatin1Char('\\')))
        return m_section + m_subPath;
    return m_section + QLatin1Char('\\') + m_subPath;
}

bool TIniStorage::IsExcluded(const QString &name) const
{
    return m_excludedProperties.contains(name, Qt::CaseInsensitive);
}

// Unlike the registry walk it catches nothing, so the first failure ends the whole load and leaves
// the properties read so far changed.
void TIniStorage::LoadObject(TPersistent *object, kv::TCustomIniFile &ini)
{
    for (const TPropInfo &prop : kv::GetPropList(object))
        LoadProperty(object, prop, ini);

    kv::IPublishedCollection *collection = object->PublishedCollection();
    if (!collection)
        return;
    // Taken before the loop changes m_subPath, so it keeps naming the collection's own section.
    const QString section = CurrentSection();
    TUpdateGuard update(collection);
    // Happens even when the section has no item keys, so a collection whose section is missing
    // ends up empty.
    collection->PublishedClear();
    for (const QString &key : ini.ReadSection(section)) {
        if (key.left(4).compare(QLatin1String("Item"), Qt::CaseInsensitive) != 0)
            continue;
        // Items are appended in the order ReadSection gives their keys; the number in the key is
        // not used for sorting here.
        TPersistent *item = InsertItem(object, collection, collection->PublishedCount());
        TRestore restore(m_subPath);
        // The item's section is derived from the key's name; the section name that the save stored
        // as its value is not read.
        m_subPath = m_subPath.isEmpty() ? key : m_subPath + QLatin1Char('\\') + key;
        LoadObject(item, ini);
    }
}

void TIniStorage::SaveObject(TPersistent *object, kv::TCustomIniFile &ini)
{
    for (const TPropInfo &prop : kv::GetPropList(object))
        SaveProperty(object, prop, ini);

    kv::IPublishedCollection *collection = object->PublishedCollection();
    if (!collection)
        return;
    const QString section = CurrentSection();
    if (m_subPath.isEmpty()) {
        // A collection stored as the root object has no section of its own
        // that was erased: drop item keys beyond the new count here, or the
        // load would follow them back to the old items.
        for (const QString &key : ini.ReadSection(section)) {
            // A key without the prefix leaves ok false and is kept. With two items left, Item2 and
            // above are deleted, while Item0 and Item1 are rewritten below.
            bool ok = false;
            const int number =
                key.startsWith(QLatin1String("Item"), Qt::CaseInsensitive) ? key.mid(4).toInt(&ok, 10) : -1;
            if (ok && number >= collection->PublishedCount())
                ini.DeleteKey(section, key);
        }
    }
    for (int i = 0; i < collection->PublishedCount(); ++i) {
        const QString key = QStringLiteral("Item%1").arg(i);
        TRestore restore(m_subPath);
        // The sub-path has to move before the write, because CurrentSection then names the item's
        // section while section still names the collection's. In Options\Items the key Item0 gets
        // the value Options\Items\Item0.
        m_subPath = m_subPath.isEmpty() ? key : m_subPath + QLatin1Char('\\') + key;
        ini.WriteString(section, key, CurrentSection());
        SaveObject(collection->PublishedItem(i), ini);
    }
}

void TIniStorage::LoadProperty(TPersistent *object, const TPropInfo &prop, kv::TCustomIniFile &ini)
{
    if (!m_typeKinds.Contains(prop.Kind()))
        return;
    bool accept = true;
    if (m_loadFilter)
        m_loadFilter(object, prop.Name(), accept);
    // The filter has already been called at this point, so it also sees excluded names but cannot
    // bring them back.
    if (!accept || IsExcluded(prop.Name()))
        return;

    const QString &name = prop.Name();
    const QString section = CurrentSection();
    const bool exists = ini.ValueExists(section, name);
    switch (prop.Kind()) {
    case kv::tkInteger:
    case kv::tkChar:
    case kv::tkWChar:
        if (exists && prop.IsWritable())
            prop.SetOrd(object, ini.ReadInteger(section, name, 0));
        break;
    case kv::tkEnumeration:
        if (!exists || !prop.IsWritable())
            break;
        if (m_booleansAsIntegers &&
            prop.EnumInfo().TypeName().compare(QLatin1String("Boolean"), Qt::CaseInsensitive) == 0) {
            // The current ordinal is handed over as the default for the read. Any number other
            // than 0 gives 1.
            const int current = int(prop.GetOrd(object));
            prop.SetOrd(object, ini.ReadInteger(section, name, current) != 0 ? 1 : 0);
        } else {
            const int ordinal = prop.EnumInfo().Ordinal(ini.ReadString(section, name, QString()));
            if (ordinal >= 0)
                prop.SetOrd(object, ordinal);
        }
        break;
    case kv::tkFloat:
        if (exists && prop.IsWritable())
            prop.SetFloat(object, ini.ReadFloat(section, name, 0));
        break;
    case kv::tkString:
    case kv::tkLString:
    case kv::tkWString: {
        if (!exists || !prop.IsWritable())
            break;
        QString value = ini.ReadString(section, name, QString());
        // One hook serves all three string kinds here; this storage has no separate hook for wide
        // strings.
        if (m_afterReadHook)
            m_afterReadHook(object, name, value);
        prop.SetStr(object, value);
        break;
    }
    case kv::tkSet:
        // The cast through quint32 stops sign extension: a set with only member 31 is stored as
        // -2147483648 and comes back as 2147483648, not with all upper 32 bits set.
        if (exists && prop.IsWritable())
            prop.SetOrd(object, qint64(quint32(ini.ReadInteger(section, name, 0))));
        break;
    case kv::tkClass: {
        if (prop.IsStringList()) {
            // Read even when missing: a missing key empties the list.
            if (prop.IsWritable())
                prop.SetStrings(object, CommaTextToList(ini.ReadString(section, name, QString())));
            break;
        }
        TPersistent *nested = prop.GetObject(object);
        if (!nested)
            break;
        // No check for the nested section is made. If it is missing, plain values stay as they are
        // because each asks for its key first, but writable string lists and collections inside
        // are emptied.
        TRestore restore(m_subPath);
        m_subPath = m_subPath.isEmpty() ? name : m_subPath + QLatin1Char('\\') + name;
        LoadObject(nested, ini);
        break;
    }
    case kv::tkVariant:
        if (exists && prop.IsWritable())
            prop.Set(object, QVariant(ini.ReadString(section, name, QString())));
        break;
    default:
        break;
    }
}

// Failures pass to the caller, and read-only properties are written too. The switch must use the
// same form for each kind as LoadProperty, including the boolean option, or values will not read
// back.
void TIniStorage::SaveProperty(TPersistent *object, const TPropInfo &prop, kv::TCustomIniFile &ini)
{
    if (!m_typeKinds.Contains(prop.Kind()))
        return;
    bool accept = true;
    if (m_saveFilter)
        m_saveFilter(object, prop.Name(), accept);
    if (!accept || IsExcluded(prop.Name()))
        return;

    const QString &name = prop.Name();
    const QString section = CurrentSection();
    switch (prop.Kind()) {
    case kv::tkInteger:
    case kv::tkChar:
    case kv::tkWChar:
        ini.WriteInteger(section, name, int(prop.GetOrd(object)));
        break;
    case kv::tkEnumeration:
        if (m_booleansAsIntegers &&
            prop.EnumInfo().TypeName().compare(QLatin1String("Boolean"), Qt::CaseInsensitive) == 0)
            ini.WriteInteger(section, name, prop.GetOrd(object) != 0 ? 1 : 0);
        else
            ini.WriteString(section, name, prop.EnumInfo().Name(int(prop.GetOrd(object))));
        break;
    case kv::tkFloat:
        ini.WriteFloat(section, name, prop.GetFloat(object));
        break;
    case kv::tkString:
    case kv::tkLString:
    case kv::tkWString: {
        QString value = prop.GetStr(object);
        if (m_beforeWriteHook)
            m_beforeWriteHook(object, name, value);
        // Tested after the hook, so the text the hook leaves decides. A string without a key is
        // left unchanged by the load.
        if (!value.isEmpty() || m_writeEmptyValues)
            ini.WriteString(section, name, value);
        break;
    }
    case kv::tkSet: {
        const qint64 bits = prop.GetOrd(object);
        // Only the lower 32 bits are kept, written as a signed number; the load reverses this.
        if (bits != 0 || m_writeEmptyValues)
            ini.WriteInteger(section, name, int(quint32(bits)));
        break;
    }
    case kv::tkClass: {
        if (prop.IsStringList()) {
            const QStringList list = prop.GetStrings(object);
            // Skipping an empty list loses nothing in a section without that key, since the load
            // treats a missing key as an empty list.
            if (!list.isEmpty() || m_writeEmptyValues)
                ini.WriteString(section, name, ListToCommaText(list));
            break;
        }
        TPersistent *nested = prop.GetObject(object);
        if (!nested)
            break;
        TRestore restore(m_subPath);
        m_subPath = m_subPath.isEmpty() ? name : m_subPath + QLatin1Char('\\') + name;
        // Removes the old item keys, which are what the load follows. It has to run after the
        // sub-path has moved, or it would erase the parent's section, and before SaveObject writes
        // the new items.
        if (nested->PublishedCollection())
            ini.EraseSection(CurrentSection());
        SaveObject(nested, ini);
        break;
    }
    case kv::tkVariant: {
        // The variant's type is not stored, so a number comes back as a string.
        const QString text = prop.Get(object).toString();
        if (!text.isEmpty() || m_writeEmptyValues)
            ini.WriteString(section, name, text);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Storing objects and components

TRegStoringPersistent::TRegStoringPersistent() : m_storage(std::make_unique<TRegistryStorage>())
{
    // The storage keeps a plain pointer to its owner. That holds because the owner also owns the
    // storage and the two end together.
    m_storage->SetInstance(this);
}

TRegStoringPersistent::~TRegStoringPersistent() = default;

// Nothing escapes from here. An exception not derived from std::exception still gives false but
// leaves the message empty, so callers should test the result and not the message.
bool TRegStoringPersistent::Load()
{
    m_loadSucceeded = true;
    m_lastErrorMessage.clear();
    try {
        m_storage->Load();
    } catch (const std::exception &e) {
        m_loadSucceeded = false;
        m_lastErrorMessage = QString::fromUtf8(e.what());
    } catch (...) {
        m_loadSucceeded = false;
    }
    return m_loadSucceeded;
}

// Leaves the result of the last Load as it was; only the message is shared by both calls.
bool TRegStoringPersistent::Save()
{
    m_lastErrorMessage.clear();
    try {
        m_storage->Save();
        return true;
    } catch (const std::exception &e) {
        m_lastErrorMessage = QString::fromUtf8(e.what());
    } catch (...) {
    }
    return false;
}

bool TCustomStoringComponent::Load()
{
    m_lastError.clear();
    return true;
}

bool TCustomStoringComponent::Save()
{
    m_lastError.clear();
    return true;
}

// Calls the virtual Load, so the flag covers a descendant's whole load. It is reset on both ways
// out, or one exception would leave the component marked as loading.
bool TCustomStoringComponent::LoadFlagged()
{
    m_loadInProgress = true;
    bool result;
    try {
        result = Load();
    } catch (...) {
        m_loadInProgress = false;
        throw;
    }
    m_loadInProgress = false;
    return result;
}

TRegStoringComponent::TRegStoringComponent(TComponent *owner)
    : TCustomStoringComponent(owner), m_storage(std::make_unique<TRegistryStorage>())
{
    m_storage->SetInstance(this);
}

TRegStoringComponent::~TRegStoringComponent() = default;

void TRegStoringComponent::Assign(const TPersistent *source)
{
    // Another object of this class, or a descendant, passes on only where it is stored. The
    // storage's instance stays this component, so a later Load fills this one and not the source.
    if (auto *other = dynamic_cast<const TRegStoringComponent *>(source)) {
        SetKeyPath(other->GetKeyPath());
        SetRootKey(other->GetRootKey());
        return;
    }
    TCustomStoringComponent::Assign(source);
}

bool TRegStoringComponent::Load()
{
    // The base call clears the message of the previous failure; its result is constant and not
    // needed.
    TCustomStoringComponent::Load();
    try {
        m_storage->Load();
    } catch (const Exception &e) {
        SetLastError(e.Message());
        return false;
    }
    return true;
}

bool TRegStoringComponent::Save()
{
    // As in Load, an old message has to go first, so that after a success LastError is empty.
    TCustomStoringComponent::Save();
    try {
        m_storage->Save();
    } catch (const Exception &e) {
        SetLastError(e.Message());
        return false;
    }
    return true;
}
