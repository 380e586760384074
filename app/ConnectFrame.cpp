/*
 * Builds one side's connection tab control and keeps three places in step: the project's
 * preferences, the inner frames' edits and the database object. The constructor lays out the two
 * tabs, fetches the side's preferences and database, then calls InitConnection, which makes the
 * inner frames through the project and fills them. Later calls from the wizard are forwarded to
 * those frames. The connect frame exists once construction has succeeded, so it is used without a
 * check, while the tunnelling frame may be null and is tested first.
 */
#include "app/ConnectFrame.h"

#include "app/BaseAssignPrefs.h"
#include "app/CompareProjectModel.h"
#include "app/SrvClasses.h"
#include "app/TunnelingFm.h"
#include "app/fruSrvConnect.h"
#include "common/TunnelOptions.h"
#include "compare/BaseClasses.h"
#include "gui/GuiHooks.h"
#include "gui/OptClasses.h"
#include "gui/QuenGUICommonFunx.h"
#include "gui/VwLocalSource.h"
#include "mssql/MSSQLDatabase.h"
#include "platform/Exception.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

// Any side other than 0 is treated as the target. Both inner frames end up inside this widget, so
// the Qt parent chain frees them.
TfrmConnection::TfrmConnection(QWidget *owner, int side, TCompareProjectModel *project)
    : TLocalizedFrame(owner), m_project(project), m_side(side)
{
    setObjectName(side == 0 ? QStringLiteral("frmSourceConnection") : QStringLiteral("frmTargetConnection"));
    // Checked before the first use of the project, because the preferences, the database and both
    // inner frames are obtained from it below.
    if (!project)
        throw Exception(QStringLiteral("A connection frame needs its project"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    pcConnection = new QTabWidget(this);
    pcConnection->setObjectName(QStringLiteral("pcConnection"));
    tsConnectOptions = new QWidget();
    tsConnectOptions->setObjectName(QStringLiteral("tsConnectOptions"));
    auto *connectLayout = new QVBoxLayout(tsConnectOptions);
    connectLayout->setContentsMargins(0, 0, 0, 0);
    tsTunneling = new QWidget();
    tsTunneling->setObjectName(QStringLiteral("tsTunneling"));
    auto *tunnelingLayout = new QVBoxLayout(tsTunneling);
    tunnelingLayout->setContentsMargins(0, 0, 0, 0);
    pcConnection->addTab(tsConnectOptions, QStringLiteral("Connect Options"));
    pcConnection->addTab(tsTunneling, QStringLiteral("Tunneling"));
    root->addWidget(pcConnection);

    // Both pointers must be set before InitConnection, which loads the last connection into the
    // preferences and may overwrite them from the database object.
    m_prefs = side == 0 ? project->GetSourcePrefs() : project->GetTargetPrefs();
    m_database = side == 0 ? project->GetSourceDatabase() : project->GetTargetDatabase();
    InitConnection();
    TVwLanguageSource *source = GlobalLangSource();
    m_connectFrame->Localize(source, QStringLiteral("Message Strings"));
    UpdateTunnelingCaption();
}

TfrmConnection::~TfrmConnection() = default;

// The order matters: last connection first, then the inner frames, then the values that may
// replace it, and the edits at the end. Frames are made only when missing, so a repeated call
// reloads the values into the existing ones.
void TfrmConnection::InitConnection()
{
    // The last connection of the side comes first.
    m_project->LoadLastConnection(m_prefs);

    if (!m_connectFrame) {
        QWidget *frame = m_project->CreateConnectFrame(tsConnectOptions, m_prefs, m_side == 0);
        m_connectFrame = qobject_cast<TfrSrvConnect *>(frame);
        // A null or wrongly typed widget is an error here, since the rest of the class relies on
        // this frame. The delete keeps a rejected widget from lingering on the tab.
        if (!m_connectFrame) {
            delete frame;
            throw Exception(QStringLiteral("The connect frame of the server is not a connect frame"));
        }
        tsConnectOptions->layout()->addWidget(m_connectFrame);
    }
    // At construction m_onChange is still empty, so the first fill reaches no handler; SetOnChange
    // passes the real one on later.
    m_connectFrame->AppConsts = TCompareProjectModel::GetAppConsts();
    m_connectFrame->OnChange = m_onChange;

    if (!m_tunnelingFrame) {
        QWidget *frame = m_project->CreateTunnelingFrame(this, m_side);
        m_tunnelingFrame = qobject_cast<TTunnelingFrame *>(frame);
        // Unlike the connect frame, a null answer is accepted and means there is no tunnelling;
        // only a widget of the wrong type is refused.
        if (frame && !m_tunnelingFrame) {
            delete frame;
            throw Exception(QStringLiteral("The tunneling frame is not a tunneling frame"));
        }
        if (m_tunnelingFrame)
            tsTunneling->layout()->addWidget(m_tunnelingFrame);
    }
    if (m_tunnelingFrame)
        m_tunnelingFrame->OnChange = m_onChange;
    // The tab is hidden, not removed, so indexOf still finds it when the caption is updated.
    pcConnection->setTabVisible(pcConnection->indexOf(tsTunneling),
                                SupportsTunneling(TCompareProjectModel::GetAppConsts()));

    // A project with a file, or a new one that does not start from the
    // last connection: the side's database object holds the values.
    const bool loadLast = AppSettings && AppSettings->GetLoadLastConnectInfo();
    // A new project keeps the last connection only when the setting asks for it. With a project
    // file, or with the setting off or AppSettings null, the database object's values are read
    // over it. When no assign class is registered, the preferences stay as LoadLastConnection left
    // them.
    if (!m_project->IsNewProject() || !loadLast) {
        if (m_tunnelingFrame)
            m_tunnelingFrame->LoadTunnelSettings(m_database);
        if (const TAssignPrefsClass assignClass = RequireGlobalClasses().GetAssignPrefsClass())
            assignClass()->ReadFromDatabase(m_database, m_prefs);
    }
    // Only the case that kept the last connection gets here: a new project, loadLast true and
    // SaveLastPassword false leaves host and login filled but the password empty. It must come
    // before LoadFromPrefs, or the edit would still show the password.
    if (m_project->IsNewProject() && loadLast && !(AppSettings && AppSettings->SaveLastPassword))
        m_prefs->Password.clear();

    m_connectFrame->LoadFromPrefs();
    // Filling the edits is not a user's edit, so both marks are cleared after the load, not before
    // it.
    m_connectFrame->LoginChanged = false;
    m_connectFrame->PasswordChanged = false;
}

void TfrmConnection::LoadFromPrefs()
{
    m_connectFrame->LoadFromPrefs();
    if (m_tunnelingFrame)
        m_tunnelingFrame->LoadDefaults();
}

// The handlers are moved out for the length of the copy and put back afterwards, so that copying
// one side into the other cannot start a chain of change events between the two frames.
void TfrmConnection::AssignPrefs(const TConnectionPrefs *source)
{
    const TChangeEvent connectChange = std::exchange(m_connectFrame->OnChange, TChangeEvent());
    TChangeEvent tunnelChange;
    if (m_tunnelingFrame)
        tunnelChange = std::exchange(m_tunnelingFrame->OnChange, TChangeEvent());
    // The marks are saved first and written back after the copy, so whatever the inner frame does
    // to them while it is being filled has no effect.
    const bool loginChanged = m_connectFrame->LoginChanged;
    const bool passwordChanged = m_connectFrame->PasswordChanged;
    m_connectFrame->AssignPrefs(source);
    m_connectFrame->LoginChanged = loginChanged;
    m_connectFrame->PasswordChanged = passwordChanged;
    m_connectFrame->OnChange = connectChange;
    if (m_tunnelingFrame)
        m_tunnelingFrame->OnChange = tunnelChange;
}

void TfrmConnection::SetOnChange(TChangeEvent handler)
{
    // The handler is stored as well as passed on, because InitConnection hands m_onChange to the
    // inner frames again.
    m_onChange = std::move(handler);
    m_connectFrame->OnChange = m_onChange;
    if (m_tunnelingFrame)
        m_tunnelingFrame->OnChange = m_onChange;
}

void TfrmConnection::SetFrameEnabled(bool enabled)
{
    m_connectFrame->SetControlsEnabled(enabled);
    EnableChildControls(tsTunneling, enabled);
    // The line above sets the child controls without regard to the chosen tunnel, so on enabling,
    // the tunnelling frame has to settle its sub-frames again.
    if (enabled && m_tunnelingFrame)
        m_tunnelingFrame->UpdateSubFrames();
}

void TfrmConnection::UpdateTunnelingCaption()
{
    // The text is built anew from the localized caption each time, so repeated calls never add a
    // second asterisk.
    QString caption = LocalizedString(QStringLiteral("sTunnelingCap"), QStringLiteral("Tunneling"));
    if (m_tunnelingFrame && m_tunnelingFrame->GetTunnelType() != TTunnelOptions::ttNotUse)
        caption += QLatin1Char('*');
    pcConnection->setTabText(pcConnection->indexOf(tsTunneling), caption);
}

bool TfrmConnection::IsTunnelingTabVisible() const
{
    return pcConnection->isTabVisible(pcConnection->indexOf(tsTunneling));
}

// ---- the wizard's view of the frame ---------------------------------------------------

QObject *TfrmConnection::GetConnectFrame() const
{
    return m_connectFrame;
}

QObject *TfrmConnection::GetTunnelingFrame() const
{
    return m_tunnelingFrame;
}

void TfrmConnection::PrefixConnectOptionsCaption(const QString &prefix)
{
    const int tab = pcConnection->indexOf(tsConnectOptions);
    // The prefix goes before the current text, so each further call adds another one: "A " gives
    // "A Connect Options", a second call "A A Connect Options".
    pcConnection->setTabText(tab, prefix + pcConnection->tabText(tab));
}

bool TfrmConnection::GetLoginChanged() const
{
    return m_connectFrame->LoginChanged;
}

void TfrmConnection::SetLoginChanged(bool value)
{
    m_connectFrame->LoginChanged = value;
}

bool TfrmConnection::GetPasswordChanged() const
{
    return m_connectFrame->PasswordChanged;
}

void TfrmConnection::SetPasswordChanged(bool value)
{
    m_connectFrame->PasswordChanged = value;
}

QString TfrmConnection::GetLogin() const
{
    // Read from the edit, not from the preferences, so it is what is on the screen at this moment.
    return m_connectFrame->edLogin->text();
}

QString TfrmConnection::GetPassword() const
{
    return m_connectFrame->edPassword->text();
}

bool TfrmConnection::IsLoginEditEnabled() const
{
    return m_connectFrame->edLogin->isEnabled();
}

bool TfrmConnection::IsPasswordEditEnabled() const
{
    return m_connectFrame->edPassword->isEnabled();
}

void TfrmConnection::SetLoginSilently(const QString &text)
{
    m_connectFrame->SetLoginSilently(text);
}

void TfrmConnection::SetPasswordSilently(const QString &text)
{
    m_connectFrame->SetPasswordSilently(text);
}

const TTunnelOptions *TfrmConnection::GetTunnelOptions() const
{
    // Null tells the caller that this side has no tunnelling frame, which differs from a frame
    // whose tunnel type is ttNotUse.
    return m_tunnelingFrame ? m_tunnelingFrame->TunnelOptions() : nullptr;
}

void TfrmConnection::LoadTunnelSettings(TMetaDatabase *database)
{
    if (m_tunnelingFrame)
        m_tunnelingFrame->LoadTunnelSettings(database);
}

int TfrmConnection::GetContentHeight() const
{
    // The tabs share one area, so the taller frame decides: hints of 300 and 220 give 300. The tab
    // bar is not counted in.
    int height = m_connectFrame->sizeHint().height();
    if (m_tunnelingFrame)
        height = qMax(height, m_tunnelingFrame->sizeHint().height());
    return height;
}

void RegisterWizardConnectionFrameClass()
{
    // The wizard gets its frames from this function and knows only the interface. The new frame is
    // a child of `owner`, which frees it.
    SetWizardConnectionFrameClass(
        [](QWidget *owner, int side, TCompareProjectModel *project) -> IWizardConnectionFrame * {
            return new TfrmConnection(owner, side, project);
        });
}
