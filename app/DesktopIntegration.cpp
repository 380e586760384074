/*
 * Registers the project file type with the desktop and detects a changed program file.
 * RegisterProjectFileType first checks whether the extension is already taken, then builds the
 * MIME package and the desktop entry with the escaping helpers, writes both files, and last starts
 * the tools that rebuild the desktop's databases. ExeChangedSince works apart from that: it takes
 * the file time from ProgramFileAge and compares it with the one kept in the key store.
 */
#include "app/DesktopIntegration.h"

#include "gui/BaseQuenAppConsts.h"
#include "platform/KeyStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace
{

QString DesktopDataHome()
{
    // A relative path in XDG_DATA_HOME is treated like an unset one; otherwise the files would
    // land below whatever folder the program was started in.
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = QDir::homePath() + QStringLiteral("/.local/share");
    return home;
}

const QString kOwnPackageName = QStringLiteral("kelvane-project.xml");

QString XmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Whether a MIME package other than ours, in any of the data folders,
// maps "*.<extension>".
bool OtherPackageMapsExtension(const QString &extension)
{
    // The user's own folder is searched before the system ones; the order only decides how soon a
    // match ends the search.
    QStringList folders{DesktopDataHome()};
    const QStringList dataDirs =
        qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"))
            .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders += dataDirs;
    // The double quotes belong to the search text: for the extension "abc" it is "*.abc" with both
    // quotes, so a pattern for "*.abcd" does not match.
    const QString glob = QStringLiteral("\"*.") + extension.toCaseFolded() + QLatin1Char('"');
    for (const QString &folder : folders) {
        QDirIterator it(folder + QStringLiteral("/mime/packages"), {QStringLiteral("*.xml")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            // Our own package is skipped, or a forced registration would find the mapping of an
            // earlier one and refuse to renew it.
            if (it.fileName() == kOwnPackageName)
                continue;
            QFile file(path);
            if (file.size() > 16 * 1024 * 1024 || !file.open(QIODevice::ReadOnly))
                continue;
            // The file is searched as plain text, not parsed as XML, and both sides are
            // case-folded, so "*.ABC" counts as a mapping of "abc".
            if (QString::fromUtf8(file.readAll()).toCaseFolded().contains(glob))
                return true;
        }
    }
    return false;
}

bool WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure leaves the
    // old file as it was. An error in write also makes commit answer false, which is why write's
    // own result is not tested.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

void StartDesktopTool(const QString &tool, const QString &folder)
{
    // A tool that is not on the search path gives an empty name and is skipped; the registration
    // still counts as done.
    const QString program = QStandardPaths::findExecutable(tool);
    if (!program.isEmpty())
        QProcess::startDetached(program, {folder});
}

} // namespace

QString DesktopExecArgument(const QString &argument)
{
    QString out = QStringLiteral("\"");
    // The percent sign is doubled because it starts a field code in an Exec key. The argument a$b
    // 5% becomes "a\$b 5%%", quotes included.
    for (const QChar ch : argument) {
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\')
            out += QLatin1Char('\\');
        if (ch == u'%')
            out += QLatin1Char('%');
        out += ch;
    }
    out += QLatin1Char('"');
    return out;
}

QString DesktopEntryValue(const QString &value)
{
    // The text is read once from front to back, so an added backslash is not escaped again. An
    // Exec argument holding \$ is written to the file as \\$.
    QString out;
    for (const QChar ch : value) {
        switch (ch.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

bool RegisterProjectFileType(const QString &programPath, const QString &progId, const QString &description,
                             bool force, int iconIndex, const QString &extension)
{
    (void)iconIndex; // the desktop names icons, it does not number them
    try {
        if (extension.isEmpty() || programPath.isEmpty())
            return false;
        if (!force) {
            // The lookup goes by name alone, so no file "x.<extension>" has to exist. A default
            // type means the extension is unknown.
            const QMimeType known = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension,
                                                                    QMimeDatabase::MatchExtension);
            if (!known.isDefault())
                return false;
        }
        // Another program's mapping stays, forced or not.
        if (OtherPackageMapsExtension(extension))
            return false;

        const QString dataHome = DesktopDataHome();
        const QString mimeType = QString::fromLatin1(kProjectMimeType);
        (void)progId; // the MIME type names the file type on the desktop
        const QString icon = QStringLiteral("kelvane");
        QString package =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                           "  <mime-type type=\"") +
            mimeType + QStringLiteral("\">\n    <comment>") + XmlEscaped(description) +
            QStringLiteral("</comment>\n    <generic-icon name=\"") + XmlEscaped(icon) +
            QStringLiteral("\"/>\n    <glob pattern=\"*.") + XmlEscaped(extension) +
            QStringLiteral("\"/>\n  </mime-type>\n</mime-info>\n");
        // The desktop may start the entry from another working folder, so a relative program path
        // would not be found.
        const QString absoluteProgram = QFileInfo(programPath).absoluteFilePath();
        // The %f is added after DesktopExecArgument, which would have turned it into the literal
        // %%f.
        const QString entry =
            QStringLiteral("[Desktop Entry]\nType=Application\nName=") +
            DesktopEntryValue(KVLConsts()->GetFullTitle()) + QStringLiteral("\nExec=") +
            DesktopEntryValue(DesktopExecArgument(absoluteProgram) + QStringLiteral(" %f")) +
            QStringLiteral("\nIcon=") + DesktopEntryValue(icon) + QStringLiteral("\nMimeType=") + mimeType +
            QStringLiteral(";\nTerminal=false\nCategories=Development;Database;\n");
        const QString mimeFolder = dataHome + QStringLiteral("/mime");
        const QString appsFolder = dataHome + QStringLiteral("/applications");
        if (!WriteWholeFile(mimeFolder + QStringLiteral("/packages/") + kOwnPackageName, package.toUtf8()))
            return false;
        if (!WriteWholeFile(appsFolder + QStringLiteral("/kelvane.desktop"), entry.toUtf8()))
            return false;
        // The tools read the folders written above, so they start after both files are in place.
        StartDesktopTool(QStringLiteral("update-mime-database"), mimeFolder);
        StartDesktopTool(QStringLiteral("update-desktop-database"), appsFolder);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

qint64 ProgramFileAge(const QString &programPath)
{
    const QFileInfo info(programPath);
    if (programPath.isEmpty() || !info.exists())
        return -1;
    const QDateTime modified = info.lastModified();
    return modified.isValid() ? modified.toSecsSinceEpoch() : -1;
}

bool ExeChangedSince(const QString &key, const QString &valueName, const QString &programPath)
{
    const qint64 age =
        ProgramFileAge(programPath.isEmpty() ? QCoreApplication::applicationFilePath() : programPath);
    if (age < 0)
        return false;
    // DWORD: seconds since 1970 fit in 32 bits until 2106.
    const quint32 ageValue = quint32(age);
    // An age lies between 0 and 4294967295, so -1 equals none of them: a missing key, a missing
    // value or one of another type answers "changed".
    qint64 stored = -1;
    try {
        kv::TRegistry registry(HKEY_CURRENT_USER);
        if (registry.KeyExists(key) && registry.OpenKey(key, true)) {
            // The cast through quint32 undoes the sign of large values: 3000000000 is written as
            // the int -1294967296 and compares as 3000000000 again.
            if (registry.ValueExists(valueName) && registry.GetDataType(valueName) == kv::rdInteger)
                stored = qint64(quint32(registry.ReadInteger(valueName)));
            if (stored != qint64(ageValue))
                registry.WriteInteger(valueName, int(ageValue));
            registry.CloseKey();
        }
    } catch (const std::exception &) {
    }
    // The variable still holds the value from before the write, so the call that stores a new time
    // answers true and the next one false.
    return stored != qint64(ageValue);
}
