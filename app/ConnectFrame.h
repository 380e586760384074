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

#include "gui/LocFm.h"

#include <functional>

class QTabWidget;
class TCompareProjectModel;
class TConnectionPrefs;
class TfrSrvConnect;
class TMSDatabase;
class TTunnelingFrame;

class TfrmConnection : public TLocalizedFrame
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
    void AssignPrefs(const TConnectionPrefs *source);
    void SetOnChange(TChangeEvent handler);
    const TChangeEvent &OnChange() const { return m_onChange; }
    void SetFrameEnabled(bool enabled);
    // "Tunneling", with "*" while a tunnel kind is chosen.
    void UpdateTunnelingCaption();
    // Whether the "Tunneling" tab is offered.
    bool IsTunnelingTabVisible() const;

private:
    TCompareProjectModel *m_project = nullptr;
    int m_side = 0;
    TConnectionPrefs *m_prefs = nullptr;
    TMSDatabase *m_database = nullptr;
    TfrSrvConnect *m_connectFrame = nullptr;
    TTunnelingFrame *m_tunnelingFrame = nullptr;
    TChangeEvent m_onChange;
};
