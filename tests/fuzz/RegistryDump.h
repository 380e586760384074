#pragma once

// The whole tree of the current user's key store as text, read through
// the registry object (shared by the key-store and import targets).

#include "FuzzSupport.h"
#include "platform/KeyStore.h"

#include <QDir>

namespace fuzz
{

// Points the key store at a folder of this process; call once at start.
inline void UseTempKeyStore()
{
    const QString config = TempPath() + QStringLiteral("/config");
    QDir().mkpath(config + QStringLiteral("/kelvane"));
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
}

// Every key from `path` down, its values with their types and raw data;
// keys named in `skip` (top level only) are left out.
inline void DumpKey(kv::TRegistry &reg, const QString &path, QString &out, const QString &skip = QString())
{
    if (!reg.OpenKeyReadOnly(QLatin1Char('\\') + path)) {
        out += QStringLiteral("[missing %1]\n").arg(path);
        return;
    }
    out += QLatin1Char('[') + path + QStringLiteral("]\n");
    for (const QString &name : reg.GetValueNames()) {
        quint32 type = 0;
        const QByteArray raw = reg.ReadRaw(name, &type);
        out += QStringLiteral("%1 %2 %3 %4\n")
                   .arg(name)
                   .arg(type)
                   .arg(reg.GetDataSize(name))
                   .arg(QString::fromLatin1(raw.toHex()));
        switch (reg.GetDataType(name)) {
        case kv::rdString:
        case kv::rdExpandString:
            reg.ReadString(name);
            break;
        case kv::rdMultiString:
            reg.ReadMultiString(name);
            break;
        case kv::rdInteger:
            reg.ReadInteger(name);
            break;
        default:
            break;
        }
    }
    const QStringList keys = reg.GetKeyNames();
    for (const QString &key : keys) {
        if (path.isEmpty() && !skip.isEmpty() && key.compare(skip, Qt::CaseInsensitive) == 0)
            continue;
        DumpKey(reg, path.isEmpty() ? key : path + QLatin1Char('\\') + key, out);
    }
}

inline QString DumpStore(const QString &skip = QString())
{
    kv::TRegistry reg(HKEY_CURRENT_USER);
    QString out;
    DumpKey(reg, QString(), out, skip);
    return out;
}

} // namespace fuzz
