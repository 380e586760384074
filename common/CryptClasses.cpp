/*
 * Turns a password into a checked hex string for storage and back. EncryptPassword pads the UTF-8
 * bytes to 8-byte blocks, enciphers all of them or just the first, and puts a 16-bit checksum of
 * the hex digits in front. DecryptPassword takes these steps in reverse and returns its input
 * unchanged when the checksum, the digits or the length do not fit. Both use one key context per
 * thread, rebuilt when the key setting changes, and a value must be read with the same `whole` it
 * was written with.
 */
#include "common/CryptClasses.h"

#include "common/AppConsts.h"
#include "common/QuenCommonFunx.h"
#include "platform/IniFile.h"
#include "platform/KeyStore.h"

#include <QtEndian>

#include <array>
#include <cctype>

#include <utility>

namespace
{

// The key that earlier versions built in; the setting defaults to it.
const char kDefaultCipherKey[] = "Zm7KpX2vNq9RtB4wLc6HdY3sFj8GhT5e";

// Eight substitution rows of sixteen 4-bit entries, two entries a byte,
// high nibble first. Each row is a permutation of 0..15.
const quint8 kSBoxSource[64] = {
    0xC4, 0x62, 0xA5, 0xB9, 0xE8, 0xD7, 0x03, 0xF1, // S0
    0x68, 0x23, 0x9A, 0x5C, 0x1E, 0x47, 0xBD, 0x0F, // S1
    0xB3, 0x58, 0x2F, 0xAD, 0xE1, 0x74, 0xC9, 0x60, // S2
    0xC8, 0x21, 0xD4, 0xF6, 0x70, 0xA5, 0x3E, 0x9B, // S3
    0x7F, 0x5A, 0x81, 0x6D, 0x09, 0x3E, 0xB4, 0x2C, // S4
    0x5D, 0xF6, 0x92, 0xCA, 0xB7, 0x81, 0x43, 0xE0, // S5
    0x8E, 0x25, 0x69, 0x1C, 0xF4, 0xB0, 0xDA, 0x37, // S6
    0x17, 0xED, 0x05, 0x83, 0x4F, 0xA6, 0x9C, 0xB2, // S7
};

// The number of pad bytes is not stored; unpadding strips trailing bytes of this value, so the
// text itself must not end in one.
const quint8 kPad = 0x01;

quint16 Crc16Table(int i)
{
    static const auto table = [] {
        std::array<quint16, 256> t{};
        for (int n = 0; n < 256; ++n) {
            quint16 c = quint16(n);
            // Eight shifts, one per bit of the index: n = 1 becomes 0xA001 after the first and
            // 0xC0C1 after the last.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
            t[n] = c;
        }
        return t;
    }();
    return table[i];
}

QString Crc16Hex(const QByteArray &bytes)
{
    TCRC16 crc;
    crc.Update(bytes.constData(), int(bytes.size()));
    return crc.AsHex();
}

const kv::TGostContext &PasswordContext()
{
    // Built for the key in force; the setting is read on every use, so a
    // changed key takes effect at once.
    thread_local kv::TGostContext context;
    thread_local QByteArray builtFor;
    const QByteArray key = kv::PasswordCipherKey();
    if (key != builtFor) {
        // The result needs no check: the mode is valid, PasswordCipherKey returns 32 bytes or
        // throws, and the table has 64. As `builtFor` starts empty, the first call in a thread
        // gets here too.
        kv::GostInit(context, 1, key,
                     QByteArray(reinterpret_cast<const char *>(kSBoxSource), sizeof kSBoxSource));
        builtFor = key;
    }
    return context;
}

} // namespace

// ---------------------------------------------------------------------------
// Checksums

TBasicCheckSum::TBasicCheckSum(int size, QString name) : m_size(size), m_name(std::move(name)) {}

TBasicCheckSum::~TBasicCheckSum() = default;

quint8 TBasicCheckSum::GetByte(int index) const
{
    if (index < 0 || index >= m_size)
        throw ERangeError(
            FormatLocalizedString(QStringLiteral("sCheckSumByteIndex"),
                                  QStringLiteral("Call to %s.GetByte [property Bytes] with index <> [0..%d]"),
                                  {ClassName(), m_size - 1}));
    return DoGetByte(index);
}

QString TBasicCheckSum::AsHex() const
{
    // Byte 0 comes first and zeros are kept, so a CRC16 of 0x01AF gives "01af". DecryptPassword
    // relies on these being exactly four lower-case digits.
    QByteArray bytes;
    for (int i = 0; i < m_size; ++i)
        bytes.append(char(GetByte(i)));
    return kv::HexEncode(bytes);
}

quint8 TBasicCheckSum16Bit::DoGetByte(int index) const
{
    return index == 0 ? quint8(m_value >> 8) : quint8(m_value & 0xFF);
}

TCRC16::TCRC16()
    : TBasicCheckSum16Bit(2, GetLocalizedString(QStringLiteral("sCRC16Name"),
                                                QStringLiteral("16-bit Cyclic Redundancy Code (CRC16)")))
{
    Reset();
}

void TCRC16::Update(const void *data, int length)
{
    const quint8 *p = static_cast<const quint8 *>(data);
    // Continues from the current value, so data fed in several pieces gives the same checksum as
    // in one.
    quint16 value = Value();
    for (int i = 0; i < length; ++i)
        value = quint16(Crc16Table((p[i] ^ value) & 0xFF) ^ (value >> 8));
    SetValue(value);
}

namespace kv
{

// ---------------------------------------------------------------------------
// The key setting

QString PasswordCipherKeyPath()
{
    QString key = UtilityConsts()->GetRegistryKey();
    // PasswordCipherKey puts one backslash in front of the path, so those the registry key may
    // start with are dropped here.
    while (key.startsWith(QLatin1Char('\\')))
        key.remove(0, 1);
    return key + QStringLiteral("\\Security");
}

QString PasswordCipherKeyValueName()
{
    return QStringLiteral("PasswordCipherKey");
}

// Only a missing key or value selects the default. A value that is present but unusable, even an
// empty one, throws, so that passwords are not silently enciphered under another key.
QByteArray PasswordCipherKey()
{
    TRegistry reg(HKEY_CURRENT_USER);
    if (reg.OpenKeyReadOnly(QLatin1Char('\\') + PasswordCipherKeyPath()) &&
        reg.ValueExists(PasswordCipherKeyValueName())) {
        const QString text = reg.ReadString(PasswordCipherKeyValueName());
        bool latin1 = true;
        for (QChar c : text)
            latin1 = latin1 && c.unicode() > 0 && c.unicode() < 0x100;
        if (text.size() != 32 || !latin1)
            throw Exception(QStringLiteral("The setting %1 under %2 must hold 32 characters of the Latin-1 "
                                           "range; passwords cannot be enciphered or read until it does.")
                                .arg(PasswordCipherKeyValueName(), PasswordCipherKeyPath()));
        // Each character was checked to be in 1..255, so 32 characters make exactly 32 bytes.
        return text.toLatin1();
    }
    return QByteArray(kDefaultCipherKey, 32);
}

// ---------------------------------------------------------------------------
// The block cipher

int GostInit(TGostContext &context, int mode, const QByteArray &key32, const QByteArray &sboxSource64)
{
    // Cleared before the arguments are checked: a call that returns -1 also discards the earlier
    // contents.
    context = TGostContext();
    if (mode < 1 || mode > 3 || key32.size() < 32 || sboxSource64.size() < 64)
        return -1;
    context.mode = mode;
    const quint8 *k = reinterpret_cast<const quint8 *>(key32.constData());
    for (int i = 0; i < 8; ++i)
        context.key[i] = qFromLittleEndian<quint32>(k + 4 * i);
    quint8 sbox[8][16];
    const quint8 *s = reinterpret_cast<const quint8 *>(sboxSource64.constData());
    for (int row = 0; row < 8; ++row)
        for (int j = 0; j < 8; ++j) {
            sbox[row][2 * j] = s[row * 8 + j] >> 4;
            sbox[row][2 * j + 1] = s[row * 8 + j] & 15;
        }
    // Joins two 4-bit rows into one byte table, so a round needs four lookups instead of eight.
    // The even row replaces the high nibble, the odd row the low one: if they map 5 to 9 and 10 to
    // 3, x = 0x5A gives 0x93.
    for (int t = 0; t < 4; ++t)
        for (int x = 0; x < 256; ++x)
            context.table[t][x] = quint8((sbox[2 * t][x >> 4] << 4) | sbox[2 * t + 1][x & 15]);
    return 0;
}

namespace
{

void SwapHalves(quint8 *b)
{
    for (int i = 0; i < 4; ++i)
        std::swap(b[i], b[i + 4]);
}

void Round(const TGostContext &c, quint8 *b, quint32 k)
{
    // The key word is added modulo 2^32; the carry out of the top bit is dropped.
    const quint32 t = qFromLittleEndian<quint32>(b) + k;
    const quint32 s0 = c.table[0][t & 0xFF];
    const quint32 s1 = c.table[1][(t >> 8) & 0xFF];
    const quint32 s2 = c.table[2][(t >> 16) & 0xFF];
    const quint32 s3 = c.table[3][t >> 24];
    // With s0 as the highest byte, these lines rotate the 32-bit word left by 11 bits and XOR it
    // into the upper half, highest byte first. If only s1 is set, to 1, 0x00010000 becomes
    // 0x08000000 and b[4] is XORed with 8. The sum above reads its bytes lowest first; changing
    // either order makes stored passwords unreadable.
    b[4] ^= quint8(((s1 << 3) | (s2 >> 5)) & 0xFF);
    b[5] ^= quint8(((s2 << 3) | (s3 >> 5)) & 0xFF);
    b[6] ^= quint8(((s3 << 3) | (s0 >> 5)) & 0xFF);
    b[7] ^= quint8(((s0 << 3) | (s1 >> 5)) & 0xFF);
    SwapHalves(b);
}

} // namespace

void GostEncipherBlock(const TGostContext &context, quint8 *block)
{
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i < 8; ++i)
            Round(context, block, context.key[i]);
    for (int i = 7; i >= 0; --i)
        Round(context, block, context.key[i]);
    // Undoes the swap of the last round. Without it GostDecipherBlock, which runs the same rounds
    // with the key words in reverse order, would start with the halves exchanged.
    SwapHalves(block);
}

void GostDecipherBlock(const TGostContext &context, quint8 *block)
{
    for (int i = 0; i < 8; ++i)
        Round(context, block, context.key[i]);
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 7; i >= 0; --i)
            Round(context, block, context.key[i]);
    SwapHalves(block);
}

void EncipherBytes(const TGostContext &context, QByteArray &data, bool whole)
{
    if (whole && data.size() % 8 != 0)
        throw Exception(QStringLiteral("Length must be divisible by 8!"));
    quint8 *p = reinterpret_cast<quint8 *>(data.data());
    // Without `whole` only the first complete block is enciphered and later bytes stay as they
    // are: 24 bytes give an end of 8, 7 bytes give 0.
    const qsizetype end = whole ? data.size() : qMin<qsizetype>(8, data.size() - data.size() % 8);
    for (qsizetype at = 0; at + 8 <= end; at += 8)
        GostEncipherBlock(context, p + at);
}

void DecipherBytes(const TGostContext &context, QByteArray &data, bool whole)
{
    quint8 *p = reinterpret_cast<quint8 *>(data.data());
    const qsizetype end = whole ? data.size() : qMin<qsizetype>(8, data.size());
    // Never past the bytes at hand: a trailing partial block stays as it is.
    for (qsizetype at = 0; at + 8 <= end; at += 8)
        GostDecipherBlock(context, p + at);
}

QByteArray PadAndEncipher(const TGostContext &context, QByteArray data, bool whole)
{
    // Adds 0 to 7 bytes: 12 bytes grow to 16, while 16 stay 16. This also keeps EncipherBytes from
    // throwing on the length.
    while (data.size() % 8 != 0)
        data.append(char(kPad));
    EncipherBytes(context, data, whole);
    return data;
}

QByteArray DecipherAndUnpad(const TGostContext &context, QByteArray data, bool whole)
{
    DecipherBytes(context, data, whole);
    while (!data.isEmpty() && quint8(data.back()) == kPad)
        data.chop(1);
    return data;
}

QString HexEncode(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex());
}

bool HexDecode(const QString &text, QByteArray *data)
{
    data->clear();
    if (text.size() % 2 != 0)
        return false;
    // Checked beforehand because fromHex skips invalid characters instead of failing. Characters
    // beyond ASCII are replaced by 'x', which is no hex digit and stays within the range isxdigit
    // accepts.
    for (QChar c : text)
        if (!isxdigit(c.unicode() < 0x80 ? c.toLatin1() : 'x'))
            return false;
    *data = QByteArray::fromHex(text.toLatin1());
    return true;
}

} // namespace kv

// ---------------------------------------------------------------------------
// The stored form

QString EncryptPassword(const QString &text, bool whole)
{
    // Empty text stays empty, without a checksum, and the key setting is not read.
    if (text.isEmpty())
        return QString();
    const QByteArray cipher = kv::PadAndEncipher(PasswordContext(), text.toUtf8(), whole);
    const QString hex = kv::HexEncode(cipher);
    // Six bytes of text become one block, so 16 digits behind the 4 of the checksum, 20 characters
    // in all.
    return Crc16Hex(hex.toLatin1()) + hex;
}

QString DecryptPassword(const QString &text, bool whole)
{
    // Four characters or fewer leave no room for a body behind the checksum, so the text is taken
    // as not enciphered.
    if (text.size() <= 4)
        return text;
    const QString checksum = text.left(4);
    const QString body = text.mid(4);
    for (QChar c : body)
        if (c.unicode() >= 0x80)
            return text;
    // The checksum covers the digits as written, so the comparison needs no key but depends on
    // case: a value changed to upper-case letters no longer matches. A match does not show that
    // the current key is the one used for enciphering.
    if (Crc16Hex(body.toLatin1()) != checksum)
        return text;
    QByteArray bytes;
    // A body of whole blocks is the only one the stored form produces.
    if (!kv::HexDecode(body, &bytes) || bytes.size() % 8 != 0)
        return text;
    // The key is first needed here, so an unusable key setting throws only for text that passed
    // all the checks above.
    return kv::DecodeUtf8OrWindows1252(kv::DecipherAndUnpad(PasswordContext(), bytes, whole));
}
