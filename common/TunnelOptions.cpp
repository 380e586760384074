/*
 * Moves a set of tunnel settings between another instance, an INI section and the settings
 * interfaces of a frame or database object. The INI path hands the object to TIniStorage and
 * steers it with callbacks that scramble the password and choose what is saved. The application
 * constants decide which tunnel kinds take part in saving and in the exchange with the interfaces,
 * while loading from an INI section applies no such filter. All copying goes through the virtual
 * getters and setters, so overrides in a derived class take effect.
 */
#include "common/TunnelOptions.h"

#include "common/AppConsts.h"
#include "common/StoringClasses.h"
#include "common/TempFiles.h"
#include "platform/IniFile.h"

TTunnelOptions::TTunnelOptions(TBaseAppConsts *appConsts) : m_appConsts(appConsts) {}

// Constants given to the constructor win over the process's own. The callers below still test the
// result for null and then treat both tunnel kinds as not offered.
TBaseAppConsts *TTunnelOptions::AppConsts() const
{
    return m_appConsts ? m_appConsts : ::AppConsts();
}

void TTunnelOptions::Assign(const TPersistent *source)
{
    // A null source fails this cast as well and so goes to the inherited assignment.
    auto *other = dynamic_cast<const TTunnelOptions *>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    SetHTTPUrl(other->GetHTTPUrl());
    SetSSHHostName(other->GetSSHHostName());
    SetSSHKeyFile(other->GetSSHKeyFile());
    SetSSHPassword(other->GetSSHPassword());
    SetSSHPort(other->GetSSHPort());
    SetSSHUseKeyFile(other->GetSSHUseKeyFile());
    SetSSHUserName(other->GetSSHUserName());
    SetTunnelType(other->GetTunnelType());
    m_appConsts = other->m_appConsts;
}

namespace
{
const QString kPasswordKey = QStringLiteral("SSHPassword");
}

void TTunnelOptions::LoadFromIni(const QString &fileName, const QString &section, bool scramblePassword)
{
    kv::TMemIniFile ini(fileName);
    LoadFromIni(ini, section, scramblePassword);
}

void TTunnelOptions::SaveToIni(const QString &fileName, const QString &section, bool scramblePassword)
{
    kv::TMemIniFile ini(fileName);
    SaveToIni(ini, section, scramblePassword);
    // The overload called above changes only the INI object, so the file has to be written here.
    ini.UpdateFile();
}

void TTunnelOptions::LoadFromIni(kv::TCustomIniFile &ini, const QString &section, bool scramblePassword)
{
    TIniStorage storage;
    storage.SetSection(section);
    storage.SetInstance(this);
    // The key is fetched when the hook runs. A password saved under one project key can't be read
    // back after the key is replaced by another.
    storage.SetAfterReadHook([scramblePassword](TPersistent *, const QString &prop, QString &value) {
        if (scramblePassword && prop == kPasswordKey)
            value = DescrambleString(value, ProjectScrambleKey());
    });
    storage.LoadFromIniFile(ini);
}

void TTunnelOptions::SaveToIni(kv::TCustomIniFile &ini, const QString &section, bool scramblePassword)
{
    const TBaseAppConsts *consts = AppConsts();
    const bool ssh = consts && consts->SupportsSSHTunneling();
    const bool http = consts && consts->SupportsHTTPTunneling();
    TIniStorage storage;
    storage.SetSection(section);
    storage.SetInstance(this);
    // Everything except the type and the HTTP address counts as an SSH setting, the password
    // included. With neither kind offered, TunnelType alone is accepted.
    storage.SetSaveFilter([ssh, http](TPersistent *, const QString &prop, bool &accept) {
        if (prop == QLatin1String("TunnelType"))
            accept = true;
        else if (prop == QLatin1String("HTTPUrl"))
            accept = http;
        else
            accept = ssh;
    });
    storage.SetBeforeWriteHook([scramblePassword](TPersistent *, const QString &prop, QString &value) {
        if (scramblePassword && prop == kPasswordKey)
            value = ScrambleString(value, ProjectScrambleKey());
    });
    storage.WriteToIniFile(ini);
}

void TTunnelOptions::ReadFromSettings(const ISSHTunnelSettings *ssh, const IHTTPTunnelSettings *http)
{
    const TBaseAppConsts *consts = AppConsts();
    // SSH is handled first and HTTP second, so when both interfaces report their tunnel as used,
    // the type ends as ttHTTP.
    if (ssh && consts && consts->SupportsSSHTunneling()) {
        SetSSHHostName(ssh->GetSSHHostName());
        SetSSHPort(ssh->GetSSHPort());
        SetSSHUserName(ssh->GetSSHUserName());
        SetSSHPassword(ssh->GetSSHPassword());
        SetSSHKeyFile(ssh->GetSSHKeyFile());
        SetSSHUseKeyFile(ssh->GetSSHUseKeyFile());
        if (ssh->GetUseSSH())
            SetTunnelType(ttSSH);
    }
    if (http && consts && consts->SupportsHTTPTunneling()) {
        SetHTTPUrl(http->GetHTTPUrl());
        if (http->GetUseHTTP())
            SetTunnelType(ttHTTP);
    }
}

void TTunnelOptions::WriteToSettings(ISSHTunnelSettings *ssh, IHTTPTunnelSettings *http) const
{
    const TBaseAppConsts *consts = AppConsts();
    if (ssh && consts && consts->SupportsSSHTunneling()) {
        // The type holds a single value, so at most one of the two "use" flags is written as true.
        ssh->SetUseSSH(GetTunnelType() == ttSSH);
        ssh->SetSSHHostName(GetSSHHostName());
        ssh->SetSSHPort(GetSSHPort());
        ssh->SetSSHUserName(GetSSHUserName());
        ssh->SetSSHPassword(GetSSHPassword());
        ssh->SetSSHUseKeyFile(GetSSHUseKeyFile());
        // The key file's path is passed on only while it is in use; otherwise the receiver gets an
        // empty path, and reading the settings back from it doesn't restore the old one.
        ssh->SetSSHKeyFile(GetSSHUseKeyFile() ? GetSSHKeyFile() : QString());
    }
    if (http && consts && consts->SupportsHTTPTunneling()) {
        http->SetHTTPUrl(GetHTTPUrl());
        http->SetUseHTTP(GetTunnelType() == ttHTTP);
    }
}

bool SupportsTunneling(const TBaseAppConsts *appConsts)
{
    return appConsts && (appConsts->SupportsSSHTunneling() || appConsts->SupportsHTTPTunneling());
}
