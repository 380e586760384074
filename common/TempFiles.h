#pragma once

#include "platform/Exception.h"

#include <QByteArray>
#include <QString>

// A temporary folder or file could not be made.
KV_DECLARE_EXCEPTION(ETempFileError, Exception)

// --- Temporary files ----------------------------------------------------------

// The program's private temporary folder, with a trailing "/": a folder of
// this user alone (mode 0700) below the system's temporary folder, created
// when missing. A folder of that name that is a link, belongs to someone
// else or is open to others is refused with ETempFileError.
QString GetProgramTempFolder();

// Creates a new, empty, unique file ("kvltmp_" followed by a random part and
// ".tmp") in the program's temporary folder and returns its path. The file is
// created exclusively with mode 0600. Raises ETempFileError on failure.
QString CreateProgramTempFile();

// Creates a new, empty, unique file named `prefix`, a random part and
// `extension` in the program's temporary folder, exclusively and with mode
// 0600, and returns its path; empty when no file could be made.
QString CreateTempFile(const QString &prefix, const QString &extension);

// --- Password scramblers --------------------------------------------------------

// The key of the current password form: a running 16-bit key with its start
// value, multiplier and addend (taken modulo 2^16).
struct TScrambleKey {
    quint16 StartKey;
    quint16 Multiplier;
    quint16 Addend;
};

// The key that project files, connection preferences and tunnel options
// share. It is a setting: the application may replace it at start-up, and the
// default is the value stored files were written with.
TScrambleKey ProjectScrambleKey();
void SetProjectScrambleKey(const TScrambleKey &key);
constexpr TScrambleKey DefaultProjectScrambleKey{0x4B56, 0x6D2B, 0x3A91};

// The current form: each byte of the text's UTF-8 form is XORed with the high
// byte of the running key, and the key advances with the scrambled byte. The
// result is upper-case hexadecimal, two digits per byte. This form only keeps
// a password out of plain sight; it is no protection.
QString ScrambleString(const QString &text, quint16 startKey, quint16 multiplier, quint16 addend);
QString ScrambleString(const QString &text, const TScrambleKey &key);

// The reverse. A text that is not hexadecimal yields a meaningless result.
QString DescrambleString(const QString &text, quint16 startKey, quint16 multiplier, quint16 addend);
QString DescrambleString(const QString &text, const TScrambleKey &key);

// The legacy form of old project files: each byte (or character) XORed with
// one fixed byte; applying it twice gives the text back.
constexpr quint8 LegacyScrambleByte = 0xA7;
QByteArray XorScramble(const QByteArray &text);
QString XorScrambleW(const QString &text);
