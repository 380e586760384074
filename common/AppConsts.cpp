/*
 * Builds the identity of the running product, such as its titles, registry keys and project-file
 * texts, and keeps the process-wide pointers through which other layers read it. A family object
 * owns one constants object per product slot, and each product points back to its family for the
 * DBMS name and tunnel support. CreateAppConsts fills the slots and publishes the first family
 * made; FreeAppConsts withdraws it before deleting it. Until a family is installed, and again
 * after it is freed, the getters fall back to built-in SQL Server defaults. The shared pointers
 * are atomics, while the text lookup sits behind a read-write lock.
 */
#include "common/AppConsts.h"

#include "common/TunnelOptions.h"
#include "platform/IniFile.h"

#include <QReadWriteLock>
#include <atomic>

namespace
{
// Ends in a backslash, so titles are appended to it directly.
const QString kQuenKey = QStringLiteral("\\Software\\Quen\\");
} // namespace

// ---- family -----------------------------------------------------------------

TBaseQuenAppConsts::TBaseQuenAppConsts() = default;
// Defined here because destroying the owned products needs the complete TToolConsts, which the
// header only declares ahead of the family class.
TBaseQuenAppConsts::~TBaseQuenAppConsts() = default;

// Must run after construction: inside the base constructor the virtual CreateProduct would still
// be the base version, which makes nothing. A second run replaces the products, so pointers taken
// from GetProduct before it would dangle.
void TBaseQuenAppConsts::CreateProducts()
{
    // Only the order of creation differs from the slot numbers; each product is still stored under
    // its own slot. Every slot must appear once, or its product is never made.
    static const int order[ProductSlotCount] = {0, 1, 3, 4, 5, 6, 7, 8, 2, 9, 10};
    for (int slot : order) {
        m_products[slot] = CreateProduct(slot);
        if (m_products[slot])
            m_products[slot]->SetFamily(this);
    }
}

TToolConsts *TBaseQuenAppConsts::GetProduct(int slot) const
{
    if (slot < 0 || slot >= ProductSlotCount)
        return nullptr;
    return m_products[slot].get();
}

// The empty result for a family without a title carries through to the MRU, repository and SSH
// keys, so none of them ends up directly under the shared root. The SQL Server family gives
// "\Software\Quen\MS SQL Kelvane Manager", and its MRU key adds "\MRU".
QString TBaseQuenAppConsts::GetFamilyKey() const
{
    const QString title = GetManagerTitle();
    return title.isEmpty() ? QString() : kQuenKey + title;
}

QString TBaseQuenAppConsts::GetFamilyMRUKey() const
{
    const QString key = GetFamilyKey();
    return key.isEmpty() ? QString() : key + QStringLiteral("\\MRU");
}

QString TBaseQuenAppConsts::GetRepositoryKey() const
{
    const QString key = GetFamilyKey();
    return key.isEmpty() ? QString() : key + QStringLiteral("\\Repository");
}

QString TBaseQuenAppConsts::GetSSHKey() const
{
    const QString key = GetFamilyKey();
    return key.isEmpty() ? QString() : key + QStringLiteral("\\SSH");
}

QString TMSQuenAppConsts::GetDbmsName() const
{
    return QStringLiteral("SQL Server");
}

QString TMSQuenAppConsts::GetManagerTitle() const
{
    return QStringLiteral("MS SQL Kelvane Manager");
}

QString TMSQuenAppConsts::GetSupportUrl() const
{
    return QStringLiteral("https://kelvane.example.org/support");
}

std::unique_ptr<TToolConsts> TMSQuenAppConsts::CreateProduct(int slot) const
{
    if (slot == DBKelvaneSlot)
        return std::make_unique<TMSDBKelvaneConsts>();
    return nullptr;
}

// ---- products -----------------------------------------------------------------

TBaseQuenAppConsts *TToolConsts::GetFamily() const
{
    // The cast gives nullptr when the installed constants are not a family descriptor, so callers
    // have to test the result.
    return m_family ? m_family : dynamic_cast<TBaseQuenAppConsts *>(AppConsts());
}

// For this product it gives "Database Kelvane for SQL Server".
QString TToolConsts::GetFullTitle() const
{
    const TBaseQuenAppConsts *family = GetFamily();
    const QString dbms = family ? family->GetDbmsName() : QString();
    return dbms.isEmpty() ? GetName() : GetName() + QStringLiteral(" for ") + dbms;
}

QString TToolConsts::GetRegistryKey() const
{
    return kQuenKey + GetTitle();
}

QString TBaseUtilityConsts::GetRegistryKey() const
{
    return kQuenKey + GetRegistryName();
}

QString TBaseUtilityConsts::GetProjectDescription(const QString &fileName) const
{
    const QString etalon = QStringLiteral("Etalon");
    const QString target = QStringLiteral("Target");
    return QStringLiteral("Source connection: \r\n") + GetHostDescription(fileName, etalon) +
           GetTunnelDescription(fileName, etalon) + QStringLiteral("\r\n\r\n") +
           QStringLiteral("Target connection: \r\n") + GetHostDescription(fileName, target) +
           GetTunnelDescription(fileName, target);
}

QString TBaseUtilityConsts::GetHostDescription(const QString &fileName, const QString &section) const
{
    // The stored host counts only when "Remote" is on. Remote on with Host=srv and Port=1433 gives
    // "Host: srv", then "Port: 1433" on the next line; with Remote off the first line is "Host:
    // localhost" whatever Host holds.
    const kv::TMemIniFile ini(fileName);
    QString text = QStringLiteral("Host: ");
    if (ini.ReadBool(section, QStringLiteral("Remote"), false))
        text += ini.ReadString(section, QStringLiteral("Host"), QStringLiteral("localhost"));
    else
        text += QStringLiteral("localhost");
    if (ini.ValueExists(section, QStringLiteral("Port")))
        text += QStringLiteral("\r\nPort: ") +
                ini.ReadString(section, QStringLiteral("Port"), QStringLiteral("0"));
    if (ini.ValueExists(section, QStringLiteral("DBFile")))
        text +=
            QStringLiteral("\r\nDatabase: ") + ini.ReadString(section, QStringLiteral("DBFile"), QString());
    return text;
}

QString TBaseUtilityConsts::GetTunnelDescription(const QString &fileName, const QString &section) const
{
    const TBaseQuenAppConsts *family = GetFamily();
    // A family without tunnels, such as the SQL Server one, returns here before the project file
    // is read.
    if (!family || (!family->SupportsSSH() && !family->SupportsHTTP()))
        return QString();
    TTunnelOptions options(const_cast<TBaseQuenAppConsts *>(family));
    options.LoadFromIni(fileName, section, false);
    // The kind is checked against the family again, because the project may name a tunnel that
    // this family does not offer; such a tunnel is left out of the text.
    if (options.GetTunnelType() == TTunnelOptions::ttSSH && family->SupportsSSH())
        return QStringLiteral("\r\nSSH Tunnel - %1:%2")
            .arg(options.GetSSHHostName(), QString::number(options.GetSSHPort()));
    if (options.GetTunnelType() == TTunnelOptions::ttHTTP && family->SupportsHTTP())
        return QStringLiteral("\r\nHTTP Tunnel - %1").arg(options.GetHTTPUrl());
    return QString();
}

// With the extension ".vqx" the first part reads "Database Kelvane for SQL Server templates
// (*.vqx)|*.vqx".
QString TBaseUtilityConsts::GetTemplatesFilter() const
{
    const QString ext = GetProjectExt();
    return GetFullTitle() + QStringLiteral(" templates (*") + ext + QStringLiteral(")|*") + ext +
           QStringLiteral("|All files (*.*)|*.*");
}

QString TMSKelvaneConsts::GetName() const
{
    return QStringLiteral("Database Kelvane");
}

QString TMSKelvaneConsts::GetShortName() const
{
    return QStringLiteral("MsKelvane");
}

QString TMSKelvaneConsts::GetShortTitle() const
{
    return QStringLiteral("DB Kelvane");
}

QString TMSKelvaneConsts::GetHomePageUrl() const
{
    return QStringLiteral("https://kelvane.example.org/");
}

QString TMSKelvaneConsts::GetOnlineReferenceUrl() const
{
    return QStringLiteral("https://kelvane.example.org/docs/");
}

QString TMSKelvaneConsts::GetFaqUrl() const
{
    return QStringLiteral("https://kelvane.example.org/faq/");
}

QString TMSKelvaneConsts::GetTitle() const
{
    return QStringLiteral("MS SQL Database Kelvane");
}

QString TMSKelvaneConsts::GetProjectExt() const
{
    return QStringLiteral(".vqx");
}

QString TMSKelvaneConsts::GetRecentProjectsKey() const
{
    return QStringLiteral("Forms\\MainForm\\Settings");
}

QString TMSKelvaneConsts::GetRecentProjectsValue() const
{
    return QStringLiteral("ProjectList");
}

QString TMSKelvaneConsts::GetProductId() const
{
    return QStringLiteral("MsDbKelvane");
}

QString TMSKelvaneConsts::GetConsoleName() const
{
    return QStringLiteral("MsKelvaneC");
}

QString TMSKelvaneConsts::GetLogSwitch() const
{
    return QStringLiteral("-log");
}

QString TMSKelvaneConsts::GetProductFolderName() const
{
    return QStringLiteral("MS SQL Database Kelvane");
}

QString TMSKelvaneConsts::GetProductName() const
{
    return QStringLiteral("MS SQL Database Kelvane");
}

// Names the same place as GetRecentProjectsKey, as GetListValueName does for
// GetRecentProjectsValue; change the pairs together.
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

// The defaults until the application installs its family: this family,
// with its product, and that product.
TMSQuenAppConsts &DefaultFamily()
{
    // The static initializer runs once even with several threads calling, and the products are
    // made before the pointer is handed out. This family is not stored in g_family, so
    // GetAppConsts still answers nullptr while it is in use.
    static TMSQuenAppConsts *family = [] {
        static TMSQuenAppConsts instance;
        instance.CreateProducts();
        return &instance;
    }();
    return *family;
}
// A separate object from the default family's own product. It has no back reference, so its
// GetFamily goes through AppConsts.
TMSKelvaneConsts g_defaultUtilityConsts;
std::atomic<TBaseAppConsts *> g_appConsts{nullptr};
std::atomic<TBaseQuenAppConsts *> g_family{nullptr};
std::atomic<TBaseUtilityConsts *> g_utilityConsts{&g_defaultUtilityConsts};

std::atomic<int> g_engineCode{3};

// The lookup is installed once on the main thread and read from any thread.
QReadWriteLock g_lookupLock;
TLanguageLookup g_lookup;

} // namespace

TBaseAppConsts *AppConsts()
{
    TBaseAppConsts *consts = g_appConsts.load();
    return consts ? consts : &DefaultFamily();
}

void SetAppConsts(TBaseAppConsts *consts)
{
    g_appConsts.store(consts);
}

TBaseUtilityConsts *UtilityConsts()
{
    return g_utilityConsts.load();
}

void SetUtilityConsts(TBaseUtilityConsts *consts)
{
    // Null restores the default, so UtilityConsts never returns nullptr.
    g_utilityConsts.store(consts ? consts : &g_defaultUtilityConsts);
}

int GetEngineCode()
{
    return g_engineCode.load();
}

void SetEngineCode(int code)
{
    g_engineCode.store(code);
}

void SetLanguageLookup(TLanguageLookup lookup)
{
    QWriteLocker lock(&g_lookupLock);
    g_lookup = std::move(lookup);
}

void LocalizedString(const QString &key, const QString &defaultText, QString &result)
{
    // The lock is held while the lookup runs, so a lookup cannot be replaced in mid-call; for the
    // same reason it must not call SetLanguageLookup itself.
    QReadLocker lock(&g_lookupLock);
    QString text;
    if (g_lookup && g_lookup(key, text))
        result = text;
    else
        result = defaultText;
}

// Ownership passes to the caller, who ends it with FreeAppConsts. The family must not be null.
TBaseQuenAppConsts *CreateAppConsts(std::unique_ptr<TBaseQuenAppConsts> family)
{
    family->CreateProducts();
    TBaseQuenAppConsts *created = family.release();
    TBaseQuenAppConsts *expected = nullptr;
    // Only succeeds while no family is registered. A later family is still built and returned, but
    // the global pointers stay with the first.
    if (g_family.compare_exchange_strong(expected, created)) {
        SetAppConsts(created);
        // A family with no product in that slot, or one that is not a utility product, yields null
        // here and so leaves the default utility constants in place.
        SetUtilityConsts(dynamic_cast<TBaseUtilityConsts *>(created->GetDBKelvaneConsts()));
    }
    return created;
}

TBaseQuenAppConsts *GetAppConsts()
{
    return g_family.load();
}

void FreeAppConsts(TBaseQuenAppConsts *&family)
{
    if (!family)
        return;
    TBaseQuenAppConsts *expected = family;
    // The globals are turned back to the defaults before the delete, because the utility constants
    // may be a product owned by this family. Freeing a family that was never registered leaves
    // them alone.
    if (g_family.compare_exchange_strong(expected, nullptr)) {
        SetUtilityConsts(nullptr);
        SetAppConsts(nullptr);
    }
    delete family;
    family = nullptr;
}
