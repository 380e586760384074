#include "gui/RestIniFile.h"

QStringList TRestIniFile::ReadSection(const QString &section) const
{
    QStringList keys = kv::TIniFile::ReadSection(section);
    if (keys.size() > ShownKeyCount) {
        keys = keys.mid(0, ShownKeyCount);
        keys << QStringLiteral("...");
    }
    return keys;
}

QStringList TRestIniFile::ReadSectionValues(const QString &section) const
{
    QStringList lines;
    const QStringList keys = ReadSection(section);
    for (int i = 0; i < keys.size(); ++i) {
        if (i == ShownKeyCount)
            lines << keys[i];
        else
            lines << keys[i] + QLatin1Char('=') + ReadString(section, keys[i], QString());
    }
    return lines;
}
