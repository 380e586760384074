/*
 * Moves a comparison project's settings between memory and an INI file, and from one options
 * object to another. The constructor gets the repository and the compare options from the global
 * class factory and adds two databases, whose positions make them source and target from then on.
 * Loading reads the version and the encryption switch before the connection sections, because
 * decoding a stored password depends on them. Saving fills the INI object, writes it with one
 * UpdateFile and only then passes the passwords to the secret store.
 */
#include "app/BaseProjectOptions.h"

#include "app/ConnectionSecrets.h"
#include "common/AppConsts.h"
#include "common/StringListStorage.h"
#include "common/TempFiles.h"
#include "common/TunnelOptions.h"
#include "compare/BaseClasses.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/GuiHooks.h"
#include "metadata/MetaDatabase.h"
#include "metadata/MetaRepository.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace
{

const QString kSourceSection = QStringLiteral("Etalon");
const QString kTargetSection = QStringLiteral("Target");
// The spelling of these names is part of the file format. With another one, the lists in existing
// files would not be found and that side would load as excluding nothing.
const QString kSourceExcludedSection = QStringLiteral("SourceExludedObjects");
const QString kTargetExcludedSection = QStringLiteral("TargetExludedObjects");
const QString kExcludedItemFormat = QStringLiteral("Item_%d");
const QString kMajorVersionKey = QStringLiteral("Major Version");
const QString kMinorVersionKey = QStringLiteral("Minor Version");

TBaseUtilityConsts *ProductConsts()
{
    return UtilityConsts();
}

} // namespace

QString UnescapeLegacyProjectPassword(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The bound check keeps a lone backslash at the end of the text as it is.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            // Tested before the range below, since the backslash itself has code 92 and would
            // otherwise come out as code 44, a comma.
            if (next == QLatin1Char('\\')) {
                result += QLatin1Char('\\');
                ++i;
                continue;
            }
            // A backslash and "A" (65) give the character with code 17. A backslash and "a" (97)
            // are out of range, so the backslash is kept here and the "a" is added by the next
            // pass.
            if (next.unicode() < 96) {
                result += QChar(char16_t(next.unicode() - 48));
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

QString TBaseProjectOptions::NoLayoutName()
{
    return LocalizedString(QStringLiteral("sNone"), QStringLiteral("(none)"));
}

TBaseProjectOptions::TBaseProjectOptions(TComponent *owner) : TComponent(owner)
{
    // The factory must be in place before the first options object is made, as both the repository
    // and the compare options come from it.
    TBaseClasses &classes = RequireGlobalClasses();
    Layout = NoLayoutName();
    m_repository = classes.GetRepositoryClass()();
    // The order of creation fixes the sides: the first database is the source, the second the
    // target.
    for (int i = 0; i < 2; ++i) {
        TMetaDatabase *database = m_repository->AddDatabase();
        if (auto *manager = dynamic_cast<TManagerDatabase *>(database))
            manager->ForDBKelvane = true;
    }
    m_compareOptions = classes.GetCompareOptionsClass()();
    m_compareOptions->SetDefaults();
    MajorVersion = KVLConsts()->GetMajorVersion();
    MinorVersion = KVLConsts()->GetMinorVersion();
    // LoadFromFile accepts a file only if it has this section, so a changed product name would
    // make existing project files unreadable.
    m_sectionName = ProductConsts()->GetProductName() + QStringLiteral(" Project");
}

TBaseProjectOptions::~TBaseProjectOptions()
{
    try {
        m_repository.reset();
    } catch (...) {
    }
}

int TBaseProjectOptions::GetProgramMajorVersion() const
{
    return KVLConsts()->GetMajorVersion();
}

int TBaseProjectOptions::GetProgramMinorVersion() const
{
    return KVLConsts()->GetMinorVersion();
}

TMetaDatabase *TBaseProjectOptions::GetSourceDatabase() const
{
    TMetaDatabases *databases = m_repository->GetDatabases();
    // The position in the repository's list decides the side. With a single database the source is
    // found and the target is null, which callers have to expect.
    return databases->Count() >= 1 ? databases->GetItems(0) : nullptr;
}

TMetaDatabase *TBaseProjectOptions::GetTargetDatabase() const
{
    TMetaDatabases *databases = m_repository->GetDatabases();
    return databases->Count() >= 2 ? databases->GetItems(1) : nullptr;
}

QStringList &TBaseProjectOptions::GetExcludedObjects(int side)
{
    // Any side other than 0 means the target; the number is not checked.
    return side == 0 ? m_sourceExcluded : m_targetExcluded;
}

const QStringList &TBaseProjectOptions::GetExcludedObjects(int side) const
{
    return side == 0 ? m_sourceExcluded : m_targetExcluded;
}

void TBaseProjectOptions::ClearExcludedObjects()
{
    m_sourceExcluded.clear();
    m_targetExcluded.clear();
}

void TBaseProjectOptions::SetAbortOnError(bool value)
{
    m_abortOnError = value;
    // Keeps the rule that roll-back is never on while abort-on-error is off.
    if (!value)
        m_rollBackOnAbort = false;
}

void TBaseProjectOptions::SetRollBackOnAbort(bool value)
{
    // The value is judged against the current abort-on-error, so callers restoring both must set
    // abort-on-error first.
    m_rollBackOnAbort = m_abortOnError && value;
}

void TBaseProjectOptions::Assign(const TPersistent *source)
{
    auto *other = dynamic_cast<const TBaseProjectOptions *>(source);
    if (!other) {
        TComponent::Assign(source);
        return;
    }
    if (other == this)
        return;
    const TMetaDatabase *sides[2] = {other->GetSourceDatabase(), other->GetTargetDatabase()};
    TMetaDatabase *own[2] = {GetSourceDatabase(), GetTargetDatabase()};
    // A side missing in either object is skipped and keeps its connection settings.
    for (int i = 0; i < 2; ++i)
        if (own[i] && sides[i])
            own[i]->AssignConnectionWithName(sides[i]);
    WindowLeft = other->WindowLeft;
    WindowTop = other->WindowTop;
    WindowRight = other->WindowRight;
    WindowBottom = other->WindowBottom;
    // Fills this object's own compare options instead of replacing them, so pointers handed out by
    // GetCompareOptions stay valid.
    m_compareOptions->Assign(other->m_compareOptions.get());
    SplitterPosition = other->SplitterPosition;
    Layout = other->Layout;
    MajorVersion = other->MajorVersion;
    MinorVersion = other->MinorVersion;
    m_comment = other->m_comment;
    Direction = other->Direction;
    ExecuteScriptAfterCreating = other->ExecuteScriptAfterCreating;
    EncryptPassword = other->EncryptPassword;
    // In the reverse order a roll-back that is on in the source would be dropped whenever
    // abort-on-error is still off here.
    SetAbortOnError(other->GetAbortOnError());
    SetRollBackOnAbort(other->GetRollBackOnAbort());
}

QString TBaseProjectOptions::DecodePassword(const QString &stored) const
{
    // Versions 1.9 and 2.1 count as legacy, 2.2 and 3.0 do not. A file without version keys reads
    // as 0.0 and so is legacy too. The members must already hold the file's version, not the
    // program's.
    const bool legacy = MajorVersion < 2 || (MajorVersion == 2 && MinorVersion <= 1);
    // Legacy passwords are unescaped first and unscrambled second; EncryptPassword plays no part
    // for them.
    if (legacy)
        return XorScrambleW(UnescapeLegacyProjectPassword(stored));
    if (EncryptPassword)
        return DescrambleString(stored, ProjectScrambleKey());
    return stored;
}

void TBaseProjectOptions::ReadConnection(kv::TCustomIniFile &ini, const QString &section,
                                         TMetaDatabase *database)
{
    if (!database)
        return;
    database->SetPort(ini.ReadString(section, QStringLiteral("Port"), QString()));
    database->SetHost(ini.ReadString(section, QStringLiteral("Server"), QString()));
    database->SetLogin(ini.ReadString(section, QStringLiteral("User"), QString()));
    const QString stored = ini.ReadString(section, QStringLiteral("Password"), QString());
    // A password in the file wins. An empty one is not decoded, and when nothing results the
    // secret store is asked by host and login, which is why both are set on the database
    // beforehand.
    QString password = stored.isEmpty() ? QString() : DecodePassword(stored);
    if (password.isEmpty())
        password = FetchConnectionPassword(database->GetHost(), database->GetLogin());
    database->SetPassword(password);
    database->SetName(ini.ReadString(section, QStringLiteral("DBName"), QString()));
    TTunnelOptions tunnel(AppConsts());
    tunnel.LoadFromIni(ini, section, EncryptPassword);
    // The database takes the place of the frame here: the tunnel settings read from the section
    // are handed over to it.
    tunnel.WriteToFrame(database);
}

void TBaseProjectOptions::WriteConnection(kv::TCustomIniFile &ini, const QString &section, bool savePasswords,
                                          TMetaDatabase *database)
{
    if (!database)
        return;
    ini.WriteString(section, QStringLiteral("Server"), database->GetHost());
    ini.WriteString(section, QStringLiteral("Port"), database->GetPort());
    ini.WriteString(section, QStringLiteral("User"), database->GetLogin());
    // The password goes to the secret store (SaveToFile); the key stays,
    // empty, so that an older file's password does not remain in the file.
    ini.WriteString(section, QStringLiteral("Password"), QString());
    ini.WriteString(section, QStringLiteral("DBName"), database->GetName());
    TTunnelOptions tunnel(AppConsts());
    tunnel.ReadFromFrame(database);
    // Blanked before SaveToIni, so that without savePasswords the section gets no SSH password.
    if (!savePasswords)
        tunnel.SetSSHPassword(QString());
    tunnel.SaveToIni(ini, section, EncryptPassword);
}

void TBaseProjectOptions::LoadFromFile(const QString &fileName)
{
    std::unique_ptr<kv::TMemIniFile> file;
    try {
        file = std::make_unique<kv::TMemIniFile>(fileName);
    } catch (const EIniFileException &e) {
        // Callers need to catch only EProjectFileError, whatever the INI class raised.
        throw EProjectFileError(e.Message());
    }
    kv::TCustomIniFile &ini = *file;
    const QString &s = m_sectionName;
    // Checked before the first member is changed, so a file of another kind leaves these options
    // as they were.
    if (!ini.SectionExists(s))
        throw EProjectFileError(LocalizedFormat(
            QStringLiteral("sNotProjectFileFrm"), QStringLiteral("<%s> is not a valid %s %s file"),
            {fileName, ProductConsts()->GetFullTitle(),
             LocalizedString(QStringLiteral("sProject"), QStringLiteral("Project"))}));

    LoadStoredListFromIni(ProductConsts(), ini, m_comment);

    EncryptPassword = ini.ReadBool(s, QStringLiteral("EncryptPassword"), true);
    WindowLeft = ini.ReadInteger(s, QStringLiteral("WindowPosLeft"), 0);
    WindowBottom = ini.ReadInteger(s, QStringLiteral("WindowPosBottom"), 0);
    WindowRight = ini.ReadInteger(s, QStringLiteral("WindowPosRight"), 0);
    WindowTop = ini.ReadInteger(s, QStringLiteral("WindowPosTop"), 0);
    Layout = ini.ReadString(s, QStringLiteral("Layout"), NoLayoutName());
    SplitterPosition = ini.ReadInteger(s, QStringLiteral("SplitterPosition"), 420);
    // A missing version reads as 0, which sends the passwords of this file through the legacy
    // decoding.
    MajorVersion = ini.ReadInteger(s, kMajorVersionKey, 0);
    MinorVersion = ini.ReadInteger(s, kMinorVersionKey, 0);
    Direction = ini.ReadBool(s, QStringLiteral("Direction"), true);
    ExecuteScriptAfterCreating = ini.ReadBool(s, QStringLiteral("ExecuteScriptAfterCreating"), false);
    // Abort-on-error goes first because the roll-back setter depends on it. A file with
    // AbortOnError off and RollBackOnAbort on loads with both off.
    SetAbortOnError(ini.ReadBool(s, QStringLiteral("AbortOnError"), true));
    SetRollBackOnAbort(ini.ReadBool(s, QStringLiteral("RollBackOnAbort"), false));

    // A file without a side's section excludes nothing on that side.
    m_targetExcluded.clear();
    m_sourceExcluded.clear();
    if (ini.SectionExists(kTargetExcludedSection))
        LoadListFromIni(ini, kTargetExcludedSection, m_targetExcluded, kExcludedItemFormat);
    if (ini.SectionExists(kSourceExcludedSection))
        LoadListFromIni(ini, kSourceExcludedSection, m_sourceExcluded, kExcludedItemFormat);

    // Has to follow EncryptPassword and the two version numbers, which DecodePassword reads from
    // the members.
    ReadConnection(ini, kSourceSection, GetSourceDatabase());
    ReadConnection(ini, kTargetSection, GetTargetDatabase());

    // The file's mapping, not one these options held before.
    m_compareOptions->SetSourceSchema(QString());
    m_compareOptions->SetTargetSchema(QString());
    m_compareOptions->Load(ini, s);
}

QString TBaseProjectOptions::SaveToFile(const QString &fileName, bool savePasswords)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    // mkpath also succeeds when the folder already exists, so a failure here means it could not be
    // made.
    if (!QDir().mkpath(folder))
        throw EProjectFileError(
            LocalizedFormat(QStringLiteral("sCannotSaveProjectFrm"),
                            QStringLiteral("Cannot save the project file <%s>: the folder "
                                           "cannot be created."),
                            {fileName}));
    std::unique_ptr<kv::TMemIniFile> file;
    try {
        file = std::make_unique<kv::TMemIniFile>(fileName);
    } catch (const EIniFileException &e) {
        throw EProjectFileError(e.Message());
    }
    kv::TCustomIniFile &ini = *file;
    TBaseUtilityConsts *consts = ProductConsts();
    const QString &s = m_sectionName;
    // Held in locals until the file is written. If the save fails, the members still tell the
    // version of the file read last.
    const int major = GetProgramMajorVersion();
    const int minor = GetProgramMinorVersion();

    // A value the file cannot hold fails the save before anything is
    // written, as a failed write does.
    try {
        ini.WriteString(consts->GetGeneralSectionName(), consts->GetProductKeyName(), consts->GetProductId());
        ini.WriteInteger(consts->GetGeneralSectionName(), consts->GetVersionKeyName(), major);
        SaveStoredListToIni(consts, ini, m_comment);

        ini.WriteBool(s, QStringLiteral("EncryptPassword"), EncryptPassword);
        ini.WriteInteger(s, QStringLiteral("WindowPosLeft"), WindowLeft);
        ini.WriteInteger(s, QStringLiteral("WindowPosBottom"), WindowBottom);
        ini.WriteInteger(s, QStringLiteral("WindowPosRight"), WindowRight);
        ini.WriteInteger(s, QStringLiteral("WindowPosTop"), WindowTop);
        ini.WriteString(s, QStringLiteral("Layout"), Layout);
        ini.WriteInteger(s, QStringLiteral("SplitterPosition"), SplitterPosition);
        ini.WriteInteger(s, kMajorVersionKey, major);
        ini.WriteInteger(s, kMinorVersionKey, minor);
        ini.WriteBool(s, QStringLiteral("Direction"), Direction);
        ini.WriteBool(s, QStringLiteral("ExecuteScriptAfterCreating"), ExecuteScriptAfterCreating);
        // The fields can be written as they are, since the setters never leave roll-back on
        // without abort-on-error.
        ini.WriteBool(s, QStringLiteral("AbortOnError"), m_abortOnError);
        ini.WriteBool(s, QStringLiteral("RollBackOnAbort"), m_rollBackOnAbort);

        WriteConnection(ini, kSourceSection, savePasswords, GetSourceDatabase());
        WriteConnection(ini, kTargetSection, savePasswords, GetTargetDatabase());

        m_compareOptions->Save(ini, s);
        SaveListToIni(ini, kTargetExcludedSection, m_targetExcluded, kExcludedItemFormat);
        SaveListToIni(ini, kSourceExcludedSection, m_sourceExcluded, kExcludedItemFormat);
        // Stays inside the try block so that a failed write also reaches the caller as
        // EProjectFileError.
        ini.UpdateFile();
    } catch (const EIniFileException &e) {
        throw EProjectFileError(e.Message());
    }
    // The file now carries the program's version, and the members follow it.
    MajorVersion = major;
    MinorVersion = minor;
    // The secret store is written once the file is: a file that could not
    // be saved leaves no password behind either.
    if (!savePasswords)
        return QString();
    QStringList messages;
    for (TMetaDatabase *database : {GetSourceDatabase(), GetTargetDatabase()}) {
        if (!database)
            continue;
        const QString message =
            StoreConnectionPassword(database->GetHost(), database->GetLogin(), database->GetPassword());
        // Both sides usually fail for the same reason; an unreachable store then gives the user
        // one line instead of two.
        if (!message.isEmpty() && !messages.contains(message))
            messages << message;
    }
    return messages.join(QLatin1Char('\n'));
}

void TBaseProjectOptions::TakeWindowPlacement(const IProjectWindowPlacement *view)
{
    // Without a view in its normal state the four edges become 0, an empty rectangle that
    // ApplyWindowPlacement takes as nothing to restore.
    if (!view || !view->IsNormalState()) {
        WindowLeft = WindowTop = WindowRight = WindowBottom = 0;
        SplitterPosition = 420;
        Layout = NoLayoutName();
        return;
    }
    const QRect geometry = view->WindowGeometry();
    WindowLeft = geometry.left();
    WindowTop = geometry.top();
    // Stores the edge just past the window: left 100 and width 800 give 900, where QRect::right()
    // would give 899. ApplyWindowPlacement gets the width back as 900 - 100.
    WindowRight = geometry.left() + geometry.width();
    WindowBottom = geometry.top() + geometry.height();
    SplitterPosition = view->TreePanelWidth();
    Layout = view->LayoutName();
}

void TBaseProjectOptions::ApplyWindowPlacement(IProjectWindowPlacement *view) const
{
    // An empty or inverted rectangle leaves the view wholly alone, its tree panel width and layout
    // included. That covers a file without window keys, whose edges load as 0.
    if (!view || WindowLeft >= WindowRight || WindowTop >= WindowBottom)
        return;
    view->SetWindowGeometry(
        QRect(WindowLeft, WindowTop, WindowRight - WindowLeft, WindowBottom - WindowTop - 1));
    view->SetTreePanelWidth(SplitterPosition);
    view->SetLayoutName(Layout);
}
