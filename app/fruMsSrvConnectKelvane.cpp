/*
 * Adds the database name and its picker to the SQL Server frame with timeouts, and registers the
 * functions that create the connect and tunnelling frames. Typed and picked names take one path:
 * the edit's textChanged runs DatabaseEdited, which stores the name in Prefs and calls Changed.
 * The host text decides whether the database can be edited, so UpdateControls has to run after a
 * change of either the host or the general enabling.
 */
#include "app/fruMsSrvConnectKelvane.h"

#include "app/CompareProjectModel.h"
#include "app/ErrorHandler.h"
#include "app/MsSelectDatabasesF.h"
#include "app/MsWindowsClasses.h"
#include "app/SrvClasses.h"
#include "app/uTunnelingFrm.h"
#include "gui/QuenGUICommonFunx.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

TfrMsSrvConnectKelvane::TfrMsSrvConnectKelvane(QWidget *owner, int side, TCompareProjectModel *project,
                                               TConnectionPrefs *prefs)
    : TfrMsSrvConnectWithCl(owner, prefs), m_project(project), m_side(side)
{
    setObjectName(QStringLiteral("frMsSrvConnectKelvane"));
    laDatabase = new QLabel(QStringLiteral("Database"), paRight);
    laDatabase->setObjectName(QStringLiteral("laDatabase"));
    beDatabase = new QLineEdit(paRight);
    beDatabase->setObjectName(QStringLiteral("beDatabase"));
    laDatabase->setBuddy(beDatabase);
    buDatabase = new QToolButton(paRight);
    buDatabase->setObjectName(QStringLiteral("buDatabase"));
    buDatabase->setText(QStringLiteral("..."));
    // Clicking the button leaves the keyboard focus where it was, and Tab skips it.
    buDatabase->setFocusPolicy(Qt::NoFocus);
    RightGrid()->addWidget(laDatabase, 2, 0);
    RightGrid()->addWidget(beDatabase, 2, 1);
    RightGrid()->addWidget(buDatabase, 2, 2);

    connect(beDatabase, &QLineEdit::textChanged, this, &TfrMsSrvConnectKelvane::DatabaseEdited);
    // A failed connection or query is shown by the application's error
    // box; the edit stays as it was.
    connect(buDatabase, &QToolButton::clicked, this, GuardedSlot([this] { SelectDatabase(); }));
    // The base constructors ran their own versions of this virtual method, so the database
    // controls get their first state here.
    UpdateControls();
}

TfrMsSrvConnectKelvane::TfrMsSrvConnectKelvane(QWidget *owner, TConnectionPrefs *prefs)
    : TfrMsSrvConnectKelvane(owner, 0, nullptr, prefs)
{
}

TfrMsSrvConnectKelvane::~TfrMsSrvConnectKelvane() = default;

void TfrMsSrvConnectKelvane::LoadFromPrefs()
{
    // The inherited load raises OnChange while the database edit still shows its old text; Prefs
    // already holds the new name.
    TfrMsSrvConnectWithCl::LoadFromPrefs();
    if (Prefs()) {
        const QSignalBlocker block(beDatabase);
        beDatabase->setText(Prefs()->Database);
    }
    UpdateControls();
}

void TfrMsSrvConnectKelvane::Localize(TVwCustomLanguageSource *source, const QString &section)
{
    TfrMsSrvConnectWithCl::Localize(source, section);
    // The inherited call has put the previous section back by now, so the section is selected
    // again.
    const TSourceSection scope(source, section);
    laDatabase->setText(Text(source, QStringLiteral("sDatabase"), QStringLiteral("Database")));
}

void TfrMsSrvConnectKelvane::SetControlsEnabled(bool enabled)
{
    ControlsEnabled = enabled;
    // The group box is exempt along with its buttons, because a disabled parent widget disables
    // its children. UpdateControls then sets login, password and database again from the
    // authentication kind and the host.
    EnableChildControls(this, enabled,
                        {laDatabase, beDatabase, buDatabase, laLogin, edLogin, laPassword, edPassword,
                         rgAuthType, rbSQLAuth, rbWinAuth});
    UpdateControls();
}

void TfrMsSrvConnectKelvane::UpdateControls()
{
    TfrMsSrvConnectWithCl::UpdateControls();
    if (!beDatabase)
        return;
    // A host of blanks counts as none.
    const bool hasHost = !cbConnectionHost->currentText().trimmed().isEmpty();
    beDatabase->setEnabled(hasHost);
    buDatabase->setEnabled(hasHost);
}

void TfrMsSrvConnectKelvane::GetRequiredLabels(TLabelArray &labels) const
{
    labels.clear();
    const auto add = [this, &labels](QLabel *label, QWidget *field) {
        // Both states are taken relative to this frame, so a frame on a hidden or disabled page
        // still names its fields. The label alone is tested: UpdateControls disables the database
        // edit without a host, but not its label, so the database is still listed.
        if (label->isEnabledTo(this) && label->isVisibleTo(this))
            labels.append({label, field});
    };
    add(laConnectionHost, cbConnectionHost);
    if (AuthIndex() == 0)
        add(laLogin, edLogin);
    add(laConnectionTimeout, seConnectionTimeout);
    add(laCommandTimeout, seCommandTimeout);
    add(laDatabase, beDatabase);
}

void TfrMsSrvConnectKelvane::SelectDatabase()
{
    if (!Prefs())
        return;
    const QString name = ChooseDatabase(this, Prefs());
    // An empty name leaves the edit alone. Otherwise setText triggers DatabaseEdited, which stores
    // the name; choosing the name already shown changes nothing.
    if (!name.isEmpty())
        beDatabase->setText(name);
}

void TfrMsSrvConnectKelvane::DatabaseEdited(const QString &text)
{
    if (!Prefs())
        return;
    Prefs()->Database = text;
    Changed();
}

void RegisterConnectFrameClasses()
{
    // Hands over creator functions and creates no frame itself. The arguments arrive in a
    // different order from the one the constructor takes.
    SetMsConnectFrameClass(
        [](QWidget *owner, TConnectionPrefs *prefs, int side, TCompareProjectModel *project) -> QWidget * {
            return new TfrMsSrvConnectKelvane(owner, side, project, prefs);
        });
    TCompareProjectModel::SetTunnelingFrameClass(
        [](QWidget *connectionFrame, int side, TBaseAppConsts *appConsts) -> QWidget * {
            return new TKvlTunnelingFrame(connectionFrame, side, appConsts);
        });
}
