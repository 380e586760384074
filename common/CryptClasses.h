#pragma once

// The stored-password form and the checksums behind it.
//
// A stored password is the password's UTF-8 bytes, padded with 0x01 to
// whole 8-byte blocks, enciphered block by block with a GOST 28147-89
// style cipher, written as lower-case hexadecimal and prefixed with the
// four hexadecimal digits of the CRC-16 of that text. It hides a password
// from casual reading and detects damage; it is not a safe place for one.
// Passwords the program saves go to the secret store (platform/SecretStore.h);
// this form is kept for the values that are still read and written in it.
//
// The cipher key is a setting: the text value "PasswordCipherKey" under the
// product key's "Security" subkey, 32 characters; without it the key of
// earlier versions is used, so their stored values still read.

#include "platform/Exception.h"

#include <QByteArray>
#include <QString>

// The stored form of a password (empty for an empty one). With whole off
// only the first block is enciphered and the rest of the padded password
// stands in the text as it is: use it only for values that must be read
// by peers that expect that form.
QString EncryptPassword(const QString &text, bool whole);
// The password of a stored form; any text that is not one (damaged, plain,
// four characters or fewer, a checksum in other case) comes back unchanged.
QString DecryptPassword(const QString &text, bool whole);

// A checksum over a stream of bytes; its value is Size() bytes, high first.
class TBasicCheckSum
{
public:
    TBasicCheckSum(int size, QString name);
    virtual ~TBasicCheckSum();

    int Size() const { return m_size; }
    const QString &Name() const { return m_name; }
    // The byte of the value at index (0 is the most significant); fails
    // with ERangeError outside 0..Size()-1.
    virtual quint8 GetByte(int index) const;
    virtual quint8 DoGetByte(int index) const = 0;
    virtual void Reset() = 0;
    virtual void Update(const void *data, int length) = 0;
    // The value as lower-case hexadecimal, high byte first.
    QString AsHex() const;

protected:
    virtual QString ClassName() const { return QStringLiteral("TBasicCheckSum"); }

private:
    int m_size;
    QString m_name;
};

class TBasicCheckSum16Bit : public TBasicCheckSum
{
public:
    using TBasicCheckSum::TBasicCheckSum;
    quint8 DoGetByte(int index) const override;
    void Reset() override { m_value = 0; }
    virtual void SetValue(quint16 value) { m_value = value; }
    quint16 Value() const { return m_value; }

protected:
    QString ClassName() const override { return QStringLiteral("TBasicCheckSum16Bit"); }

private:
    quint16 m_value = 0;
};

// CRC-16/ARC: reflected polynomial 0x8005, initial value 0, no final XOR.
class TCRC16 : public TBasicCheckSum16Bit
{
public:
    TCRC16();
    void Update(const void *data, int length) override;

protected:
    QString ClassName() const override { return QStringLiteral("TCRC16"); }
};

namespace kv
{

// The 32 bytes of the cipher key: the setting, or the default.
QByteArray PasswordCipherKey();
// Where the setting lives: the key below HKEY_CURRENT_USER and the value name.
QString PasswordCipherKeyPath();
QString PasswordCipherKeyValueName();

// The block cipher. Mode 1 (independent blocks) is the one the password
// form uses; modes 2 and 3 are accepted for the context only.
struct TGostContext {
    int mode = 0;
    quint32 key[8] = {};
    quint8 table[4][256] = {};
    quint8 reg[8] = {};
};
// Answers 0, or -1 for a mode other than 1 to 3 (the context stays unusable).
int GostInit(TGostContext &context, int mode, const QByteArray &key32, const QByteArray &sboxSource64);
void GostEncipherBlock(const TGostContext &context, quint8 *block);
void GostDecipherBlock(const TGostContext &context, quint8 *block);

// Enciphers a byte string in place: every 8-byte block (whole) or the first
// only. Whole enciphering needs a length divisible by 8 ("Length must be
// divisible by 8!").
void EncipherBytes(const TGostContext &context, QByteArray &data, bool whole);
void DecipherBytes(const TGostContext &context, QByteArray &data, bool whole);
// Pads with 0x01 to whole blocks, then enciphers; deciphers, then strips
// every trailing 0x01.
QByteArray PadAndEncipher(const TGostContext &context, QByteArray data, bool whole);
QByteArray DecipherAndUnpad(const TGostContext &context, QByteArray data, bool whole);

QString HexEncode(const QByteArray &data);
// False for an odd length or a character that is no hexadecimal digit.
bool HexDecode(const QString &text, QByteArray *data);

} // namespace kv
