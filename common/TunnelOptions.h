#pragma once

// How a connection would reach its server through a tunnel: not at all,
// through SSH or through an HTTP tunnel script. This product offers neither
// tunnel (see TBaseAppConsts), so only the tunnel type is ever saved, the
// settings interfaces below are never filled or read, and no transport
// exists behind the settings.

#include "platform/Reflection.h"

#include <QString>

class TBaseAppConsts;

namespace kv
{
class TCustomIniFile;
}

// The SSH tunnel settings a connection frame or a database object offers.
class ISSHTunnelSettings
{
public:
    virtual ~ISSHTunnelSettings() = default;
    virtual bool GetUseSSH() const = 0;
    virtual void SetUseSSH(bool value) = 0;
    virtual QString GetSSHHostName() const = 0;
    virtual void SetSSHHostName(const QString &value) = 0;
    virtual int GetSSHPort() const = 0;
    virtual void SetSSHPort(int value) = 0;
    virtual QString GetSSHUserName() const = 0;
    virtual void SetSSHUserName(const QString &value) = 0;
    virtual QString GetSSHPassword() const = 0;
    virtual void SetSSHPassword(const QString &value) = 0;
    virtual QString GetSSHKeyFile() const = 0;
    virtual void SetSSHKeyFile(const QString &value) = 0;
    virtual bool GetSSHUseKeyFile() const = 0;
    virtual void SetSSHUseKeyFile(bool value) = 0;
};

// The HTTP tunnel settings a connection frame or a database object offers.
class IHTTPTunnelSettings
{
public:
    virtual ~IHTTPTunnelSettings() = default;
    virtual bool GetUseHTTP() const = 0;
    virtual void SetUseHTTP(bool value) = 0;
    virtual QString GetHTTPUrl() const = 0;
    virtual void SetHTTPUrl(const QString &value) = 0;
};

class TTunnelOptions : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TTunnelOptions)
public:
    enum TTunnelType { ttNotUse = 0, ttSSH = 1, ttHTTP = 2 };
    Q_ENUM(TTunnelType)

private:
    Q_PROPERTY(QString HTTPUrl READ GetHTTPUrl WRITE SetHTTPUrl)
    Q_PROPERTY(QString SSHHostName READ GetSSHHostName WRITE SetSSHHostName)
    Q_PROPERTY(QString SSHKeyFile READ GetSSHKeyFile WRITE SetSSHKeyFile)
    Q_PROPERTY(QString SSHPassword READ GetSSHPassword WRITE SetSSHPassword)
    Q_PROPERTY(int SSHPort READ GetSSHPort WRITE SetSSHPort)
    Q_PROPERTY(bool SSHUseKeyFile READ GetSSHUseKeyFile WRITE SetSSHUseKeyFile)
    Q_PROPERTY(QString SSHUserName READ GetSSHUserName WRITE SetSSHUserName)
    Q_PROPERTY(TTunnelType TunnelType READ GetTunnelType WRITE SetTunnelType)

public:
    // The constants are not owned; nullptr stands for the process's own.
    explicit TTunnelOptions(TBaseAppConsts *appConsts = nullptr);

    // From other tunnel options: the eight settings (the password as it is)
    // and the constants; other sources go to the inherited assignment.
    void Assign(const TPersistent *source) override;

    // Reads every setting present in the section; with `scramblePassword`
    // the SSH password is kept in its scrambled form in the file.
    void LoadFromIni(const QString &fileName, const QString &section, bool scramblePassword);
    // Writes the tunnel type, and the settings of each tunnel kind only when
    // the product offers that kind.
    void SaveToIni(const QString &fileName, const QString &section, bool scramblePassword);
    // The same two on an INI object that the caller holds; the save does
    // not write the file.
    void LoadFromIni(kv::TCustomIniFile &ini, const QString &section, bool scramblePassword);
    void SaveToIni(kv::TCustomIniFile &ini, const QString &section, bool scramblePassword);

    // Exchanges the settings with an object offering the settings interfaces
    // (only for the tunnel kinds the product offers).
    template <class TFrame> void ReadFromFrame(TFrame *frame)
    {
        ReadFromSettings(dynamic_cast<ISSHTunnelSettings *>(frame),
                         dynamic_cast<IHTTPTunnelSettings *>(frame));
    }
    template <class TFrame> void WriteToFrame(TFrame *frame) const
    {
        WriteToSettings(dynamic_cast<ISSHTunnelSettings *>(frame),
                        dynamic_cast<IHTTPTunnelSettings *>(frame));
    }
    void ReadFromSettings(const ISSHTunnelSettings *ssh, const IHTTPTunnelSettings *http);
    void WriteToSettings(ISSHTunnelSettings *ssh, IHTTPTunnelSettings *http) const;

    TBaseAppConsts *AppConsts() const;

    virtual QString GetHTTPUrl() const { return m_httpUrl; }
    virtual QString GetSSHHostName() const { return m_sshHostName; }
    virtual QString GetSSHKeyFile() const { return m_sshKeyFile; }
    virtual QString GetSSHPassword() const { return m_sshPassword; }
    virtual QString GetSSHUserName() const { return m_sshUserName; }
    virtual TTunnelType GetTunnelType() const { return m_tunnelType; }
    virtual bool GetSSHUseKeyFile() const { return m_sshUseKeyFile; }
    virtual int GetSSHPort() const { return m_sshPort; }
    virtual void SetHTTPUrl(const QString &v) { m_httpUrl = v; }
    virtual void SetSSHHostName(const QString &v) { m_sshHostName = v; }
    virtual void SetSSHKeyFile(const QString &v) { m_sshKeyFile = v; }
    virtual void SetSSHPassword(const QString &v) { m_sshPassword = v; }
    virtual void SetSSHPort(int v) { m_sshPort = v; }
    virtual void SetSSHUseKeyFile(bool v) { m_sshUseKeyFile = v; }
    virtual void SetSSHUserName(const QString &v) { m_sshUserName = v; }
    virtual void SetTunnelType(TTunnelType v) { m_tunnelType = v; }

private:
    int m_sshPort = 0;
    QString m_httpUrl;
    QString m_sshHostName;
    QString m_sshUserName;
    QString m_sshPassword;
    QString m_sshKeyFile;
    TTunnelType m_tunnelType = ttNotUse;
    bool m_sshUseKeyFile = false;
    TBaseAppConsts *m_appConsts = nullptr;
};

// Whether the product offers a tunnel of either kind (never in this product).
bool SupportsTunneling(const TBaseAppConsts *appConsts);
