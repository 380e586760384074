#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Code-page conversion of the program: Windows code page numbers mapped onto
// glibc iconv. The character-set layer asks here whether a code page exists,
// converts bytes of a code page to UTF-16 and back, and steps over the
// characters of multi-byte text.
namespace kv
{

// Conversion flag: invalid input is an error instead of becoming U+FFFD.
constexpr unsigned MB_ERR_INVALID_CHARS = 0x8;

// Error codes of the conversion functions.
enum : int {
    ERROR_SUCCESS = 0,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_INVALID_FLAGS = 1004,
    ERROR_NO_UNICODE_TRANSLATION = 1113,
};

// The system's ANSI code page. Taken, in this order, from SetACP, from the
// KV_ANSI_CODEPAGE environment variable, and from the language of the
// locale (LC_ALL, LC_CTYPE, LANG) as Windows would choose it for that
// language; 1252 when nothing tells.
unsigned GetACP();
// Overrides the ANSI code page (settings, tests); 0 goes back to the above.
void SetACP(unsigned codePage);

// True when the code page is one the conversion functions can use.
bool IsValidCodePage(unsigned codePage);
// The iconv name used for a code page, or nullptr when there is none.
const char *IconvCharsetName(unsigned codePage);
// True when a code page has one byte per character.
bool IsSingleByteCodePage(unsigned codePage);
// True for the Windows code pages (874, 1250 to 1258) that decode each byte
// of 0x80..0x9F they leave unassigned to the control character of the same
// number, and encode that character back to it. glibc leaves such bytes
// undefined; the conversion functions here follow Windows.
bool MapsUnassignedToC1(unsigned codePage);

// Result of DecodeCodePage.
struct TCodePageDecodeResult {
    qint64 Consumed = 0;     // source bytes converted
    qint64 Produced = 0;     // UTF-16 units written
    bool Incomplete = false; // stopped before a character cut off by the end of the source
    int Error = ERROR_SUCCESS;
    qint64 ErrorOffset = -1; // offset of the byte that failed, strict mode only
};

// Converts whole characters from `source` into `target` while they fit in
// `targetCapacity` UTF-16 units; a character outside the BMP is written as
// its surrogate pair or not at all. Without `strict` an invalid byte becomes
// U+FFFD and conversion goes on behind it; with `strict` conversion stops at
// it with ERROR_NO_UNICODE_TRANSLATION. A character cut off by the end of
// the source is left unconverted (Incomplete) unless `final` is set, when it
// becomes one U+FFFD (or, strict, the same error).
TCodePageDecodeResult DecodeCodePage(unsigned codePage, bool strict, const char *source, qint64 length,
                                     char16_t *target, qint64 targetCapacity, bool final);

// The conversion of bytes to UTF-16 in the form of the Windows call: with a
// null target or a zero capacity it returns the length needed. Returns 0 on
// failure and stores the error code in `error` when given. A length of -1
// takes the source up to and including its terminating zero.
int MultiByteToWideChar(unsigned codePage, unsigned flags, const char *source, int length, char16_t *target,
                        int targetCapacity, int *error = nullptr);

// Converts UTF-16 text to the code page; a character the code page lacks
// becomes `replacement`, once per character (a surrogate pair is one).
QByteArray WideCharToMultiByte(unsigned codePage, QStringView text, char replacement = '?');

// Fills `table` with the character of every single byte in the iconv
// character set `iconvName` (0 where the byte is undefined or not a whole
// character); false when glibc lacks the set.
bool BuildByteTable(const char *iconvName, char16_t table[256]);

// The start of the character after the one at `p` in text of the code page
// (at most `end`); for an invalid byte, the byte after it.
const char *CharNextExA(unsigned codePage, const char *p, const char *end);

} // namespace kv
