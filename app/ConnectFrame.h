#pragma once

// The connection frame of one side of the compare wizard's Connection
// page: a tab control with "Connect Options" (the server kind's connect
// frame, from the window-class factory) and "Tunneling" (the tunnelling
// frame, shown only when the product offers a tunnel kind; this one offers
// none). It edits the side's connection preferences of the project.
//
// What the wizard uses:
// - the constructor fills the frame once (InitConnection);
// - SetOnChange installs the one handler that every edit of either inner
//   frame raises (with the inner frame as the sender);
// - AssignPrefs copies other preferences into the side's (the other
//   side's server, when both databases are on one server) and shows them,
//   raising no change;
// - SetFrameEnabled(false) leaves only the database, login, password and
//   authentication controls usable;
// - UpdateTunnelingCaption marks the tab while a tunnel is chosen;
// - ConnectFrame() answers the connect frame, which offers IRequiredFields
//   (RequiredFields.h) and the LoginChanged and PasswordChanged marks;
//   TunnelingFrame() the tunnelling frame and its tunnel options.
// The wizard reaches all of this through IWizardConnectionFrame;
// RegisterWizardConnectionFrameClass makes this frame the wizard's.

#include "app/WizardConnectionFrame.h"
#include "gui/LocFm.h"

#include <functional>

class QTabWidget;
class TCompareProjectModel;
class TConnectionPrefs;
class TfrSrvConnect;
class TMSDatabase;
class TTunnelingFrame;

class TfrmConnection : public TLocalizedFrame, public IWizardConnectionFrame
{
    Q_OBJECT
public:
    using TChangeEvent = std::function<void(QObject *sender)>;

    // The frame of side 0 (source) or 1 (target) of `project` (not owned).
    TfrmConnection(QWidget *owner, int side, TCompareProjectModel *project);
    ~TfrmConnection() override;
    QString DesignClassName() const override { return QStringLiteral("TfrmConnection"); }

    QTabWidget *pcConnection = nullptr;
    QWidget *tsConnectOptions = nullptr;
    QWidget *tsTunneling = nullptr;

    int Side() const { return m_side; }
    TCompareProjectModel *Project() const { return m_project; }
    // The side's preferences and database object in the project.
    TConnectionPrefs *Prefs() const { return m_prefs; }
    TMSDatabase *Database() const { return m_database; }
    TfrSrvConnect *ConnectFrame() const { return m_connectFrame; }
    // nullptr when the project model makes none.
    TTunnelingFrame *TunnelingFrame() const { return m_tunnelingFrame; }

    // The side's values: the last connection, replaced by the side's
    // database object when the project has a file (or when new projects
    // do not start from the last connection); a new project that starts
    // from it gets no password unless the last password is kept. The
    // connect frame then shows them, with no change marks.
    void InitConnection();
    // The connect frame shows the preferences; the tunnelling frame its
    // defaults.
    void LoadFromPrefs();
    // Copies `source` into the side's preferences and shows them; neither
    // inner frame raises its change meanwhile, and the login and password
    // marks stay as they were.
    void AssignPrefs(const TConnectionPrefs *source) override;
    void SetOnChange(TChangeEvent handler) override;
    const TChangeEvent &OnChange() const { return m_onChange; }
    void SetFrameEnabled(bool enabled) override;
    // "Tunneling", with "*" while a tunnel kind is chosen.
    void UpdateTunnelingCaption() override;
    // Whether the "Tunneling" tab is offered.
    bool IsTunnelingTabVisible() const;

    // ---- IWizardConnectionFrame ----
    QWidget *GetFrameWidget() override { return this; }
    QObject *GetConnectFrame() const override;
    QObject *GetTunnelingFrame() const override;
    // Kept for a registered-database choice, which this frame does not
    // offer: the handler is never raised.
    void SetOnBeforeSelectDatabase(TChangeEvent handler) override { m_onBeforeSelectDatabase = std::move(handler); }
    void PrefixConnectOptionsCaption(const QString &prefix) override;
    bool GetLoginChanged() const override;
    void SetLoginChanged(bool value) override;
    bool GetPasswordChanged() const override;
    void SetPasswordChanged(bool value) override;
    QString GetLogin() const override;
    QString GetPassword() const override;
    bool IsLoginEditEnabled() const override;
    bool IsPasswordEditEnabled() const override;
    void SetLoginSilently(const QString &text) override;
    void SetPasswordSilently(const QString &text) override;
    const TTunnelOptions *GetTunnelOptions() const override;
    void LoadTunnelSettings(TMetaDatabase *database) override;
    int GetContentHeight() const override;

private:
    TCompareProjectModel *m_project = nullptr;
    int m_side = 0;
    TConnectionPrefs *m_prefs = nullptr;
    TMSDatabase *m_database = nullptr;
    TfrSrvConnect *m_connectFrame = nullptr;
    TTunnelingFrame *m_tunnelingFrame = nullptr;
    TChangeEvent m_onChange;
    TChangeEvent m_onBeforeSelectDatabase;
};

// Makes TfrmConnection the connection frame of the compare wizard.
void RegisterWizardConnectionFrameClass();
