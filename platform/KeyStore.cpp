#include "platform/KeyStore.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kv
{

namespace
{

const char kHeader[] = "Windows Registry Editor Version 5.00";
const char kHeader4[] = "REGEDIT4";
const int kLockTimeoutMs = 30000;

struct TRootName {
    HKEY root;
    const char *name;
};
const TRootName kRootNames[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
    {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA"},
};

std::function<void(const QString &)> &BeforeReplaceHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

QString FoldKey(const QString &s)
{
    return s.toCaseFolded();
}

QStringList SplitPath(const QString &path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

bool ValidName(const QString &name)
{
    for (QChar c : name)
        if (c.unicode() < 0x20)
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Raw data of the Windows value types

QByteArray StringData(const QString &s)
{
    QByteArray data(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
    data.append(2, '\0');
    return data;
}

QString DataString(const QByteArray &data)
{
    QString s(data.size() / 2, Qt::Uninitialized);
    std::memcpy(static_cast<void *>(s.data()), data.constData(), s.size() * 2);
    while (!s.isEmpty() && s.back() == QChar(0))
        s.chop(1);
    return s;
}

QByteArray MultiData(const QStringList &list)
{
    QByteArray data;
    for (const QString &s : list)
        data += StringData(s);
    data.append(2, '\0');
    return data;
}

QStringList DataMulti(const QByteArray &data)
{
    QString all(data.size() / 2, Qt::Uninitialized);
    std::memcpy(static_cast<void *>(all.data()), data.constData(), all.size() * 2);
    QStringList list = all.split(QChar(0));
    // The list ends with an empty string and the final terminator.
    while (!list.isEmpty() && list.back().isEmpty())
        list.removeLast();
    return list;
}

QByteArray DwordData(quint32 v)
{
    QByteArray data(4, '\0');
    qToLittleEndian(v, data.data());
    return data;
}

// ---------------------------------------------------------------------------
// The tree

struct TRegValue {
    QString name;
    quint32 type = REG_NONE;
    QByteArray data;
};

struct TKeyNode {
    QString name;
    std::vector<TRegValue> values;
    std::map<QString, std::unique_ptr<TKeyNode>> subkeys; // by folded name, so listed in order

    TRegValue *FindValue(const QString &valueName)
    {
        for (TRegValue &v : values)
            if (v.name.compare(valueName, Qt::CaseInsensitive) == 0)
                return &v;
        return nullptr;
    }
    TKeyNode *Child(const QString &childName) const
    {
        auto it = subkeys.find(FoldKey(childName));
        return it == subkeys.end() ? nullptr : it->second.get();
    }
    TKeyNode *Find(const QStringList &path)
    {
        TKeyNode *node = this;
        for (const QString &part : path) {
            node = node->Child(part);
            if (!node)
                return nullptr;
        }
        return node;
    }
    TKeyNode *Create(const QStringList &path)
    {
        TKeyNode *node = this;
        for (const QString &part : path) {
            auto &slot = node->subkeys[FoldKey(part)];
            if (!slot) {
                slot = std::make_unique<TKeyNode>();
                slot->name = part;
            }
            node = slot.get();
        }
        return node;
    }
    bool Delete(const QStringList &path)
    {
        if (path.isEmpty())
            return false;
        TKeyNode *parent = Find(path.mid(0, path.size() - 1));
        return parent && parent->subkeys.erase(FoldKey(path.back())) > 0;
    }
};

// One change made by this process, replayed on what another process saved.
struct TChange {
    enum TKind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
    QStringList path;
    TRegValue value; // its name only, for DeleteValue
};

void ApplyChange(TKeyNode &tree, const TChange &c)
{
    switch (c.kind) {
    case TChange::CreateKey:
        tree.Create(c.path);
        break;
    case TChange::DeleteKey:
        tree.Delete(c.path);
        break;
    case TChange::SetValue: {
        TKeyNode *node = tree.Create(c.path);
        if (TRegValue *v = node->FindValue(c.value.name)) {
            v->type = c.value.type;
            v->data = c.value.data;
        } else {
            node->values.push_back(c.value);
        }
        break;
    }
    case TChange::DeleteValue:
        if (TKeyNode *node = tree.Find(c.path)) {
            auto &vals = node->values;
            for (auto it = vals.begin(); it != vals.end(); ++it)
                if (it->name.compare(c.value.name, Qt::CaseInsensitive) == 0) {
                    vals.erase(it);
                    break;
                }
        }
        break;
    }
}

// ---------------------------------------------------------------------------
// The text form

QString Quote(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

void AppendHex(QString &out, const QString &prefix, const QByteArray &data)
{
    // Wrapped as the registry editor does: lines of about 80 characters,
    // continued with a backslash.
    static const char digits[] = "0123456789abcdef";
    out += prefix;
    int column = prefix.size();
    for (qsizetype i = 0; i < data.size(); ++i) {
        const quint8 b = quint8(data.at(i));
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 15]);
        column += 2;
        if (i + 1 < data.size()) {
            out += QLatin1Char(',');
            ++column;
            if (column > 76) {
                out += QLatin1String("\\\n  ");
                column = 2;
            }
        }
    }
    out += QLatin1Char('\n');
}

bool PlainText(const QByteArray &data)
{
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    const char16_t *p = reinterpret_cast<const char16_t *>(data.constData());
    const qsizetype n = data.size() / 2;
    if (p[n - 1] != 0)
        return false;
    for (qsizetype i = 0; i + 1 < n; ++i)
        if (p[i] < 0x20)
            return false;
    return true;
}

void WriteKey(QString &out, const TKeyNode &node, const QString &path, bool isRoot)
{
    if (!isRoot || !node.values.empty()) {
        out += QLatin1Char('[') + path + QLatin1String("]\n");
        for (const TRegValue &v : node.values) {
            const QString name = v.name.isEmpty() ? QStringLiteral("@") : Quote(v.name);
            if (v.type == REG_SZ && PlainText(v.data)) {
                out += name + QLatin1Char('=') + Quote(DataString(v.data)) + QLatin1Char('\n');
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                out +=
                    name + QStringLiteral("=dword:%1\n")
                               .arg(qFromLittleEndian<quint32>(v.data.constData()), 8, 16, QLatin1Char('0'));
            } else if (v.type == REG_BINARY) {
                AppendHex(out, name + QLatin1String("=hex:"), v.data);
            } else {
                AppendHex(out, name + QStringLiteral("=hex(%1):").arg(v.type, 0, 16), v.data);
            }
        }
        out += QLatin1Char('\n');
    }
    for (const auto &[folded, child] : node.subkeys)
        WriteKey(out, *child, path + QLatin1Char('\\') + child->name, false);
}

QByteArray Serialize(const TKeyNode &tree, HKEY root)
{
    QString out = QLatin1String(kHeader) + QLatin1String("\n\n");
    WriteKey(out, tree, RootKeyName(root), true);
    return out.toUtf8();
}

class TParser
{
public:
    TParser(const QString &fileName, HKEY root) : m_fileName(fileName), m_root(root) {}

    std::unique_ptr<TKeyNode> Parse(const QByteArray &bytes)
    {
        auto tree = std::make_unique<TKeyNode>();
        QString text;
        if (bytes.startsWith("\xFF\xFE")) {
            text = DecodeUtf16LE(QByteArrayView(bytes).sliced(2));
        } else {
            text = DecodeUtf8OrWindows1252(bytes);
        }
        const QStringList lines = text.split(QLatin1Char('\n'));
        bool headerSeen = false;
        TKeyNode *current = nullptr;
        QString pending;
        int pendingLine = 0;
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines.at(i);
            while (!line.isEmpty() && (line.back() == QLatin1Char('\r') || line.back().isSpace()))
                line.chop(1);
            if (pending.isEmpty())
                pendingLine = i + 1;
            else
                line = line.trimmed();
            // A comment ends at its line end, whatever its last character.
            const bool comment = pending.isEmpty() && line.trimmed().startsWith(QLatin1Char(';'));
            if (line.endsWith(QLatin1Char('\\')) && !line.startsWith(QLatin1Char('[')) && !comment) {
                pending += line.left(line.size() - 1);
                continue;
            }
            line = pending + line;
            pending.clear();
            m_line = pendingLine;
            const QString t = line.trimmed();
            if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
                continue;
            if (!headerSeen) {
                if (t != QLatin1String(kHeader) && t != QLatin1String(kHeader4))
                    Fail(QStringLiteral("the file does not begin with \"%1\"").arg(QLatin1String(kHeader)));
                headerSeen = true;
                m_eightBit = t == QLatin1String(kHeader4);
                continue;
            }
            if (t.startsWith(QLatin1Char('['))) {
                if (!t.endsWith(QLatin1Char(']')))
                    Fail(QStringLiteral("a key line must end with \"]\""));
                QString key = t.mid(1, t.size() - 2);
                const bool remove = key.startsWith(QLatin1Char('-'));
                if (remove)
                    key.remove(0, 1);
                QStringList parts = SplitPath(key);
                HKEY root;
                if (parts.isEmpty() || !RootKeyFromName(parts.first(), &root) || root != m_root)
                    Fail(
                        QStringLiteral("the key \"%1\" does not lie under %2").arg(key, RootKeyName(m_root)));
                parts.removeFirst();
                for (const QString &part : parts)
                    if (!ValidName(part))
                        Fail(QStringLiteral("a key name holds a control character"));
                if (remove) {
                    tree->Delete(parts);
                    current = nullptr;
                } else {
                    current = tree->Create(parts);
                }
                continue;
            }
            ParseValue(t, current);
        }
        if (!pending.isEmpty()) {
            m_line = pendingLine;
            Fail(QStringLiteral("the file ends inside a continued line"));
        }
        if (!headerSeen && !text.trimmed().isEmpty())
            Fail(QStringLiteral("the file does not begin with \"%1\"").arg(QLatin1String(kHeader)));
        return tree;
    }

private:
    [[noreturn]] void Fail(const QString &what) const
    {
        throw ERegistryException(
            QStringLiteral("The settings file %1 is malformed at line %2: %3. It is left as it is; "
                           "correct or remove it.")
                .arg(QDir::toNativeSeparators(m_fileName), QString::number(m_line), what));
    }

    // Reads a quoted text at pos; answers the position after the closing
    // quote. The registry editor escapes only "\" and the quote; a backslash
    // before any other character stands for itself.
    qsizetype ReadQuoted(const QString &t, qsizetype pos, QString *out) const
    {
        out->clear();
        for (qsizetype i = pos + 1; i < t.size(); ++i) {
            const QChar c = t.at(i);
            if (c == QLatin1Char('\\') && i + 1 < t.size() &&
                (t.at(i + 1) == QLatin1Char('\\') || t.at(i + 1) == QLatin1Char('"'))) {
                *out += t.at(++i);
            } else if (c == QLatin1Char('"')) {
                return i + 1;
            } else {
                *out += c;
            }
        }
        Fail(QStringLiteral("a quoted text has no closing quote"));
    }

    QByteArray ReadHexBytes(const QString &hex) const
    {
        QByteArray data;
        const QStringList parts = hex.split(QLatin1Char(','));
        for (const QString &p : parts) {
            const QString b = p.trimmed();
            if (b.isEmpty() && parts.size() == 1)
                break;
            bool ok = false;
            const uint v = b.toUInt(&ok, 16);
            if (!ok || b.size() > 2)
                Fail(QStringLiteral("\"%1\" is not a hexadecimal byte").arg(b));
            data.append(char(v));
        }
        return data;
    }

    void ParseValue(const QString &t, TKeyNode *current) const
    {
        TRegValue value;
        qsizetype pos = 0;
        if (t.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (t.startsWith(QLatin1Char('"'))) {
            pos = ReadQuoted(t, 0, &value.name);
        } else {
            Fail(QStringLiteral("a value line must begin with a quoted name or \"@\""));
        }
        while (pos < t.size() && t.at(pos).isSpace())
            ++pos;
        if (pos >= t.size() || t.at(pos) != QLatin1Char('='))
            Fail(QStringLiteral("\"=\" is missing after the value name"));
        if (!current)
            Fail(QStringLiteral("a value appears before any key"));
        if (!ValidName(value.name))
            Fail(QStringLiteral("a value name holds a control character"));
        const QString data = t.mid(pos + 1).trimmed();
        if (data == QLatin1String("-")) {
            for (auto it = current->values.begin(); it != current->values.end(); ++it)
                if (it->name.compare(value.name, Qt::CaseInsensitive) == 0) {
                    current->values.erase(it);
                    break;
                }
            return;
        }
        if (data.startsWith(QLatin1Char('"'))) {
            QString s;
            const qsizetype end = ReadQuoted(data, 0, &s);
            if (!data.mid(end).trimmed().isEmpty())
                Fail(QStringLiteral("unexpected text after a quoted value"));
            value.type = REG_SZ;
            value.data = StringData(s);
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            const QString digits = data.mid(6).trimmed();
            bool ok = false;
            const quint32 v = digits.toUInt(&ok, 16);
            if (!ok || digits.size() > 8)
                Fail(QStringLiteral("\"%1\" is not a DWORD of up to 8 hexadecimal digits").arg(digits));
            value.type = REG_DWORD;
            value.data = DwordData(v);
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            const qsizetype colon = data.indexOf(QLatin1Char(':'));
            if (colon < 0)
                Fail(QStringLiteral("\":\" is missing after \"hex\""));
            const QString kind = data.mid(3, colon - 3).trimmed();
            if (kind.isEmpty()) {
                value.type = REG_BINARY;
            } else {
                bool ok = false;
                if (kind.startsWith(QLatin1Char('(')) && kind.endsWith(QLatin1Char(')')))
                    value.type = kind.mid(1, kind.size() - 2).toUInt(&ok, 16);
                if (!ok)
                    Fail(QStringLiteral("\"hex%1\" is not a value type").arg(kind));
            }
            value.data = ReadHexBytes(data.mid(colon + 1));
            if (m_eightBit)
                value.data = WidenEightBitText(value.type, value.data);
        } else {
            Fail(QStringLiteral("the value \"%1\" is of no known type").arg(data.left(40)));
        }
        if (TRegValue *v = current->FindValue(value.name))
            *v = value;
        else
            current->values.push_back(value);
    }

    // REGEDIT4 files keep the texts of hex(2) and hex(7) values as 8-bit
    // bytes; the store keeps every text as UTF-16.
    static QByteArray WidenEightBitText(quint32 type, const QByteArray &bytes)
    {
        if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
            return bytes;
        QList<QByteArray> parts = bytes.split('\0');
        while (!parts.isEmpty() && parts.back().isEmpty())
            parts.removeLast();
        if (type != REG_MULTI_SZ)
            return StringData(DecodeUtf8OrWindows1252(parts.value(0)));
        QStringList list;
        for (const QByteArray &part : parts)
            list.append(DecodeUtf8OrWindows1252(part));
        return MultiData(list);
    }

    QString m_fileName;
    HKEY m_root;
    int m_line = 0;
    bool m_eightBit = false;
};

// ---------------------------------------------------------------------------
// Files

struct TStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    qint64 mtimeNs = 0;
    bool operator==(const TStamp &) const = default;
};

TStamp StampOf(const QString &path)
{
    TStamp s;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return s;
}

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// An exclusive lock shared by every process that saves the same file.
class TFileLock
{
public:
    explicit TFileLock(const QString &path)
    {
        const QByteArray lockName = QFile::encodeName(path + QStringLiteral(".lock"));
        m_fd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw ERegistryException(
                QStringLiteral("Cannot create the lock file %1.lock: %2").arg(path, ErrnoText()));
        int waited = 0;
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                const QString err = ErrnoText();
                ::close(m_fd);
                throw ERegistryException(QStringLiteral("Cannot lock %1: %2").arg(path, err));
            }
            if (waited >= kLockTimeoutMs) {
                ::close(m_fd);
                throw ERegistryException(
                    QStringLiteral("Cannot lock %1: another program has held it for %2 seconds")
                        .arg(path, QString::number(kLockTimeoutMs / 1000)));
            }
            QThread::msleep(2);
            waited += 2;
        }
    }
    ~TFileLock()
    {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;

private:
    int m_fd = -1;
};

QByteArray ReadWholeFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ERegistryException(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    return f.readAll();
}

void WriteAll(int fd, const QByteArray &data, const QString &path)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw ERegistryException(QStringLiteral("Cannot write %1: %2").arg(path, ErrnoText()));
        }
        p += n;
        left -= n;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The shared in-memory copy of one root's file

class TKeyStoreFile
{
public:
    TKeyStoreFile(QString path, HKEY root) : m_path(std::move(path)), m_root(root) {}

    QMutex mutex;

    // Re-reads the file when another process replaced it since we last
    // looked. Called with the mutex held.
    void Refresh()
    {
        const TStamp now = StampOf(m_path);
        if (m_loaded && now == m_stamp)
            return;
        std::unique_ptr<TKeyNode> fresh = ReadDisk(now);
        for (const TChange &c : m_changes)
            ApplyChange(*fresh, c);
        m_tree = std::move(fresh);
        m_stamp = now;
        m_loaded = true;
    }

    TKeyNode &Tree()
    {
        if (!m_tree)
            Refresh();
        return *m_tree;
    }

    void Change(TChange change)
    {
        ApplyChange(Tree(), change);
        m_changes.push_back(std::move(change));
    }

    bool HasChanges() const { return !m_changes.empty(); }

    void Save()
    {
        if (m_changes.empty())
            return;
        const QFileInfo info(m_path);
        const QString folder = info.absolutePath();
        if (!QDir(folder).exists()) {
            if (!QDir().mkpath(folder))
                throw ERegistryException(QStringLiteral("Cannot create the folder %1").arg(folder));
            ::chmod(QFile::encodeName(folder).constData(), 0700);
        }
        TFileLock lock(m_path);
        RemoveStaleTemporaries(info);

        // What another process saved meanwhile is the base; our changes
        // are replayed on top of it. Replaying on our own copy is harmless,
        // as every change sets a final state.
        const TStamp now = StampOf(m_path);
        std::unique_ptr<TKeyNode> base;
        if (!m_loaded || now != m_stamp) {
            base = ReadDisk(now);
            for (const TChange &c : m_changes)
                ApplyChange(*base, c);
        }
        TKeyNode &result = base ? *base : Tree();
        const QByteArray bytes = Serialize(result, m_root);

        static QAtomicInt counter;
        const QString temp =
            QStringLiteral("%1.tmp-%2-%3")
                .arg(m_path, QString::number(::getpid()), QString::number(counter.fetchAndAddRelaxed(1)));
        const QByteArray tempName = QFile::encodeName(temp);
        const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw ERegistryException(QStringLiteral("Cannot create %1: %2").arg(temp, ErrnoText()));
        bool closed = false;
        try {
            ::fchmod(fd, 0600);
            WriteAll(fd, bytes, temp);
            if (::fsync(fd) != 0)
                throw ERegistryException(QStringLiteral("Cannot write %1: %2").arg(temp, ErrnoText()));
            closed = true;
            if (::close(fd) != 0)
                throw ERegistryException(QStringLiteral("Cannot write %1: %2").arg(temp, ErrnoText()));
            if (BeforeReplaceHook())
                BeforeReplaceHook()(temp);
            if (::rename(tempName.constData(), QFile::encodeName(m_path).constData()) != 0)
                throw ERegistryException(QStringLiteral("Cannot replace %1: %2").arg(m_path, ErrnoText()));
        } catch (...) {
            if (!closed)
                ::close(fd);
            ::unlink(tempName.constData());
            throw;
        }
        const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
        if (base)
            m_tree = std::move(base);
        m_stamp = StampOf(m_path);
        m_loaded = true;
        m_changes.clear();
    }

private:
    std::unique_ptr<TKeyNode> ReadDisk(const TStamp &stamp) const
    {
        if (!stamp.exists)
            return std::make_unique<TKeyNode>();
        TParser parser(m_path, m_root);
        return parser.Parse(ReadWholeFile(m_path));
    }

    void RemoveStaleTemporaries(const QFileInfo &info) const
    {
        // Temporary files are written only under the lock, which we hold:
        // any that exist were left by a save that died.
        QDir dir(info.absolutePath());
        const QStringList stale =
            dir.entryList({info.fileName() + QStringLiteral(".tmp-*")}, QDir::Files | QDir::Hidden);
        for (const QString &name : stale)
            dir.remove(name);
    }

    QString m_path;
    HKEY m_root;
    std::unique_ptr<TKeyNode> m_tree;
    std::vector<TChange> m_changes;
    TStamp m_stamp;
    bool m_loaded = false;
};

namespace
{

QMutex &StoresMutex()
{
    static QMutex m;
    return m;
}

QHash<QString, std::shared_ptr<TKeyStoreFile>> &Stores()
{
    static QHash<QString, std::shared_ptr<TKeyStoreFile>> stores;
    return stores;
}

std::shared_ptr<TKeyStoreFile> StoreFor(HKEY root)
{
    const QString path = KeyStoreFileName(root);
    QMutexLocker lock(&StoresMutex());
    auto &slot = Stores()[path];
    if (!slot)
        slot = std::make_shared<TKeyStoreFile>(path, root);
    return slot;
}

} // namespace

// ---------------------------------------------------------------------------
// Names and places

QString RootKeyName(HKEY root)
{
    for (const TRootName &r : kRootNames)
        if (r.root == root)
            return QLatin1String(r.name);
    return QStringLiteral("HKEY_%1").arg(quint32(root), 8, 16, QLatin1Char('0'));
}

bool RootKeyFromName(const QString &name, HKEY *root)
{
    for (const TRootName &r : kRootNames)
        if (name.compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0) {
            *root = r.root;
            return true;
        }
    return false;
}

QString KeyStoreFileName(HKEY root)
{
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base) + QStringLiteral("/kelvane/") + RootKeyName(root) + QStringLiteral(".reg");
}

// ---------------------------------------------------------------------------
// TRegistry

TRegistry::TRegistry() : TRegistry(HKEY_CURRENT_USER) {}

TRegistry::TRegistry(HKEY root) : m_root(root) {}

TRegistry::~TRegistry()
{
    try {
        Flush();
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
    }
}

void TRegistry::SetRootKey(HKEY root)
{
    CloseKey();
    if (root != m_root) {
        m_root = root;
        m_store.reset();
    }
}

QString TRegistry::Resolve(const QString &key) const
{
    if (key.startsWith(QLatin1Char('\\')))
        return SplitPath(key).join(QLatin1Char('\\'));
    QStringList parts = SplitPath(m_path);
    parts += SplitPath(key);
    return parts.join(QLatin1Char('\\'));
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    if (!m_store)
        m_store = StoreFor(m_root);
    const QString path = Resolve(key);
    const QStringList parts = SplitPath(path);
    QMutexLocker lock(&m_store->mutex);
    m_store->Refresh();
    TKeyNode *node = m_store->Tree().Find(parts);
    if (!node) {
        if (!canCreate)
            return false;
        for (const QString &part : parts)
            if (!ValidName(part))
                return false;
        m_store->Change({TChange::CreateKey, parts, {}});
        // Creating a key keeps the spelling given now, so read it back.
    }
    m_path = path;
    m_open = true;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    return OpenKey(key, false);
}

void TRegistry::CloseKey()
{
    Flush();
    m_open = false;
    m_path.clear();
}

void TRegistry::Flush()
{
    if (!m_store)
        return;
    QMutexLocker lock(&m_store->mutex);
    m_store->Save();
}

// Runs f on the current key's node (nullptr when it is gone) under the lock.
#define KV_WITH_NODE(node)                                                                                   \
    if (!m_store)                                                                                            \
        m_store = StoreFor(m_root);                                                                          \
    QMutexLocker lock(&m_store->mutex);                                                                      \
    TKeyNode *node = m_store->Tree().Find(SplitPath(m_path))

bool TRegistry::KeyExists(const QString &key)
{
    if (!m_store)
        m_store = StoreFor(m_root);
    QMutexLocker lock(&m_store->mutex);
    m_store->Refresh();
    return m_store->Tree().Find(SplitPath(Resolve(key))) != nullptr;
}

bool TRegistry::CreateKey(const QString &key)
{
    const QStringList parts = SplitPath(Resolve(key));
    for (const QString &part : parts)
        if (!ValidName(part))
            return false;
    KV_WITH_NODE(node);
    Q_UNUSED(node);
    if (!m_store->Tree().Find(parts))
        m_store->Change({TChange::CreateKey, parts, {}});
    return true;
}

bool TRegistry::DeleteKey(const QString &key)
{
    const QStringList parts = SplitPath(Resolve(key));
    if (parts.isEmpty())
        return false;
    KV_WITH_NODE(node);
    Q_UNUSED(node);
    if (!m_store->Tree().Find(parts))
        return false;
    m_store->Change({TChange::DeleteKey, parts, {}});
    return true;
}

QStringList TRegistry::GetKeyNames()
{
    KV_WITH_NODE(node);
    QStringList names;
    if (node)
        for (const auto &[folded, child] : node->subkeys)
            names.append(child->name);
    return names;
}

QStringList TRegistry::GetValueNames()
{
    KV_WITH_NODE(node);
    QStringList names;
    if (node)
        for (const TRegValue &v : node->values)
            names.append(v.name);
    return names;
}

bool TRegistry::HasSubKeys()
{
    KV_WITH_NODE(node);
    return node && !node->subkeys.empty();
}

bool TRegistry::ValueExists(const QString &name)
{
    KV_WITH_NODE(node);
    return node && node->FindValue(name);
}

bool TRegistry::DeleteValue(const QString &name)
{
    KV_WITH_NODE(node);
    if (!node || !node->FindValue(name))
        return false;
    TRegValue v;
    v.name = name;
    m_store->Change({TChange::DeleteValue, SplitPath(m_path), v});
    return true;
}

QByteArray TRegistry::ReadRaw(const QString &name, quint32 *type)
{
    KV_WITH_NODE(node);
    const TRegValue *v = node ? node->FindValue(name) : nullptr;
    *type = v ? v->type : REG_NONE;
    return v ? v->data : QByteArray();
}

void TRegistry::WriteRaw(const QString &name, quint32 type, const QByteArray &data)
{
    KV_WITH_NODE(node);
    if (!node || !ValidName(name))
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(name));
    TRegValue v;
    v.name = name;
    v.type = type;
    v.data = data;
    m_store->Change({TChange::SetValue, SplitPath(m_path), std::move(v)});
}

quint32 TRegistry::GetRawType(const QString &name)
{
    quint32 type;
    ReadRaw(name, &type);
    return type;
}

TRegDataType TRegistry::GetDataType(const QString &name)
{
    switch (GetRawType(name)) {
    case REG_SZ:
        return rdString;
    case REG_EXPAND_SZ:
        return rdExpandString;
    case REG_DWORD:
        return rdInteger;
    case REG_BINARY:
        return rdBinary;
    case REG_MULTI_SZ:
        return rdMultiString;
    default:
        return rdUnknown;
    }
}

int TRegistry::GetDataSize(const QString &name)
{
    KV_WITH_NODE(node);
    const TRegValue *v = node ? node->FindValue(name) : nullptr;
    return v ? int(v->data.size()) : -1;
}

QString TRegistry::ReadString(const QString &name)
{
    quint32 type;
    const QByteArray data = ReadRaw(name, &type);
    if (type == REG_NONE)
        return QString();
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    return DataString(data);
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    WriteRaw(name, REG_SZ, StringData(value));
}

void TRegistry::WriteExpandString(const QString &name, const QString &value)
{
    WriteRaw(name, REG_EXPAND_SZ, StringData(value));
}

QStringList TRegistry::ReadMultiString(const QString &name)
{
    quint32 type;
    const QByteArray data = ReadRaw(name, &type);
    if (type == REG_NONE)
        return QStringList();
    if (type != REG_MULTI_SZ)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    return DataMulti(data);
}

void TRegistry::WriteMultiString(const QString &name, const QStringList &value)
{
    WriteRaw(name, REG_MULTI_SZ, MultiData(value));
}

int TRegistry::ReadInteger(const QString &name)
{
    quint32 type;
    const QByteArray data = ReadRaw(name, &type);
    if (type == REG_NONE)
        throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
    if (type != REG_DWORD || data.size() != 4)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    return qFromLittleEndian<qint32>(data.constData());
}

void TRegistry::WriteInteger(const QString &name, int value)
{
    WriteRaw(name, REG_DWORD, DwordData(quint32(value)));
}

bool TRegistry::ReadBool(const QString &name)
{
    return ReadInteger(name) != 0;
}

void TRegistry::WriteBool(const QString &name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

QByteArray TRegistry::ReadBinaryData(const QString &name)
{
    quint32 type;
    const QByteArray data = ReadRaw(name, &type);
    if (type == REG_NONE)
        return QByteArray();
    if (type != REG_BINARY)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    return data;
}

void TRegistry::WriteBinaryData(const QString &name, const QByteArray &value)
{
    WriteRaw(name, REG_BINARY, value);
}

double TRegistry::ReadFloat(const QString &name)
{
    quint32 type;
    const QByteArray data = ReadRaw(name, &type);
    if (type == REG_NONE)
        throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
    if (type != REG_BINARY || data.size() != 8)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    double d;
    std::memcpy(&d, data.constData(), 8);
    return d;
}

void TRegistry::WriteFloat(const QString &name, double value)
{
    QByteArray data(8, '\0');
    std::memcpy(data.data(), &value, 8);
    WriteRaw(name, REG_BINARY, data);
}

#undef KV_WITH_NODE

namespace KeyStoreTesting
{

void SetBeforeReplaceHook(std::function<void(const QString &tempPath)> hook)
{
    BeforeReplaceHook() = std::move(hook);
}

void ForgetAll()
{
    QMutexLocker lock(&StoresMutex());
    Stores().clear();
}

} // namespace KeyStoreTesting

} // namespace kv
