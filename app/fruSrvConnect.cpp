/*
 * Builds the common connect frame, with host, port, login and password, and ties its edits to the
 * connection preferences. An edit stores its text in Prefs, then calls Changed, which raises
 * OnChange and lets the derived levels update their enabled states. Without Prefs the edit
 * handlers return before either step. The host combo box reports no edits here; a derived level
 * connects it. Its list comes from a stored history, loaded by LoadFromPrefs and merged back when
 * the frame is destroyed.
 */
#include "app/fruSrvConnect.h"

#include "app/SrvClasses.h"
#include "common/StringListStorage.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/QuenGUICommonFunx.h"
#include "gui/VwLocal.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace
{
// The most entries the host history keeps.
constexpr int kHostHistoryLimit = 14;
} // namespace

// With NoInsert, pressing Enter on a typed host does not add it to the list; the entries come from
// SetHostList.
THostComboBox::THostComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

// Without a handler the list opens at once. A handler that answers false keeps it closed and may
// open it later through ShowPopupNow.
void THostComboBox::showPopup()
{
    if (OnDropDown && !OnDropDown())
        return;
    QComboBox::showPopup();
}

TfrSrvConnect::TfrSrvConnect(QWidget *owner, TConnectionPrefs *prefs) : TLocalizedFrame(owner), m_prefs(prefs)
{
    setObjectName(QStringLiteral("frSrvConnect"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    paTop = new QWidget(this);
    paTop->setObjectName(QStringLiteral("paTop"));
    auto *halves = new QHBoxLayout(paTop);
    halves->setContentsMargins(4, 4, 4, 4);
    paLeft = new QWidget(paTop);
    paLeft->setObjectName(QStringLiteral("paLeft"));
    paRight = new QWidget(paTop);
    paRight->setObjectName(QStringLiteral("paRight"));
    // Each half takes half of the width, whatever the frame's size.
    halves->addWidget(paLeft, 1);
    halves->addWidget(paRight, 1);
    m_leftGrid = new QGridLayout(paLeft);
    m_leftGrid->setContentsMargins(0, 0, 0, 0);
    // The middle column takes the spare width. Host and login span columns 1 and 2, as derived
    // levels put a unit label or a button into column 2.
    m_leftGrid->setColumnStretch(1, 1);
    m_rightGrid = new QGridLayout(paRight);
    m_rightGrid->setContentsMargins(0, 0, 0, 0);
    m_rightGrid->setColumnStretch(1, 1);
    root->addWidget(paTop);

    // The divider ends the frame, without a bevel.
    auto *divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("paDelim"));
    divider->setFrameShape(QFrame::NoFrame);
    divider->setFixedHeight(1);
    paDelim = divider;
    root->addWidget(paDelim);
    root->addStretch(1);

    laConnectionHost = new QLabel(QStringLiteral("Host"), paLeft);
    laConnectionHost->setObjectName(QStringLiteral("laConnectionHost"));
    cbConnectionHost = new THostComboBox(paLeft);
    cbConnectionHost->setObjectName(QStringLiteral("cbConnectionHost"));
    // The virtual call is made when the list drops down, so the override of the finished frame
    // answers, although this runs in the base constructor.
    cbConnectionHost->OnDropDown = [this] { return HostDropDown(); };
    laConnectionHost->setBuddy(cbConnectionHost);
    m_leftGrid->addWidget(laConnectionHost, 0, 0);
    m_leftGrid->addWidget(cbConnectionHost, 0, 1, 1, 2);

    laConnectionPort = new QLabel(QStringLiteral("Port"), paLeft);
    laConnectionPort->setObjectName(QStringLiteral("laConnectionPort"));
    cbConnectionPort = new QComboBox(paLeft);
    cbConnectionPort->setObjectName(QStringLiteral("cbConnectionPort"));
    cbConnectionPort->setEditable(true);
    laConnectionPort->setBuddy(cbConnectionPort);
    m_leftGrid->addWidget(laConnectionPort, 1, 0);
    m_leftGrid->addWidget(cbConnectionPort, 1, 1, 1, 2);
    // SQL Server takes the port with the host ("host,port").
    laConnectionPort->hide();
    cbConnectionPort->hide();

    laLogin = new QLabel(QStringLiteral("Login"), paRight);
    laLogin->setObjectName(QStringLiteral("laLogin"));
    edLogin = new QLineEdit(paRight);
    edLogin->setObjectName(QStringLiteral("edLogin"));
    laLogin->setBuddy(edLogin);
    m_rightGrid->addWidget(laLogin, 0, 0);
    m_rightGrid->addWidget(edLogin, 0, 1, 1, 2);

    laPassword = new QLabel(QStringLiteral("Password"), paRight);
    laPassword->setObjectName(QStringLiteral("laPassword"));
    edPassword = new QLineEdit(paRight);
    edPassword->setObjectName(QStringLiteral("edPassword"));
    edPassword->setEchoMode(QLineEdit::Password);
    laPassword->setBuddy(edPassword);
    m_rightGrid->addWidget(laPassword, 1, 0);
    m_rightGrid->addWidget(edPassword, 1, 1, 1, 2);

    // Every change of the texts counts, typed or set; the silent setters
    // block these.
    connect(edLogin, &QLineEdit::textChanged, this, &TfrSrvConnect::LoginEdited);
    connect(edPassword, &QLineEdit::textChanged, this, &TfrSrvConnect::PasswordEdited);
    connect(cbConnectionPort, &QComboBox::editTextChanged, this, &TfrSrvConnect::PortEdited);
}

// The child widgets still exist in this body, so the host text and list can be read. AppConsts,
// when set, has to outlive the frame.
TfrSrvConnect::~TfrSrvConnect()
{
    SaveHostHistory();
}

void TfrSrvConnect::SetControlsEnabled(bool enabled)
{
    EnableChildControls(this, enabled);
    // Enabling the controls as a whole would also enable those that the current choices rule out,
    // so the finer states are applied last.
    UpdateControls();
}

void TfrSrvConnect::LoadFromPrefs()
{
    if (m_prefs) {
        // setText emits textChanged only if the text differs. A new login therefore sets
        // LoginChanged and raises OnChange before the password edit is filled, while an equal one
        // does neither.
        edLogin->setText(m_prefs->Login);
        edPassword->setText(m_prefs->Password);
    }
    LoadHostHistory();
    UpdateControls();
}

QString TfrSrvConnect::Text(TVwCustomLanguageSource *source, const QString &key, const QString &defaultText)
{
    if (!source)
        return defaultText;
    QString value;
    source->ReadString(key, defaultText, value);
    // An empty text in the source also gives the default, so a caption does not turn blank.
    return value.isEmpty() ? defaultText : value;
}

TfrSrvConnect::TSourceSection::TSourceSection(TVwCustomLanguageSource *source, const QString &section)
    : m_source(source)
{
    if (!m_source)
        return;
    // The section in use is remembered before the switch. The source is shared, so without the
    // restore in the destructor the caller would go on reading from the wrong section.
    m_previous = m_source->GetSection();
    m_source->SetSection(section);
}

TfrSrvConnect::TSourceSection::~TSourceSection()
{
    if (m_source && m_source->GetSection() != m_previous)
        m_source->SetSection(m_previous);
}

void TfrSrvConnect::Localize(TVwCustomLanguageSource *source, const QString &section)
{
    const TSourceSection scope(source, section);
    laConnectionHost->setText(Text(source, QStringLiteral("sConnectionHost"), QStringLiteral("Host")));
    laConnectionPort->setText(Text(source, QStringLiteral("sConnectionPort"), QStringLiteral("Port")));
    laLogin->setText(Text(source, QStringLiteral("sLogin"), QStringLiteral("Login")));
    laPassword->setText(Text(source, QStringLiteral("sPassword"), QStringLiteral("Password")));
}

void TfrSrvConnect::AssignPrefs(const TConnectionPrefs *source)
{
    if (!m_prefs || !source)
        return;
    m_prefs->Assign(source);
    // The virtual call shows the fields of the derived levels as well.
    LoadFromPrefs();
}

// Blocking the edit keeps LoginEdited from running, so LoginChanged stays as it was and OnChange
// is not raised. The field is therefore written here directly.
void TfrSrvConnect::SetLoginSilently(const QString &text)
{
    if (m_prefs)
        m_prefs->Login = text;
    const QSignalBlocker block(edLogin);
    edLogin->setText(text);
}

void TfrSrvConnect::SetPasswordSilently(const QString &text)
{
    if (m_prefs)
        m_prefs->Password = text;
    const QSignalBlocker block(edPassword);
    edPassword->setText(text);
}

QString TfrSrvConnect::HostHistoryKey() const
{
    if (!AppConsts)
        return QString();
    // No separator is added between the parts, so the MRU key has to end with its own.
    return KVLConsts()->GetMRUKey() + QStringLiteral("Hosts");
}

// Without constants the host list stays as it is; with them, the stored history replaces it.
void TfrSrvConnect::LoadHostHistory()
{
    if (!AppConsts)
        return;
    QStringList hosts;
    LoadMRUListFromRegistry(hosts, HostHistoryKey());
    SetHostList(hosts);
}

void TfrSrvConnect::SaveHostHistory()
{
    if (!AppConsts)
        return;
    // The history as it is stored now comes first: the other side's frame
    // may have saved its host since this frame loaded the list.
    QStringList hosts;
    LoadMRUListFromRegistry(hosts, HostHistoryKey());
    // Hosts that the list gained from elsewhere, such as a network request, join the history
    // behind the stored ones. The comparison ignores case, so another spelling is not added twice.
    for (const QString &host : HostList())
        if (!hosts.contains(host, Qt::CaseInsensitive))
            hosts << host;
    const QString current = cbConnectionHost->currentText().trimmed();
    // Drops other spellings of the current host so that the one now typed replaces them. With
    // alpha and beta stored, gamma in the list and BETA typed, the merged alpha, beta, gamma loses
    // beta, and BETA goes on top: BETA, alpha, gamma. Running backwards keeps the remaining
    // indexes valid after a removal.
    for (qsizetype i = hosts.size() - 1; i >= 0; --i)
        if (hosts[i].compare(current, Qt::CaseInsensitive) == 0 && hosts[i] != current)
            hosts.removeAt(i);
    AddToMRUList(hosts, current, HostHistoryKey(), QString(), kHostHistoryLimit);
}

QStringList TfrSrvConnect::HostList() const
{
    QStringList hosts;
    for (int i = 0; i < cbConnectionHost->count(); ++i)
        hosts << cbConnectionHost->itemText(i);
    return hosts;
}

void TfrSrvConnect::SetHostList(const QStringList &hosts)
{
    // Clearing the box and adding its first item both change the edit text. The text is saved
    // before and put back after, and the blocker keeps these steps from counting as host edits.
    const QSignalBlocker block(cbConnectionHost);
    const QString text = cbConnectionHost->currentText();
    cbConnectionHost->clear();
    // MatchFixedString compares whole names without regard to case: of SRV1, srv1 and SRV10, the
    // first and the last are kept.
    for (const QString &host : hosts)
        if (!host.isEmpty() && cbConnectionHost->findText(host, Qt::MatchFixedString) < 0)
            cbConnectionHost->addItem(host);
    cbConnectionHost->setEditText(text);
}

// Handlers store their value before calling this, so OnChange sees the new preferences. The
// enabled states follow afterwards and include whatever OnChange itself changed.
void TfrSrvConnect::Changed()
{
    if (OnChange)
        OnChange(this);
    UpdateControls();
}

void TfrSrvConnect::LoginEdited(const QString &text)
{
    if (!m_prefs)
        return;
    m_prefs->Login = text;
    // Set before Changed, so the owner's OnChange handler can already read the flag.
    LoginChanged = true;
    Changed();
}

void TfrSrvConnect::PasswordEdited(const QString &text)
{
    if (!m_prefs)
        return;
    m_prefs->Password = text;
    PasswordChanged = true;
    Changed();
}

// The port has no changed flag of its own; OnChange is its sole notice to the owner.
void TfrSrvConnect::PortEdited(const QString &text)
{
    if (!m_prefs)
        return;
    m_prefs->Port = text;
    Changed();
}
