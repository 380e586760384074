#pragma once

// The program's version information. The build writes the version numbers
// (the project's version and a build number) into the program in place of
// a version resource; this unit answers them as the resource's reader did.

#include <QMap>
#include <QString>

struct TFileVersionInfo {
    // False for a program without version information: empty texts, zeros.
    bool Present = false;
    quint32 Major = 0;
    quint32 Minor = 0;
    quint32 Release = 0;
    quint32 Build = 0;
    // Language and code page of the texts, 4 hexadecimal digits each.
    quint16 Language = 0;
    quint16 CodePage = 0;
    // The texts by name ("FileVersion", "ProductName", ...).
    QMap<QString, QString> Strings;
};

// The version information the build wrote into the program.
TFileVersionInfo BuiltInFileVersionInfo();
// Loads the built-in information (done once on first use).
void LoadFileVersionInfo();
// Replaces the information that the functions below answer.
void SetFileVersionInfo(const TFileVersionInfo &info);
const TFileVersionInfo &FileVersionInfo();

// "040904E4": the language, then the code page; empty without information.
QString GetTranslationText();
// A text of the version information; empty when it has none of that name.
QString GetVersionString(const QString &name);
// GetVersionString("FileVersion").
QString GetFileVersionString();
// Major, minor, release and build; all 0 without information.
void GetVersionNumbers(quint32 &major, quint32 &minor, quint32 &release, quint32 &build);
quint32 GetBuildNumber();
// "major.minor.release".
QString GetShortVersionText();
