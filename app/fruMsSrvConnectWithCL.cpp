/*
 * Adds the connection timeout, the command timeout and the cursor location to the SQL Server
 * frame. The controls go into rows 3 to 5 of the left grid, below the host, port and
 * authentication rows of the earlier levels. An edit runs from the control's signal to a handler
 * that writes one field of Prefs and then calls Changed. Loading goes the other way with signals
 * blocked, so it does not come back as an edit.
 */
#include "app/fruMsSrvConnectWithCL.h"

#include "app/SrvClasses.h"
#include "gui/VwLocal.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

namespace
{
// The longest timeout the frame offers, in seconds.
constexpr int kMaxTimeoutSeconds = 3000;
} // namespace

TfrMsSrvConnectWithCl::TfrMsSrvConnectWithCl(QWidget *owner, TConnectionPrefs *prefs)
    : TfrMsSrvConnect(owner, prefs)
{
    setObjectName(QStringLiteral("frMsSrvConnectWithCl"));
    QGridLayout *grid = LeftGrid();
    // Builds one row of caption, spin box and unit, and sets the three members through the
    // reference parameters. The name forms the object names: "CommandTimeout" gives
    // laCommandTimeout, seCommandTimeout and laCommandTimeoutUnit.
    auto makeTimeout = [this, grid](int row, const char *name, const char *caption, QLabel *&label,
                                    QSpinBox *&edit, QLabel *&unit) {
        label = new QLabel(QString::fromLatin1(caption), paLeft);
        label->setObjectName(QStringLiteral("la") + QString::fromLatin1(name));
        edit = new QSpinBox(paLeft);
        edit->setObjectName(QStringLiteral("se") + QString::fromLatin1(name));
        edit->setRange(0, kMaxTimeoutSeconds);
        label->setBuddy(edit);
        unit = new QLabel(QStringLiteral("sec"), paLeft);
        unit->setObjectName(QStringLiteral("la") + QString::fromLatin1(name) + QStringLiteral("Unit"));
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(unit, row, 2);
    };
    makeTimeout(3, "ConnectionTimeout", "Connection Timeout", laConnectionTimeout, seConnectionTimeout,
                laConnectionTimeoutUnit);
    makeTimeout(4, "CommandTimeout", "Command Timeout", laCommandTimeout, seCommandTimeout,
                laCommandTimeoutUnit);

    rgCursorLocation = new QGroupBox(QStringLiteral("Cursor Location"), paLeft);
    rgCursorLocation->setObjectName(QStringLiteral("rgCursorLocation"));
    auto *columns = new QHBoxLayout(rgCursorLocation);
    rbServerCursor = new QRadioButton(QStringLiteral("Server"), rgCursorLocation);
    rbServerCursor->setObjectName(QStringLiteral("rbServerCursor"));
    rbServerCursor->setChecked(true);
    rbClientCursor = new QRadioButton(QStringLiteral("Client"), rgCursorLocation);
    rbClientCursor->setObjectName(QStringLiteral("rbClientCursor"));
    columns->addWidget(rbServerCursor);
    columns->addWidget(rbClientCursor);
    grid->addWidget(rgCursorLocation, 5, 0, 1, 3);
    // The hidden group still carries the setting: loading checks one of its buttons and Localize
    // sets its captions.
    rgCursorLocation->hide();

    // Connected after the ranges and the default button are set, so building the frame stores
    // nothing in Prefs.
    connect(seConnectionTimeout, &QSpinBox::valueChanged, this,
            &TfrMsSrvConnectWithCl::ConnectionTimeoutEdited);
    connect(seCommandTimeout, &QSpinBox::valueChanged, this, &TfrMsSrvConnectWithCl::CommandTimeoutEdited);
    connect(rbServerCursor, &QRadioButton::clicked, this, &TfrMsSrvConnectWithCl::CursorLocationClicked);
    connect(rbClientCursor, &QRadioButton::clicked, this, &TfrMsSrvConnectWithCl::CursorLocationClicked);
    UpdateControls();
}

TfrMsSrvConnectWithCl::~TfrMsSrvConnectWithCl() = default;

void TfrMsSrvConnectWithCl::LoadFromPrefs()
{
    // The inherited load raises OnChange before the controls below are filled, so a handler should
    // read the timeouts from Prefs, not from the spin boxes.
    TfrMsSrvConnect::LoadFromPrefs();
    TConnectionPrefs *prefs = Prefs();
    if (!prefs)
        return;
    {
        const QSignalBlocker blockConnection(seConnectionTimeout);
        const QSignalBlocker blockCommand(seCommandTimeout);
        // The spin box limits what it shows to its range: a stored 5000 appears as 3000. With the
        // signals blocked, the field keeps 5000 until the spin box is edited.
        seConnectionTimeout->setValue(prefs->ConnTimeout);
        seCommandTimeout->setValue(prefs->CommandTimeout);
    }
    // These blockers last to the end of the method and cover both buttons, since checking one
    // unchecks the other.
    const QSignalBlocker blockServer(rbServerCursor);
    const QSignalBlocker blockClient(rbClientCursor);
    (prefs->ClientCursor ? rbClientCursor : rbServerCursor)->setChecked(true);
}

void TfrMsSrvConnectWithCl::Localize(TVwCustomLanguageSource *source, const QString &section)
{
    TfrMsSrvConnect::Localize(source, section);
    // Each level selects the section for itself, because the inherited call restores the previous
    // one on return.
    const TSourceSection scope(source, section);
    laConnectionTimeout->setText(
        Text(source, QStringLiteral("sConnectionTimeout"), QStringLiteral("Connection Timeout")));
    const QString unit = Text(source, QStringLiteral("sTimeoutValues"), QStringLiteral("sec."));
    laConnectionTimeoutUnit->setText(unit);
    laCommandTimeoutUnit->setText(unit);
    laCommandTimeout->setText(
        Text(source, QStringLiteral("sCommandTimeout"), QStringLiteral("Command Timeout")));
    rgCursorLocation->setTitle(
        Text(source, QStringLiteral("sCursorLocation"), QStringLiteral("Cursor Location")));
    rbServerCursor->setText(Text(source, QStringLiteral("sServer"), QStringLiteral("Server")));
    rbClientCursor->setText(Text(source, QStringLiteral("sClient"), QStringLiteral("Client")));
}

// The spin box reports while the user types, so entering 120 into an empty field stores 1, 12 and
// 120 in turn and raises OnChange for each.
void TfrMsSrvConnectWithCl::ConnectionTimeoutEdited(int value)
{
    if (!Prefs())
        return;
    Prefs()->ConnTimeout = value;
    Changed();
}

void TfrMsSrvConnectWithCl::CommandTimeoutEdited(int value)
{
    if (!Prefs())
        return;
    Prefs()->CommandTimeout = value;
    Changed();
}

// Serves both buttons; clicked arrives after the check state has changed, so rbClientCursor alone
// tells the choice.
void TfrMsSrvConnectWithCl::CursorLocationClicked()
{
    if (!Prefs())
        return;
    Prefs()->ClientCursor = rbClientCursor->isChecked();
    Changed();
}
