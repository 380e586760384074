#include "common/CryptClasses.h"
#include "common/QuenCommonFunx.h"
#include "platform/KeyStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Every cipher test runs on a key store of its own, so a user's settings
// never take part.
class Cipher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
        kv::KeyStoreTesting::ForgetAll();
    }
    void TearDown() override
    {
        kv::KeyStoreTesting::ForgetAll();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    void SetKeySetting(const QString &key)
    {
        kv::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\" + kv::PasswordCipherKeyPath(), true));
        reg.WriteString(kv::PasswordCipherKeyValueName(), key);
    }

    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
};

} // namespace

TEST(CheckSum, Crc16CheckValuesAndBytes)
{
    struct TCase {
        QByteArray input;
        const char *hex;
    };
    const TCase cases[] = {{"123456789", "bb3d"}, {"abc", "9738"}, {"", "0000"}};
    for (const TCase &c : cases) {
        TCRC16 crc;
        crc.Update(c.input.constData(), int(c.input.size()));
        EXPECT_EQ(crc.AsHex(), c.hex) << c.input.constData();
    }
    // Updating in pieces gives the value of the whole.
    TCRC16 crc;
    crc.Update("1234", 4);
    crc.Update("56789", 5);
    EXPECT_EQ(crc.GetByte(0), 0xbb);
    EXPECT_EQ(crc.GetByte(1), 0x3d);
    EXPECT_EQ(crc.Size(), 2);
    EXPECT_EQ(crc.Name(), "16-bit Cyclic Redundancy Code (CRC16)");
    try {
        crc.GetByte(2);
        FAIL();
    } catch (const ERangeError &e) {
        EXPECT_EQ(e.Message(), "Call to TCRC16.GetByte [property Bytes] with index <> [0..1]");
    }
    crc.Reset();
    EXPECT_EQ(crc.AsHex(), "0000");
}

TEST(CheckSum, HexCoding)
{
    QByteArray bytes;
    EXPECT_TRUE(kv::HexDecode("00fFa1", &bytes));
    EXPECT_EQ(bytes, QByteArray("\x00\xff\xa1", 3));
    EXPECT_EQ(kv::HexEncode(bytes), "00ffa1");
    EXPECT_FALSE(kv::HexDecode("abc", &bytes));
    EXPECT_FALSE(kv::HexDecode("zz", &bytes));
    EXPECT_FALSE(kv::HexDecode(QString::fromUtf8("ａｂ"), &bytes));
}

TEST_F(Cipher, StoredFormLengthsAndRoundTrip)
{
    struct TCase {
        QString password;
        int length;
    };
    const TCase cases[] = {
        {"", 0},
        {"a", 4 + 16},
        {"12345678", 4 + 16}, // a whole block needs no padding
        {"123456789", 4 + 32},
        {QString::fromUtf8("пароль"), 4 + 32}, // 12 bytes of UTF-8
        {"with \"quotes\" and = signs, and more than two blocks", 4 + 112},
    };
    for (bool whole : {true, false}) {
        for (const TCase &c : cases) {
            SCOPED_TRACE(c.password.toStdString() + (whole ? " whole" : " first block"));
            const QString stored = EncryptPassword(c.password, whole);
            EXPECT_EQ(stored.size(), c.length);
            EXPECT_EQ(stored, stored.toLower());
            EXPECT_EQ(DecryptPassword(stored, whole), c.password);
            if (!c.password.isEmpty()) {
                TCRC16 crc;
                const QByteArray body = stored.mid(4).toLatin1();
                crc.Update(body.constData(), int(body.size()));
                EXPECT_EQ(stored.left(4), crc.AsHex());
            }
        }
    }
    // Trailing 0x01 characters are taken for padding.
    EXPECT_EQ(DecryptPassword(EncryptPassword(QString("pw\x01\x01"), true), true), "pw");
}

TEST_F(Cipher, StoredFormIsDeterministicAndKeyed)
{
    // Fixed texts: the same on every run and machine, and what stored
    // values of earlier versions were written with.
    const QString stored = EncryptPassword("secret", true);
    EXPECT_EQ(stored, EncryptPassword("secret", true));
    EXPECT_EQ(stored, "db4034de7d2af44e576f");
    // The first-block form: one block, so the same cipher text.
    EXPECT_EQ(EncryptPassword("secret", false), stored);
    // Beyond the first block that form leaves the padded text readable.
    const QString partial = EncryptPassword("0123456789abcdef", false);
    EXPECT_EQ(partial.mid(4 + 16), kv::HexEncode("89abcdef"));
    EXPECT_NE(EncryptPassword("0123456789abcdef", true).mid(4 + 16), kv::HexEncode("89abcdef"));

    // The key is a setting; another key gives another text.
    SetKeySetting("0123456789abcdef0123456789abcdef");
    const QString other = EncryptPassword("secret", true);
    EXPECT_NE(other, stored);
    EXPECT_EQ(DecryptPassword(other, true), "secret");
    SetKeySetting("too short");
    EXPECT_THROW(EncryptPassword("secret", true), Exception);
}

TEST_F(Cipher, TextsThatAreNoStoredFormComeBackUnchanged)
{
    const QString stored = EncryptPassword("secret", true);
    QString upper = stored;
    upper.replace(0, 4, stored.left(4).toUpper());
    const QString cases[] = {
        "",
        "abcd",                                                          // four characters or fewer
        "plain password",                                                // no checksum
        stored.left(4) + "zz" + stored.mid(6),                           // damaged body
        stored.left(stored.size() - 1),                                  // odd length
        stored.left(3) + (stored[3] == '0' ? "1" : "0") + stored.mid(4), // wrong checksum
    };
    for (const QString &text : cases)
        EXPECT_EQ(DecryptPassword(text, true), text) << text.toStdString();
    if (upper != stored) { // only when the checksum holds a letter
        EXPECT_EQ(DecryptPassword(upper, true), upper);
    }

    // A checksum that matches a body of a partial block: left as it is.
    const QString body = "0011223344";
    TCRC16 crc;
    crc.Update(body.toLatin1().constData(), int(body.size()));
    EXPECT_EQ(DecryptPassword(crc.AsHex() + body, true), crc.AsHex() + body);
}

TEST(BlockCipher, RoundTripAndLengthRule)
{
    kv::TGostContext context;
    const QByteArray key(32, 'k');
    const QByteArray sbox(64, '\x5a');
    EXPECT_EQ(kv::GostInit(context, 4, key, sbox), -1);
    EXPECT_EQ(kv::GostInit(context, 1, key, sbox), 0);
    QByteArray data("0123456789abcdef");
    kv::EncipherBytes(context, data, true);
    EXPECT_NE(data, QByteArray("0123456789abcdef"));
    EXPECT_NE(data.left(8), data.mid(8)); // blocks differ as their plain texts do
    kv::DecipherBytes(context, data, true);
    EXPECT_EQ(data, QByteArray("0123456789abcdef"));
    QByteArray odd("123");
    try {
        kv::EncipherBytes(context, odd, true);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Length must be divisible by 8!");
    }
}
