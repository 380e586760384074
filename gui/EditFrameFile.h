#pragma once

// Writing script files for the SQL editor frame. Both forms are written
// beside the target under temporary names and put into place only when
// everything is written, so a failed save leaves the previous file as it was.

#include "gui/CompressedFileStream.h"

#include <QString>
#include <QStringList>

#include <functional>

// A script file that cannot be written or put into place.
KV_DECLARE_EXCEPTION(EScriptFileError, Exception)

// Called before each line a save writes (0-based); an exception it throws
// fails the save as a write error does. Empty unless a caller installs one.
extern std::function<void(int line)> ScriptSaveLineHook;

// A plain script: `lines` with their own line breaks, as UTF-16LE behind
// FF FE when `writeBOM`, for charsets 0 and 28; other charsets get the text
// converted from that UTF-16 (UTF-8 with EF BB BF when `writeBOM`; the
// others never carry a mark). Raises on failure.
void WritePlainScript(const QString &fileName, const QStringList &lines, int charset, bool writeBOM);

// A compressed script set: FF FE and the UTF-16 text for charsets 0 and 28,
// else the text converted by the writer; each of `lines` followed by CR LF,
// one write per line. Every volume is written under a temporary name and
// renamed into place at the end; volumes of an older, longer set beyond
// the new last one are removed. Raises on failure, after removing what
// it wrote.
void WriteCompressedScript(const QString &fileName, const QStringList &lines, int charset,
                           TCompressionLevel level, qint64 volumeLimit);

// The save dialog's file name after the user picked another file type:
// `text` cut before the first "." of its file-name part, followed by the
// pattern of filter `filterIndex` of `filter` ("Name|*.ext|...") from its
// second character on, unless that is ".*". An empty text, or an index
// that names no filter, is left as it is.
QString SaveTypeChangeName(const QString &text, const QString &filter, int filterIndex);
