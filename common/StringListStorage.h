#pragma once

// Small persistent lists of texts: numbered keys of an INI section,
// most-recently-used lists in the key store, the product's stored list
// (recent projects, project comment lines), and the import of a registry
// export text into the key store.

#include <QString>
#include <QStringList>

class QIODevice;
class TBaseUtilityConsts;

namespace kv
{
class TCustomIniFile;
}

// --- INI lists ---------------------------------------------------------------------

// Reads a list kept as numbered keys: `pattern` holds "%d"; the count key is
// the pattern with its first "%d" removed and "Count" appended ("Item_%d"
// gives "Item_Count"), item i is under the pattern with i for "%d". Missing
// item keys are skipped. Does nothing for an empty file name, section or
// pattern, or a pattern without "%d"; raises when the count key is missing.
void LoadListFromIni(const QString &fileName, const QString &section, QStringList &list,
                     const QString &pattern);

// The same on an INI object that the caller holds.
void LoadListFromIni(const kv::TCustomIniFile &ini, const QString &section, QStringList &list,
                     const QString &pattern);

// Writes the count key and one key per item. Keys of a longer earlier list
// stay in the file.
void SaveListToIni(const QString &fileName, const QString &section, const QStringList &list,
                   const QString &pattern);
// Writes the list into an INI object without writing the file: the section
// is erased first, so no key of a longer earlier list is left.
void SaveListToIni(kv::TCustomIniFile &ini, const QString &section, const QStringList &list,
                   const QString &pattern);

// --- Most-recently-used lists in the key store -----------------------------------------

// The value name of item `index`: the format with the index for "%d", or
// for an empty format one letter per item ("A", "B", ... "Z") and "Z" with
// the index after that ("Z26", "Z27", ...), so that no two names are the
// same without regard to case and the names sort in item order.
QString MRUValueName(const QString &nameFormat, int index);

// Reads the list under `key` of the current user's root: every value, in the
// order of the value names, numbered names by their number ("Item2" before
// "Item10"). A missing key gives an empty list.
void LoadMRUListFromRegistry(QStringList &list, const QString &key);

// Moves `item` (when not empty) to the front of the list or inserts it
// there, cuts the list to `maximum` items (0 or less: no limit), and writes
// the whole list afresh under `key`, one value per item.
void AddToMRUList(QStringList &list, const QString &item, const QString &key, const QString &nameFormat,
                  int maximum);

// --- The product's stored list ------------------------------------------------------------

// Reads the list that the product constants describe from the key store;
// false when the constants describe none. The list is cleared first.
bool LoadStoredListFromRegistry(const TBaseUtilityConsts *consts, QStringList &list);
void SaveStoredListToRegistry(const TBaseUtilityConsts *consts, const QStringList &list);

// Reads the list from its section of an existing INI file; true when the
// section existed.
bool LoadStoredListFromIni(const TBaseUtilityConsts *consts, const QString &fileName, QStringList &list);
// Rewrites the list's section of an existing INI file.
void SaveStoredListToIni(const TBaseUtilityConsts *consts, const QString &fileName, const QStringList &list);
// The same two on an INI object that the caller holds; the save erases the
// section and writes the list without writing the file.
bool LoadStoredListFromIni(const TBaseUtilityConsts *consts, const kv::TCustomIniFile &ini,
                           QStringList &list);
void SaveStoredListToIni(const TBaseUtilityConsts *consts, kv::TCustomIniFile &ini, const QStringList &list);

// --- Registry import ------------------------------------------------------------------------

// Imports a registry export text ("Windows Registry Editor" or "REGEDIT4")
// into the key store: key lines, and string, DWORD and HEX(2) values. A text
// starting with FF FE is UTF-16; any other is read as UTF-8, or as
// Windows-1252 when it is not valid UTF-8. Raises for a DWORD that is not
// hexadecimal and for failed writes.
void ImportRegFile(QIODevice *stream);
