#include "gui/vtFileInfo.h"

#include <QMutex>

#ifndef KV_VERSION_MAJOR
#define KV_VERSION_MAJOR 0
#endif
#ifndef KV_VERSION_MINOR
#define KV_VERSION_MINOR 0
#endif
#ifndef KV_VERSION_RELEASE
#define KV_VERSION_RELEASE 0
#endif
#ifndef KV_VERSION_BUILD
#define KV_VERSION_BUILD 0
#endif

namespace
{

TFileVersionInfo &Current()
{
    static TFileVersionInfo info = BuiltInFileVersionInfo();
    return info;
}

} // namespace

TFileVersionInfo BuiltInFileVersionInfo()
{
    TFileVersionInfo info;
    info.Present = true;
    info.Major = KV_VERSION_MAJOR;
    info.Minor = KV_VERSION_MINOR;
    info.Release = KV_VERSION_RELEASE;
    info.Build = KV_VERSION_BUILD;
    info.Language = 0x0409;
    info.CodePage = 0x04E4;
    const QString version =
        QStringLiteral("%1.%2.%3.%4").arg(info.Major).arg(info.Minor).arg(info.Release).arg(info.Build);
    info.Strings.insert(QStringLiteral("FileVersion"), version);
    info.Strings.insert(QStringLiteral("ProductVersion"), version);
    info.Strings.insert(QStringLiteral("ProductName"), QStringLiteral("MS SQL Database Kelvane"));
    info.Strings.insert(QStringLiteral("FileDescription"), QStringLiteral("MS SQL Database Kelvane"));
    info.Strings.insert(QStringLiteral("CompanyName"), QStringLiteral("Quen"));
    return info;
}

void LoadFileVersionInfo()
{
    (void)Current();
}

void SetFileVersionInfo(const TFileVersionInfo &info)
{
    Current() = info;
}

const TFileVersionInfo &FileVersionInfo()
{
    return Current();
}

QString GetTranslationText()
{
    const TFileVersionInfo &info = Current();
    if (!info.Present)
        return QString();
    return QStringLiteral("%1%2")
        .arg(info.Language, 4, 16, QLatin1Char('0'))
        .arg(info.CodePage, 4, 16, QLatin1Char('0'))
        .toUpper();
}

QString GetVersionString(const QString &name)
{
    const TFileVersionInfo &info = Current();
    if (!info.Present)
        return QString();
    return info.Strings.value(name);
}

QString GetFileVersionString()
{
    return GetVersionString(QStringLiteral("FileVersion"));
}

void GetVersionNumbers(quint32 &major, quint32 &minor, quint32 &release, quint32 &build)
{
    const TFileVersionInfo &info = Current();
    if (!info.Present) {
        major = minor = release = build = 0;
        return;
    }
    major = info.Major;
    minor = info.Minor;
    release = info.Release;
    build = info.Build;
}

quint32 GetBuildNumber()
{
    quint32 major, minor, release, build;
    GetVersionNumbers(major, minor, release, build);
    return build;
}

QString GetShortVersionText()
{
    quint32 major, minor, release, build;
    GetVersionNumbers(major, minor, release, build);
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(release);
}
