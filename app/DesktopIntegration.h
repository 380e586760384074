#pragma once

// The program's place on the desktop: the project file type registered
// with the freedesktop MIME database and a desktop entry that opens such
// files, and the check whether the program file changed since the tool
// bars were last laid out.

#include <QString>

// The MIME type of project files.
inline constexpr char kProjectMimeType[] = "application/x-mskelvane-project";

// One argument of a desktop entry's Exec key: in double quotes, with `"`,
// "`", `$` and `\` escaped by a backslash and `%` written as `%%`. The
// result is what the key's value means; DesktopEntryValue escapes it for
// the file.
QString DesktopExecArgument(const QString &argument);
// A string value as a desktop entry file holds it: `\` as `\\`, line
// breaks, tabs and carriage returns as `\n`, `\t`, `\r`.
QString DesktopEntryValue(const QString &value);

// Registers the project file type for the program: a shared-mime-info
// package that maps "*.<extension>" to kProjectMimeType with the comment
// `description`, and the desktop entry "kelvane.desktop" that starts
// `programPath` with the file (`%f`), both under $XDG_DATA_HOME; then the
// desktop's MIME and desktop databases are updated when their tools exist
// (started without a shell, not waited for). Nothing is written unless
// `force` or the MIME database does not know the extension yet; a mapping
// of the extension by another program is never overwritten; the MIME
// type stands for `progId` and the desktop names icons instead of numbering
// them (`iconIndex`). Errors are swallowed. True when the files
// were written.
bool RegisterProjectFileType(const QString &programPath, const QString &progId, const QString &description,
                             bool force, int iconIndex, const QString &extension);

// The program file's modification time in seconds since 1970, -1 when it
// cannot be read.
qint64 ProgramFileAge(const QString &programPath);

// Whether the program file changed since the last call: its age is
// compared with the DWORD `valueName` of `key` (HKEY_CURRENT_USER) and
// written there when it differs. A key that does not exist yet answers
// true and writes nothing; an unreadable program file answers false.
// Without `programPath` the running program's file.
bool ExeChangedSince(const QString &key, const QString &valueName, const QString &programPath = QString());
