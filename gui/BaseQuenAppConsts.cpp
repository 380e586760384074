/*
 * Supplies the program's titles, version, registry keys and web addresses, and looks up registered
 * databases. TBaseKVLConsts takes most of its texts from the tool constants chosen by
 * GetToolConsts and appends subkeys to their registry key. KVLConsts creates the shared instance
 * on demand, and FreeKVLConsts drops it. Separately, OpenRepository loads the registrations in
 * which FindRegisteredAlias seeks the best alias for a host.
 */
#include "gui/BaseQuenAppConsts.h"

#include "gui/GuiHooks.h"
#include "gui/vtFileInfo.h"
#include "metadata/MetaDatabase.h"
#include "metadata/MetaRepository.h"
#include "mssql/MSSQLDatabase.h"

namespace
{

// The entire text must be a number: "12" gives 12, but "12b" and an empty text give 0.
int LeadingNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

std::unique_ptr<TBaseKVLConsts> &GlobalKVLConsts()
{
    static std::unique_ptr<TBaseKVLConsts> consts;
    return consts;
}

} // namespace

TBaseKVLConsts::TBaseKVLConsts(TBaseQuenAppConsts *family) : m_family(family) {}

QString TBaseKVLConsts::GetVersionText() const
{
    const quint32 build = GetBuildNumber();
    // Build 120 of version 5.2.1 gives "5.2.1 (build 120)", with the word in the active language.
    // Builds below 100, including 0, show the plain file version.
    if (build >= 100)
        return QStringLiteral("%1 (%2 %3)")
            .arg(GetShortVersionText(), LocalizedString(QStringLiteral("sBuild"), QStringLiteral("build")),
                 QString::number(build));
    return GetFileVersionString();
}

int TBaseKVLConsts::GetMajorVersion() const
{
    const QString text = GetVersionText();
    const int dot = text.indexOf(QLatin1Char('.'));
    return LeadingNumber(dot < 0 ? text : text.left(dot));
}

int TBaseKVLConsts::GetMinorVersion() const
{
    const QString text = GetVersionText();
    const int first = text.indexOf(QLatin1Char('.'));
    if (first < 0)
        return 0;
    // In "5.2.1" the dots are at 1 and 3, so one character from position 2 is taken, giving 2.
    // Without a second dot the rest of the text is used.
    const int second = text.indexOf(QLatin1Char('.'), first + 1);
    return LeadingNumber(second < 0 ? text.mid(first + 1) : text.mid(first + 1, second - first - 1));
}

TBaseQuenAppConsts *TBaseKVLConsts::GetFamily() const
{
    // A missing family is looked up at each call, so the object follows whatever GetAppConsts
    // returns at that time.
    return m_family ? m_family : GetAppConsts();
}

TBaseUtilityConsts *TBaseKVLConsts::GetToolConsts() const
{
    TBaseQuenAppConsts *family = GetFamily();
    // The family's constants serve only if they are a TBaseUtilityConsts; otherwise the global
    // ones do. Callers use the result without a null test.
    if (family)
        if (auto *consts = dynamic_cast<TBaseUtilityConsts *>(family->GetDBKelvaneConsts()))
            return consts;
    return UtilityConsts();
}

QString TBaseKVLConsts::GetRegistryKey() const
{
    // The compare options, forms, layouts and MRU keys all start with this one, so a different
    // tool key moves them together.
    return GetToolConsts()->GetRegistryKey();
}

QString TBaseKVLConsts::GetFullTitle() const
{
    return GetToolConsts()->GetFullTitle();
}

QString TBaseKVLConsts::GetShortTitle() const
{
    return GetToolConsts()->GetShortTitle();
}

QString TBaseKVLConsts::GetCompareOptionsKey() const
{
    return GetRegistryKey() + QStringLiteral("\\Preferences\\Environment\\SQLKelvaneOpt\\CompareOptions");
}

QString TBaseKVLConsts::GetFormsKey() const
{
    return GetRegistryKey() + QStringLiteral("\\Forms");
}

QString TBaseKVLConsts::GetLayoutsKey() const
{
    // Like the MRU key this ends in a backslash, so a name can be appended directly; the forms and
    // compare options keys do not.
    return GetRegistryKey() + QStringLiteral("\\Preferences\\Layouts\\");
}

QString TBaseKVLConsts::GetMRUKey() const
{
    return GetRegistryKey() + QStringLiteral("\\MRU\\");
}

QString TBaseKVLConsts::GetHomePageUrl() const
{
    return GetToolConsts()->GetHomePageUrl();
}

QString TBaseKVLConsts::GetOnlineReferenceUrl() const
{
    return GetToolConsts()->GetOnlineReferenceUrl();
}

QString TBaseKVLConsts::GetSupportUrl() const
{
    // Unlike the other addresses this comes from the family itself, and is empty when there is
    // none.
    TBaseQuenAppConsts *family = GetFamily();
    return family ? family->GetSupportUrl() : QString();
}

QString TBaseKVLConsts::GetProductKeyName() const
{
    return GetToolConsts()->GetProductKeyName();
}

QString TBaseKVLConsts::GetVersionKeyName() const
{
    return GetToolConsts()->GetVersionKeyName();
}

QString TBaseKVLConsts::GetGeneralSectionName() const
{
    return GetToolConsts()->GetGeneralSectionName();
}

TBaseKVLConsts *KVLConsts()
{
    std::unique_ptr<TBaseKVLConsts> &consts = GlobalKVLConsts();
    if (!consts) {
        // The instance below gets no family of its own and relies on GetAppConsts, so a default
        // set is created first if none exists.
        if (!GetAppConsts())
            CreateAppConsts<TMSQuenAppConsts>();
        consts = std::make_unique<TBaseKVLConsts>();
    }
    return consts.get();
}

void FreeKVLConsts()
{
    // Pointers obtained from KVLConsts become invalid here; its next call builds a new instance.
    GlobalKVLConsts().reset();
}

std::unique_ptr<TMetaRepository> CreateRepository(const TBaseQuenAppConsts *family)
{
    auto repository = std::make_unique<TMetaRepository>();
    repository->InstallDefaultFilters();
    return repository;
}

bool OpenRepository(const TBaseQuenAppConsts *family, std::unique_ptr<TMetaRepository> &repository)
{
    // Any repository the caller held is destroyed here. The new one stays with the caller even
    // when loading fails and false is returned.
    repository = CreateRepository(family);
    repository->SetRootKey(HKEY_CURRENT_USER);
    repository->SetKeyPath(family ? family->GetRepositoryKey() : QString());
    return repository->Load();
}

void FreeRepository(std::unique_ptr<TMetaRepository> &repository)
{
    repository.reset();
}

bool FindRegisteredAlias(const TMetaRepository *repository, const QString &host, QString &alias)
{
    if (!repository)
        return false;
    TMetaDatabases *databases = repository->GetDatabases();
    if (!databases)
        return false;
    // Below the lowest possible score of 0, so a match on the host alone still counts, and a
    // negative value at the end means no match.
    int best = -1;
    QString found;
    for (int i = 0; i < databases->Count(); ++i) {
        auto *database = dynamic_cast<const TMetaDatabase *>(databases->GetItem(i));
        // Hosts are compared as whole texts, ignoring case: "DB1" matches "db1" but not
        // "db1.local".
        if (!database || database->GetHost().compare(host, Qt::CaseInsensitive) != 0)
            continue;
        // A name outweighs everything else together. Named with login and password scores 500 + 70
        // + 40 = 610, named with Windows authentication 700, unnamed with Windows authentication
        // 200.
        int score = database->GetName().isEmpty() ? 0 : 500;
        auto *ms = dynamic_cast<const TMSDatabase *>(database);
        if (ms && ms->GetWinAuth()) {
            score += 200;
        } else {
            if (!database->GetLogin().isEmpty())
                score += 70;
            if (!database->GetPassword().isEmpty())
                score += 40;
        }
        // Strictly greater, so the first of several equal entries wins.
        if (score > best) {
            best = score;
            found = database->GetAlias();
        }
    }
    if (best < 0)
        return false;
    // The caller's alias changes only on success.
    alias = found;
    return true;
}
