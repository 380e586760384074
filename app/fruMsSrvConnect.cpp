/*
 * Adds the choice between SQL Server and Windows authentication to the base connect frame and
 * fills its host list from the network. A click or a host edit is written to Prefs and ends in
 * Changed. Opening an empty host list starts a worker thread, whose result returns through the
 * application's event queue to HostListArrived. m_filling spans that round trip and keeps a second
 * request from starting.
 */
#include "app/fruMsSrvConnect.h"

#include "app/SrvClasses.h"
#include "metadata/NetServers.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QThread>

TfrMsSrvConnect::TfrMsSrvConnect(QWidget *owner, TConnectionPrefs *prefs) : TfrSrvConnect(owner, prefs)
{
    setObjectName(QStringLiteral("frMsSrvConnect"));
    rgAuthType = new QGroupBox(QStringLiteral(" Authentication type "), paLeft);
    rgAuthType->setObjectName(QStringLiteral("rgAuthType"));
    auto *columns = new QHBoxLayout(rgAuthType);
    rbSQLAuth = new QRadioButton(QStringLiteral("SQL &Server"), rgAuthType);
    rbSQLAuth->setObjectName(QStringLiteral("rbSQLAuth"));
    rbSQLAuth->setChecked(true);
    rbWinAuth = new QRadioButton(QStringLiteral("&Windows"), rgAuthType);
    rbWinAuth->setObjectName(QStringLiteral("rbWinAuth"));
    columns->addWidget(rbSQLAuth);
    columns->addWidget(rbWinAuth);
    LeftGrid()->addWidget(rgAuthType, 2, 0, 1, 3);

    // setChecked does not emit clicked, so choosing a button in code does not reach
    // AuthTypeClicked.
    connect(rbSQLAuth, &QRadioButton::clicked, this, &TfrMsSrvConnect::AuthTypeClicked);
    connect(rbWinAuth, &QRadioButton::clicked, this, &TfrMsSrvConnect::AuthTypeClicked);
    connect(cbConnectionHost, &QComboBox::editTextChanged, this,
            [this](const QString &text) { HostEdited(text); });
    UpdateControls();
}

TfrMsSrvConnect::~TfrMsSrvConnect() = default;

int TfrMsSrvConnect::AuthIndex() const
{
    return rbWinAuth->isChecked() ? 1 : 0;
}

// Index 1 checks Windows; any other value, 0 or 7 alike, checks SQL Server. Checking one button
// unchecks the other, so both are blocked to keep toggled quiet. No click handler runs here, hence
// the direct UpdateControls.
void TfrMsSrvConnect::SetAuthIndex(int index)
{
    const QSignalBlocker blockSql(rbSQLAuth);
    const QSignalBlocker blockWin(rbWinAuth);
    (index == 1 ? rbWinAuth : rbSQLAuth)->setChecked(true);
    UpdateControls();
}

void TfrMsSrvConnect::LoadFromPrefs()
{
    // The base load fills the host list from the history and keeps the host text shown, so the
    // stored host is set after it.
    TfrSrvConnect::LoadFromPrefs();
    if (!Prefs())
        return;
    SetAuthIndex(Prefs()->NTAuth ? 1 : 0);
    {
        const QSignalBlocker block(cbConnectionHost);
        cbConnectionHost->setEditText(Prefs()->Host);
    }
    edLogin->setText(Prefs()->Login);
    // Reports the load: NTAuth gets back the value just read, and Changed updates the states that
    // depend on the host set above.
    AuthTypeClicked();
}

void TfrMsSrvConnect::Localize(TVwCustomLanguageSource *source, const QString &section)
{
    TfrSrvConnect::Localize(source, section);
    const TSourceSection scope(source, section);
    rgAuthType->setTitle(Text(source, QStringLiteral("sAuthType"), QStringLiteral("Authentication type ")));
    rbSQLAuth->setText(Text(source, QStringLiteral("sSQLAuth"), QStringLiteral("SQL &Server")));
    rbWinAuth->setText(Text(source, QStringLiteral("sWinAuth"), QStringLiteral("&Windows")));
}

// Windows authentication disables login and password but leaves their texts in place for a switch
// back.
void TfrMsSrvConnect::UpdateControls()
{
    TfrSrvConnect::UpdateControls();
    const bool sqlAuth = AuthIndex() == 0;
    for (QWidget *control : {static_cast<QWidget *>(laLogin), static_cast<QWidget *>(edLogin),
                             static_cast<QWidget *>(laPassword), static_cast<QWidget *>(edPassword)})
        control->setEnabled(sqlAuth);
}

void TfrMsSrvConnect::AuthTypeClicked()
{
    if (!Prefs())
        return;
    Prefs()->NTAuth = AuthIndex() == 1;
    Changed();
}

void TfrMsSrvConnect::HostEdited(const QString &text)
{
    if (!Prefs())
        return;
    Prefs()->Host = text;
    Changed();
}

bool TfrMsSrvConnect::HostDropDown()
{
    if (cbConnectionHost->count() > 0)
        return true;
    if (!m_filling)
        FillHostList(true);
    // The list opens once it has been filled.
    return false;
}

void TfrMsSrvConnect::FillHostList(bool dropDown)
{
    // A call during a running request is dropped together with its dropDown; the running one keeps
    // the value it started with.
    if (m_filling)
        return;
    m_filling = true;
    cbConnectionHost->setCursor(Qt::BusyCursor);
    // The Browser waits for answers for a while: the request runs beside
    // the interface, and a frame closed meanwhile takes no answer.
    const TSqlBrowserTarget target = BrowserTarget;
    QPointer<TfrMsSrvConnect> guard(this);
    // The worker has its own copy of the target and does not touch the frame; guard is tested and
    // used in the queued call, on the application's thread.
    QThread *worker = QThread::create([target, guard, dropDown] {
        QStringList instances;
        // An exception leaving the thread's function would end the program. A failed request
        // becomes an empty list instead, which leads to the browse list.
        try {
            GetAvailableSqlServers(instances, target);
        } catch (...) {
            instances.clear();
        }
        QString serverNames;
        if (instances.isEmpty())
            serverNames = GetNetServerNames(QString());
        QMetaObject::invokeMethod(
            qApp,
            [guard, instances, serverNames, dropDown] {
                if (guard)
                    guard->HostListArrived(instances, serverNames, dropDown);
            },
            Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void TfrMsSrvConnect::HostListArrived(const QStringList &instances, const QString &serverNames, bool dropDown)
{
    // Cleared before HostListFilled is emitted, so a receiver can start another request.
    m_filling = false;
    cbConnectionHost->unsetCursor();
    QStringList hosts = instances;
    // The browse list is split by line and trimmed: "A\r\n B \r\n" gives the hosts A and B, and
    // the empty rest is skipped.
    if (hosts.isEmpty())
        for (const QString &line : serverNames.split(QRegularExpression(QStringLiteral("[\r\n]+"))))
            if (!line.trimmed().isEmpty())
                hosts << line.trimmed();
    if (hosts.isEmpty() && Prefs())
        hosts = Prefs()->Hosts.Strings();
    SetHostList(hosts);
    emit HostListFilled();
    // ShowPopupNow bypasses HostDropDown. A list still empty, or a frame hidden meanwhile, opens
    // nothing.
    if (dropDown && cbConnectionHost->count() > 0 && isVisible())
        cbConnectionHost->ShowPopupNow();
}
