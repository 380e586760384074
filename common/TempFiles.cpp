/*
 * Makes private temporary files for the program and scrambles the passwords it stores. Both file
 * makers first obtain the per-user folder, which is created or checked again on every call, and
 * then let the system pick an unused name in it. The scramblers are separate from that: a
 * running-key pair that undo each other when given the same three numbers, and a fixed-byte XOR
 * for old files. The only state kept between calls is the project key, read and replaced under one
 * lock.
 */
#include "common/TempFiles.h"

#include <QDir>
#include <QMutex>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Creates `path` as a private folder, or checks that the existing one is a
// real folder of this user that nobody else may enter.
void EnsurePrivateFolder(const QByteArray &path)
{
    // A folder that already exists is no error here; the checks below decide whether it may be
    // used.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        throw ETempFileError(QStringLiteral("Cannot create the temporary folder '%1': %2")
                                 .arg(QString::fromLocal8Bit(path), ErrnoText(errno)));
    struct stat st;
    // lstat does not follow a link, so a link planted under this name shows up as a link and fails
    // the folder test below, whatever it points to.
    if (::lstat(path.constData(), &st) != 0)
        throw ETempFileError(QStringLiteral("Cannot read the temporary folder '%1': %2")
                                 .arg(QString::fromLocal8Bit(path), ErrnoText(errno)));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw ETempFileError(QStringLiteral("The temporary folder '%1' is not a folder of this user")
                                 .arg(QString::fromLocal8Bit(path)));
    // A folder of this user with wider rights is narrowed, not refused: 0755 & 077 gives 055,
    // which is not zero, so the mode is set to 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        throw ETempFileError(QStringLiteral("Cannot make the temporary folder '%1' private: %2")
                                 .arg(QString::fromLocal8Bit(path), ErrnoText(errno)));
}

// Creates a new file from a mkstemps template; returns its path or raises.
QString CreateExclusive(const QString &folder, const QString &prefix, const QString &extension)
{
    QByteArray stem = QFile::encodeName(folder + prefix) + "XXXXXX";
    QByteArray suffix = QFile::encodeName(extension);
    // mkstemps writes the chosen name over the six X in this buffer, so it must be writable, and
    // the suffix length tells it where the X end.
    QByteArray templ = stem + suffix;
    int fd = ::mkstemps(templ.data(), int(suffix.size()));
    if (fd < 0)
        throw ETempFileError(
            QStringLiteral("Cannot create a temporary file in '%1': %2").arg(folder, ErrnoText(errno)));
    ::close(fd);
    return QFile::decodeName(templ);
}

// Guards the key as a whole, so that a reader cannot get the start value of one key with the
// multiplier of another.
QMutex g_keyLock;
TScrambleKey g_key = DefaultProjectScrambleKey;

} // namespace

QString GetProgramTempFolder()
{
    QString base = QDir::tempPath();
    if (base.isEmpty())
        throw ETempFileError(QStringLiteral("The system names no temporary folder"));
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // One folder per user, so that no other user can see, replace or
    // pre-create the program's files.
    QString folder = base + QStringLiteral("Quen_DatabaseKelvane-%1").arg(::geteuid());
    EnsurePrivateFolder(QFile::encodeName(folder));
    return folder + QLatin1Char('/');
}

QString CreateProgramTempFile()
{
    return CreateExclusive(GetProgramTempFolder(), QStringLiteral("kvltmp_"), QStringLiteral(".tmp"));
}

QString CreateTempFile(const QString &prefix, const QString &extension)
{
    // A slash could lead the name out of the private folder, so such parts are refused before
    // anything is created.
    if (prefix.contains(QLatin1Char('/')) || extension.contains(QLatin1Char('/')))
        return QString();
    try {
        return CreateExclusive(GetProgramTempFolder(), prefix, extension);
    } catch (const ETempFileError &) {
        return QString();
    }
}

// --- Password scramblers --------------------------------------------------------

TScrambleKey ProjectScrambleKey()
{
    QMutexLocker lock(&g_keyLock);
    return g_key;
}

void SetProjectScrambleKey(const TScrambleKey &key)
{
    QMutexLocker lock(&g_keyLock);
    g_key = key;
}

QString ScrambleString(const QString &text, quint16 startKey, quint16 multiplier, quint16 addend)
{
    QByteArray bytes = text.toUtf8();
    quint16 key = startKey;
    // With start key 0x1200, multiplier 3 and addend 5, "AA" becomes "5377": 0x41 ^ 0x12 is 0x53,
    // the key moves to 3 * 0x1253 + 5 = 0x36FE, and 0x41 ^ 0x36 is 0x77.
    for (char &c : bytes) {
        quint8 o = quint8(c) ^ quint8(key >> 8);
        c = char(o);
        // The sum is cut to 16 bits before the unsigned product, which then fits in 32 bits; a
        // product of two plain ints could overflow.
        key = quint16(addend + multiplier * quint32(quint16(key + o)));
    }
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QString ScrambleString(const QString &text, const TScrambleKey &key)
{
    return ScrambleString(text, key.StartKey, key.Multiplier, key.Addend);
}

QString DescrambleString(const QString &text, quint16 startKey, quint16 multiplier, quint16 addend)
{
    QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    quint16 key = startKey;
    for (char &c : bytes) {
        // The scrambled byte is kept before it is overwritten, because the key must advance with
        // the same value that ScrambleString used.
        quint8 in = quint8(c);
        c = char(in ^ quint8(key >> 8));
        key = quint16(addend + multiplier * quint32(quint16(key + in)));
    }
    return QString::fromUtf8(bytes);
}

QString DescrambleString(const QString &text, const TScrambleKey &key)
{
    return DescrambleString(text, key.StartKey, key.Multiplier, key.Addend);
}

QByteArray XorScramble(const QByteArray &text)
{
    QByteArray result = text;
    for (char &c : result)
        c = char(quint8(c) ^ LegacyScrambleByte);
    return result;
}

QString XorScrambleW(const QString &text)
{
    QString result = text;
    // Only the low eight bits of each character change.
    for (QChar &c : result)
        c = QChar(char16_t(c.unicode() ^ LegacyScrambleByte));
    return result;
}
