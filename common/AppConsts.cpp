#include "common/AppConsts.h"

#include <QReadWriteLock>
#include <atomic>

QString TBaseUtilityConsts::GetRegistryKey() const
{
    return QStringLiteral("\\Software\\Quen\\") + GetRegistryName();
}

QString TMSKelvaneConsts::GetRegistryName() const
{
    return QStringLiteral("MS SQL Database Kelvane");
}

QString TMSKelvaneConsts::GetProductFolderName() const
{
    return QStringLiteral("MS SQL Database Kelvane");
}

QString TMSKelvaneConsts::GetProductName() const
{
    return QStringLiteral("MS SQL Database Kelvane");
}

QString TMSKelvaneConsts::GetListSubKey() const
{
    return QStringLiteral("Forms\\MainForm\\Settings");
}

QString TMSKelvaneConsts::GetListValueName() const
{
    return QStringLiteral("ProjectList");
}

QString TMSKelvaneConsts::GetListIniSection() const
{
    return QStringLiteral("#Comment#");
}

QString TMSKelvaneConsts::GetListIniKeyFormat() const
{
    return QStringLiteral("Line%d");
}

namespace
{

TMSQuenAppConsts g_defaultAppConsts;
TMSKelvaneConsts g_defaultUtilityConsts;
std::atomic<TBaseAppConsts *> g_appConsts{&g_defaultAppConsts};
std::atomic<TBaseUtilityConsts *> g_utilityConsts{&g_defaultUtilityConsts};

// The lookup is installed once on the main thread and read from any thread.
QReadWriteLock g_lookupLock;
TLanguageLookup g_lookup;

} // namespace

TBaseAppConsts *AppConsts()
{
    return g_appConsts.load();
}

void SetAppConsts(TBaseAppConsts *consts)
{
    g_appConsts.store(consts ? consts : &g_defaultAppConsts);
}

TBaseUtilityConsts *UtilityConsts()
{
    return g_utilityConsts.load();
}

void SetUtilityConsts(TBaseUtilityConsts *consts)
{
    g_utilityConsts.store(consts ? consts : &g_defaultUtilityConsts);
}

void SetLanguageLookup(TLanguageLookup lookup)
{
    QWriteLocker lock(&g_lookupLock);
    g_lookup = std::move(lookup);
}

void LocalizedString(const QString &key, const QString &defaultText, QString &result)
{
    QReadLocker lock(&g_lookupLock);
    QString text;
    if (g_lookup && g_lookup(key, text))
        result = text;
    else
        result = defaultText;
}
