#pragma once

// An INI file shown in short: a section lists at most its first five keys
// and then the line "...".

#include "platform/IniFile.h"

class TRestIniFile : public kv::TIniFile
{
public:
    using kv::TIniFile::TIniFile;

    static constexpr int ShownKeyCount = 5;

    // The first five key names, then "..." when the section has more.
    QStringList ReadSection(const QString &section) const;
    // Those keys as "key=value", and the "..." line as it is.
    QStringList ReadSectionValues(const QString &section) const;
};
