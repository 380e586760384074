/*
 * Keeps string lists in INI sections and in the key store, and imports registry export text into
 * that store. The plain INI functions pair a count key with numbered keys; the stored-list
 * functions take section, key and format from the constants' IListStorage and use no count. Their
 * file-name overloads open a TMemIniFile and pass it to the overload on an object. In the key
 * store, a stored list is either one comma text value or goes through the MRU functions.
 * ImportRegFile decodes and joins lines, then feeds them in order to a TRegImporter, which
 * remembers the open key between them.
 */
#include "common/StringListStorage.h"

#include "common/AppConsts.h"
#include "common/StoringClasses.h"
#include "platform/IniFile.h"
#include "platform/KeyStore.h"

#include <QFileInfo>
#include <QIODevice>
#include <algorithm>

// --- INI lists ---------------------------------------------------------------------

namespace
{

// Only the first "%d" is replaced, and other percent signs stay as text: "50%_%d" with 3 gives
// "50%_3". A pattern without "%d" comes back unchanged.
QString FormatIndex(const QString &pattern, int index)
{
    QString result = pattern;
    const qsizetype at = result.indexOf(QLatin1String("%d"));
    if (at >= 0)
        result.replace(at, 2, QString::number(index));
    return result;
}

// Call it only with a pattern that passed UsablePattern, because the position of "%d" is used here
// without a check.
QString CountKey(const QString &pattern)
{
    QString key = pattern;
    key.remove(key.indexOf(QLatin1String("%d")), 2);
    return key + QStringLiteral("Count");
}

bool UsablePattern(const QString &fileName, const QString &section, const QString &pattern)
{
    return !fileName.isEmpty() && !section.isEmpty() && pattern.contains(QLatin1String("%d"));
}

} // namespace

void LoadListFromIni(const QString &fileName, const QString &section, QStringList &list,
                     const QString &pattern)
{
    if (!UsablePattern(fileName, section, pattern))
        return;
    kv::TMemIniFile ini(fileName);
    LoadListFromIni(ini, section, list, pattern);
}

void LoadListFromIni(const kv::TCustomIniFile &ini, const QString &section, QStringList &list,
                     const QString &pattern)
{
    // There is no file name to test on this path, so a dash fills that argument and only section
    // and pattern decide.
    if (!UsablePattern(QStringLiteral("-"), section, pattern))
        return;
    const QString countKey = CountKey(pattern);
    // Checked before the list is cleared, so the caller's list keeps its content when this raises.
    if (!ini.ValueExists(section, countKey))
        throw Exception(QStringLiteral("QuenCommonFunx.LoadListFromIni: Invalid format"));
    const int count = ini.ReadInteger(section, countKey, 0);
    list.clear();
    const QStringList keys = ini.ReadSection(section);
    // The count key is one of the section's keys too, so an intact list of 3 items has at least 4
    // keys and takes this direct walk. A count of 0 or below reads nothing and leaves the list
    // empty.
    if (count <= keys.size()) {
        for (int i = 0; i < count; ++i) {
            const QString key = FormatIndex(pattern, i);
            if (ini.ValueExists(section, key))
                list << ini.ReadString(section, key, QString());
        }
        return;
    }
    // A count far beyond the keys the section holds (a damaged file): the
    // item keys present, in index order, without walking every index.
    const qsizetype at = pattern.indexOf(QLatin1String("%d"));
    const QString prefix = pattern.left(at);
    const QString suffix = pattern.mid(at + 2);
    QList<int> indexes;
    for (const QString &key : keys) {
        // The size test makes sure that at least one character lies between prefix and suffix, and
        // that the two do not overlap within a short key.
        if (key.size() <= prefix.size() + suffix.size() || !key.startsWith(prefix, Qt::CaseInsensitive) ||
            !key.endsWith(suffix, Qt::CaseInsensitive))
            continue;
        const QString digits = key.mid(prefix.size(), key.size() - prefix.size() - suffix.size());
        bool ok = false;
        const int index = digits.toInt(&ok);
        // With "Item_%d" and a count of 1000, "Item_7" gives index 7. "Item_07" is turned down
        // because 7 formats back as "7", which is not a key FormatIndex would produce, and
        // "Item_Count" fails as a number.
        if (ok && index >= 0 && index < count && QString::number(index) == digits && !indexes.contains(index))
            indexes << index;
    }
    std::sort(indexes.begin(), indexes.end());
    for (int index : indexes)
        list << ini.ReadString(section, FormatIndex(pattern, index), QString());
}

void SaveListToIni(const QString &fileName, const QString &section, const QStringList &list,
                   const QString &pattern)
{
    if (!UsablePattern(fileName, section, pattern))
        return;
    kv::TMemIniFile ini(fileName);
    // Item keys beyond the new size are not erased here; the new count is what keeps
    // LoadListFromIni from reading them.
    ini.WriteInteger(section, CountKey(pattern), int(list.size()));
    for (int i = 0; i < list.size(); ++i)
        ini.WriteString(section, FormatIndex(pattern, i), list[i]);
    ini.UpdateFile();
}

void SaveListToIni(kv::TCustomIniFile &ini, const QString &section, const QStringList &list,
                   const QString &pattern)
{
    if (!UsablePattern(QStringLiteral("-"), section, pattern))
        return;
    // This removes every key of the section, so unrelated settings must not share it with the
    // list.
    ini.EraseSection(section);
    ini.WriteInteger(section, CountKey(pattern), int(list.size()));
    for (int i = 0; i < list.size(); ++i)
        ini.WriteString(section, FormatIndex(pattern, i), list[i]);
}

// --- Most-recently-used lists ----------------------------------------------------------

QString MRUValueName(const QString &nameFormat, int index)
{
    if (nameFormat.isEmpty()) {
        // Value names ignore case, so the letters stop at Z; the items after
        // it are numbered, which sorts them after Z and in number order.
        if (index >= 0 && index < 26)
            return QString(QChar(char16_t(u'A' + index)));
        return QStringLiteral("Z%1").arg(index);
    }
    return FormatIndex(nameFormat, index);
}

namespace
{

// Splits a value name into its text and its trailing number (-1 for none).
std::pair<QString, qint64> SplitNumbered(const QString &name)
{
    qsizetype end = name.size();
    qsizetype start = end;
    // QChar::isDigit also accepts digits of other scripts; the limit of 128 leaves only 0 to 9.
    while (start > 0 && name[start - 1].isDigit() && name[start - 1].unicode() < 128)
        --start;
    // Any 18 digits fit in a qint64, while 19 may not, so a longer run counts as no number.
    // "Item10" splits into "Item" and 10.
    if (start == end || end - start > 18)
        return {name, -1};
    return {name.left(start), name.mid(start).toLongLong()};
}

// Value names in item order: names that differ only in their trailing
// number by that number, all others as texts.
bool ValueNameLess(const QString &a, const QString &b)
{
    const auto [textA, numberA] = SplitNumbered(a);
    const auto [textB, numberB] = SplitNumbered(b);
    // "Item2" and "Item10" share the text "Item" and compare as 2 and 10. "Item1" and "Item01" tie
    // on text and number and fall through to the plain comparison below, as does a pair in which
    // either name has no number.
    if (numberA >= 0 && numberB >= 0) {
        const int c = textA.compare(textB, Qt::CaseInsensitive);
        if (c != 0)
            return c < 0;
        if (numberA != numberB)
            return numberA < numberB;
    }
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

void LoadMRUListFromRegistry(QStringList &list, const QString &key)
{
    list.clear();
    kv::TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.KeyExists(key) || !reg.OpenKeyReadOnly(key))
        return;
    QStringList names = reg.GetValueNames();
    // The position of an item is stored only in its value name, so sorting the names restores the
    // order in which AddToMRUList wrote them.
    std::stable_sort(names.begin(), names.end(), ValueNameLess);
    for (const QString &name : names)
        if (reg.GetDataType(name) == kv::rdString || reg.GetDataType(name) == kv::rdExpandString)
            list << reg.ReadString(name);
}

void AddToMRUList(QStringList &list, const QString &item, const QString &key, const QString &nameFormat,
                  int maximum)
{
    if (!item.isEmpty()) {
        // The search is case-sensitive: "a.txt" and "A.txt" count as two items. A found item is
        // moved, not inserted again, so using it twice adds no duplicate.
        const qsizetype at = list.indexOf(item);
        if (at >= 0)
            list.move(at, 0);
        else
            list.insert(0, item);
    }
    // New items enter at the front, so cutting from the end drops those used longest ago.
    while (maximum > 0 && list.size() > maximum)
        list.removeLast();

    kv::TRegistry reg(HKEY_CURRENT_USER);
    // LoadMRUListFromRegistry reads every string value under the key and knows no count, so values
    // left from a longer list would come back as items if the key were not deleted first.
    if (reg.KeyExists(key))
        reg.DeleteKey(key);
    if (!reg.OpenKey(key, true))
        return;
    for (int i = 0; i < list.size(); ++i)
        reg.WriteString(MRUValueName(nameFormat, i), list[i]);
    reg.CloseKey();
}

// --- The product's stored list ------------------------------------------------------------

namespace
{
QString StoredListKey(const TBaseUtilityConsts *consts, const IListStorage *storage)
{
    return consts->GetRegistryKey() + QLatin1Char('\\') + storage->GetListSubKey();
}
} // namespace

bool LoadStoredListFromRegistry(const TBaseUtilityConsts *consts, QStringList &list)
{
    const IListStorage *storage = consts ? consts->GetListStorage() : nullptr;
    if (!storage)
        return false;
    list.clear();
    const QString key = StoredListKey(consts, storage);
    // With several values, the value name serves as the name format for the items; with a single
    // value it is the name itself.
    if (!storage->IsListSingleValue()) {
        LoadMRUListFromRegistry(list, key);
        return true;
    }
    kv::TRegistry reg(HKEY_CURRENT_USER);
    if (reg.KeyExists(key) && reg.OpenKeyReadOnly(key) && reg.ValueExists(storage->GetListValueName()))
        list = CommaTextToList(reg.ReadString(storage->GetListValueName()));
    // True says only that the constants describe a list: a missing key or value also ends here,
    // with an empty list.
    return true;
}

void SaveStoredListToRegistry(const TBaseUtilityConsts *consts, const QStringList &list)
{
    const IListStorage *storage = consts ? consts->GetListStorage() : nullptr;
    if (!storage)
        return;
    const QString key = StoredListKey(consts, storage);
    if (!storage->IsListSingleValue()) {
        // AddToMRUList acts as a plain writer here: the empty item inserts nothing and a maximum
        // of 0 cuts nothing. It takes a list it may change, hence the copy.
        QStringList copy = list;
        AddToMRUList(copy, QString(), key, storage->GetListValueName(), 0);
        return;
    }
    kv::TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenKey(key, true))
        return;
    reg.WriteString(storage->GetListValueName(), ListToCommaText(list));
    reg.CloseKey();
}

bool LoadStoredListFromIni(const TBaseUtilityConsts *consts, const QString &fileName, QStringList &list)
{
    const IListStorage *storage = consts ? consts->GetListStorage() : nullptr;
    // Returning here leaves the caller's list as it was, whereas a missing section, found by the
    // overload below, returns false with the list emptied.
    if (!storage || !QFileInfo::exists(fileName))
        return false;
    kv::TMemIniFile ini(fileName);
    return LoadStoredListFromIni(consts, ini, list);
}

bool LoadStoredListFromIni(const TBaseUtilityConsts *consts, const kv::TCustomIniFile &ini, QStringList &list)
{
    const IListStorage *storage = consts ? consts->GetListStorage() : nullptr;
    if (!storage)
        return false;
    list.clear();
    const QString section = storage->GetListIniSection();
    if (!ini.SectionExists(section))
        return false;
    const QStringList keys = ini.ReadSection(section);
    // With no count key, the number of keys bounds the walk. The bound is inclusive so that
    // numbering from 1 works as well: for "Item1" and "Item2", i runs 0, 1, 2, and the absent
    // "Item0" is skipped.
    for (int i = 0; i <= keys.size(); ++i) {
        const QString key = FormatIndex(storage->GetListIniKeyFormat(), i);
        if (keys.contains(key, Qt::CaseInsensitive))
            list << ini.ReadString(section, key, QString());
    }
    return true;
}

void SaveStoredListToIni(const TBaseUtilityConsts *consts, const QString &fileName, const QStringList &list)
{
    const IListStorage *storage = consts ? consts->GetListStorage() : nullptr;
    // A save does not create the file; it only rewrites one that exists.
    if (!storage || !QFileInfo::exists(fileName))
        return;
    kv::TMemIniFile ini(fileName);
    SaveStoredListToIni(consts, ini, list);
    // The overload changes just the object in memory, so without this call the file would keep its
    // old list.
    ini.UpdateFile();
}

void SaveStoredListToIni(const TBaseUtilityConsts *consts, kv::TCustomIniFile &ini, const QStringList &list)
{
    const IListStorage *storage = consts ? consts->GetListStorage() : nullptr;
    if (!storage)
        return;
    const QString section = storage->GetListIniSection();
    ini.EraseSection(section);
    for (int i = 0; i < list.size(); ++i)
        ini.WriteString(section, FormatIndex(storage->GetListIniKeyFormat(), i), list[i]);
}

// --- Registry import ------------------------------------------------------------------------

namespace
{

// A quoted text of a .reg line from `pos`: leading blanks and control
// characters are skipped; without an opening quote the rest of the line is
// the text. Inside quotes \" and "" stand for a quote and \\ for a backslash.
QString ParseQuoted(const QString &line, qsizetype &pos)
{
    while (pos < line.size() && line[pos].unicode() <= 32)
        ++pos;
    // Moving `pos` to the end leaves no "=" for ValueLine to find, which is how unquoted lines
    // such as the "REGEDIT4" heading get dropped.
    if (pos >= line.size() || line[pos] != QLatin1Char('"')) {
        QString rest = line.mid(pos);
        pos = line.size();
        return rest;
    }
    ++pos;
    QString text;
    while (pos < line.size()) {
        const QChar c = line[pos];
        // Tested before the closing quote, so an escaped quote does not end the text. A backslash
        // before any other character is kept, so both C:\\x and C:\x give C:\x.
        if (c == QLatin1Char('\\') && pos + 1 < line.size() &&
            (line[pos + 1] == QLatin1Char('"') || line[pos + 1] == QLatin1Char('\\'))) {
            text += line[pos + 1];
            pos += 2;
        } else if (c == QLatin1Char('"')) {
            if (pos + 1 < line.size() && line[pos + 1] == QLatin1Char('"')) {
                text += QLatin1Char('"');
                pos += 2;
            } else {
                // Leaves `pos` just behind the closing quote, where ValueLine expects the "=".
                ++pos;
                break;
            }
        } else {
            text += c;
            ++pos;
        }
    }
    return text;
}

// Turns the byte list of a hex(2) value into text without its closing zeros. Wide,
// "25,00,41,00,00,00" becomes "250041000000", loses "0000" and decodes to "%A"; narrow, "25,41,00"
// loses "00" and gives the same text.
QString DecodeHex2(QString data, bool wide)
{
    data.remove(QLatin1Char(','));
    data = data.toLower();
    data.remove(QLatin1Char(' '));
    data.remove(QLatin1Char('\t'));
    if (wide) {
        // Zeros go one whole UTF-16 unit at a time; cutting single bytes would also take the zero
        // high byte of a last letter such as "4100".
        while (data.endsWith(QLatin1String("0000")))
            data.chop(4);
    } else {
        while (data.endsWith(QLatin1String("00")))
            data.chop(2);
    }
    const QByteArray bytes = QByteArray::fromHex(data.toLatin1());
    if (wide)
        return kv::DecodeUtf16LE(bytes);
    return kv::DecodeUtf8OrWindows1252(bytes);
}

// Applies the lines of one export text to the key store. Lines must arrive in file order, already
// joined, because a value line goes to the key that the latest successful key line opened. Call
// Finish after the last one.
class TRegImporter
{
public:
    explicit TRegImporter(bool wide) : m_wide(wide) {}

    void Line(const QString &raw)
    {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            return;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            KeyLine(line.mid(1, line.size() - 2).trimmed());
            return;
        }
        ValueLine(line);
    }

    void Finish()
    {
        if (m_open)
            m_reg.CloseKey();
        else
            m_reg.Flush();
    }

private:
    // Opens, and creates if needed, the key named between the brackets. A path without a leading
    // HKEY_ name is opened under the root in use at that moment.
    void KeyLine(const QString &inner)
    {
        QString path = inner;
        if (inner.startsWith(QLatin1String("HKEY_"), Qt::CaseInsensitive)) {
            const qsizetype slash = inner.indexOf(QLatin1Char('\\'));
            const QString rootName = slash < 0 ? inner : inner.left(slash);
            HKEY root;
            // The open key belongs to the old root, so m_open is reset; until a key opens under
            // the new root, value lines are dropped instead of landing in the wrong place.
            if (kv::RootKeyFromName(rootName, &root) && root != m_reg.RootKey()) {
                m_reg.Flush();
                m_reg.SetRootKey(root);
                m_open = false;
            }
            // The path keeps its leading backslash: "HKEY_CURRENT_USER\Software\X" gives
            // "\Software\X". A line naming just the root gives an empty path and opens nothing.
            path = slash < 0 ? QString() : inner.mid(slash);
        }
        if (path.isEmpty())
            return;
        // A key that cannot be opened leaves the previous one current.
        if (m_reg.OpenKey(path, true))
            m_open = true;
    }

    // Splits a line into name, type and data and writes the value. It is ignored without an open
    // key, without "=" directly after the quoted name, or with a type other than the three handled
    // here.
    void ValueLine(const QString &line)
    {
        qsizetype pos = 0;
        const QString name = ParseQuoted(line, pos);
        if (pos >= line.size() || line[pos] != QLatin1Char('=') || !m_open)
            return;
        ++pos;
        qsizetype valueStart = pos;
        while (valueStart < line.size() && line[valueStart].unicode() <= 32)
            ++valueStart;
        if (valueStart < line.size() && line[valueStart] == QLatin1Char('"')) {
            // `pos` still stands before any blanks; ParseQuoted skips them itself.
            m_reg.WriteString(name, ParseQuoted(line, pos));
            return;
        }
        const QString value = line.mid(pos);
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return;
        const QString type = value.left(colon).trimmed();
        const QString data = value.mid(colon + 1).trimmed();
        if (type.compare(QLatin1String("dword"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            // Read as unsigned so that all 32 bits are accepted: "0000000a" gives 10, and
            // "ffffffff" is stored as the int -1. More than 32 bits fails and raises.
            const quint32 number = data.toUInt(&ok, 16);
            if (!ok || data.isEmpty())
                throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(data));
            m_reg.WriteInteger(name, int(number));
        } else if (type.compare(QLatin1String("hex(2)"), Qt::CaseInsensitive) == 0) {
            m_reg.WriteString(name, DecodeHex2(data, m_wide));
        }
    }

    kv::TRegistry m_reg{HKEY_CURRENT_USER};
    // True for a UTF-16 text; hex(2) bytes are then UTF-16 units too, otherwise single-byte text.
    bool m_wide;
    // Whether a key under the current root is open to receive values.
    bool m_open = false;
};

} // namespace

void ImportRegFile(QIODevice *stream)
{
    QByteArray bytes = stream->readAll();
    const bool wide = bytes.startsWith("\xFF\xFE");
    QString text;
    if (wide) {
        // The two marker bytes are skipped so that they do not become a first character of the
        // text.
        text = kv::DecodeUtf16LE(QByteArrayView(bytes).sliced(2));
    } else {
        text = kv::DecodeUtf8OrWindows1252(bytes);
    }

    TRegImporter importer(wide);
    QString pending;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &piece : lines) {
        QString joined = pending + piece;
        // Splitting at line feeds leaves a carriage return at the end of each piece; it has to go
        // first, or it would hide a trailing backslash from the test below.
        while (!joined.isEmpty() && joined.back().unicode() < 32)
            joined.chop(1);
        // A trailing backslash continues the line: "hex(2):25,00,\" followed by "  41,00" becomes
        // one line, and DecodeHex2 later removes the blanks in between.
        if (joined.endsWith(QLatin1Char('\\'))) {
            joined.chop(1);
            pending = joined;
            continue;
        }
        pending.clear();
        importer.Line(joined);
    }
    // A text that ends on a continued line still has its last part waiting here.
    if (!pending.isEmpty())
        importer.Line(pending);
    importer.Finish();
}
