#pragma once

#include "platform/Exception.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class TBaseUtilityConsts;

KV_DECLARE_EXCEPTION(EFormatError, Exception)
KV_DECLARE_EXCEPTION(ERangeError, Exception)

// --- Localization of lower-layer texts -------------------------------------

// The translator the application installs at start-up: fills `result` with
// the text for `key`, `defaultText` when it has none. One process-wide slot,
// empty at start; it is set on the main thread and read from any thread.
using TLocalizeCallback = void (*)(const QString &key, const QString &defaultText, QString &result);

// Installs the translator; nullptr switches translation off again.
void SetLocalizeCallback(TLocalizeCallback callback);

// The installed translator's text for `key`, or `defaultText`.
QString GetLocalizedString(const QString &key, const QString &defaultText);

// GetLocalizedString, then formatted with `args` (see FormatText).
QString FormatLocalizedString(const QString &key, const QString &defaultText, const QVariantList &args);

// Formats `format` with the Delphi-style conversions the program's texts use:
// %s, %d, %u, %x, %f, %e, %g, %n and %%, each with an optional argument index
// ("%1:s"), left alignment ("-"), width and precision ("*" takes them from the
// arguments). Numbers are written without the user's locale. A conversion
// without a matching argument raises EFormatError.
QString FormatText(const QString &format, const QVariantList &args);

// --- Folders ----------------------------------------------------------------

// Folder ids understood by GetSpecialFolderPath (the values of the original
// platform, so stored ids keep their meaning).
constexpr int CSIDL_PERSONAL = 5;        // the user's documents
constexpr int CSIDL_APPDATA = 26;        // per-user settings
constexpr int CSIDL_LOCAL_APPDATA = 28;  // per-user data
constexpr int CSIDL_COMMON_APPDATA = 35; // data of the product shared by its users

// The folder of the program file, with a trailing "/"; the current folder
// when the program's folder is unknown.
QString GetProgramFolder();
QString GetAppFolder();

// The folder for a folder id, created when missing; empty for an unknown id
// or when it cannot be created. The folders come from the XDG locations
// (documents, config home, data home).
QString GetSpecialFolderPath(int folderId);

// The folder of application data shared by the product's users.
QString GetCommonAppDataFolder();

// The common application-data folder, then "Quen", then the product's folder
// name, each with a trailing "/". For a product of the manager family with
// `withoutVersion`, the version number after the last blank of the folder
// name is left out.
QString GetAppDataFolder(const TBaseUtilityConsts *consts, bool withoutVersion);

// The user's documents folder without a trailing "/", determined once;
// empty when the platform names none.
QString MyDocumentsFolder();

// --- Small helpers ----------------------------------------------------------

// Cleans a text for use as a file name: each of the characters " * / : < > ?
// [ \ ] | is dropped at the start and otherwise becomes one blank, and runs of
// them (with a blank before) collapse to that one blank. Everything else is
// kept as it is.
QString SanitizeFileName(const QString &text);

// Replaces each of those characters by "_".
QString ReplaceInvalidChars(const QString &text);

// The number of bytes between two progress reports when reading `size`
// bytes: 0 for 0, the size itself below 10, else the size divided by the
// integer part of its decimal logarithm. Raises ERangeError when the result
// does not fit in 32 bits.
quint32 ProgressStep(qint64 size);

// Whether the program runs in a remote session (an SSH login).
bool IsRemoteSession();

// Reconnects a database object: disconnects it first when asked, then
// connects it; errors pass on to the caller.
template <class TDatabase> void ReconnectDatabase(TDatabase *database, bool disconnectFirst)
{
    if (disconnectFirst)
        database->Disconnect();
    database->Connect();
}

template <class TDatabase> void DisconnectDatabase(TDatabase *database)
{
    database->Disconnect();
}

// The index of the first command-line argument equal to `text` (exact,
// case-sensitive), or -1. Index 0 is the program itself, so the first
// argument after it has the index 1. The first form reads the arguments of
// the running application.
int FindParamIndex(const QString &text);
int FindParamIndex(const QString &text, const QStringList &arguments);

// The short form of an existing path; Linux has no separate short names, so
// this is the path itself, or empty when nothing exists there.
QString GetShortPath(const QString &path);

// The file name of `path` without its folder and without its last extension
// (everything from the last "." of the name on).
QString ExtractFileBaseName(const QString &path);

// Whether `c` belongs to a word: a letter or digit, or one of @ # $ % _,
// and "." when `allowDot` is set.
bool IsWordChar(QChar c, bool allowDot);

// The 0-based position of the first occurrence of `sub` in `text` (exact
// comparison); -1 when it is absent or either text is empty.
qsizetype WidePos(const QString &sub, const QString &text);
