// The compare wizard over a project with fake connection frames: the
// required fields, the same-server switch, the pages the project moves it
// to, the Object Summary and Renamed Objects lists and what they store.

#include "ProjectModelSupport.h"

#include "app/BaseProjectOptions.h"
#include "app/CompareWizardF.h"
#include "app/MsAddOptionsFrm.h"
#include "app/RenamedPairs.h"
#include "app/RequiredFields.h"
#include "app/SrvClasses.h"
#include "app/uCompareOptionsFrm.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "gui/SQLUniMemo.h"
#include "gui/TextDiffView.h"
#include "gui/vtWInfoPanel.h"
#include "metadata/BaseMeta.h"
#include "mssql/MSSQLDatabase.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace projectfakes;

namespace
{

// The connect frame of a side: host, Windows authentication, login,
// password, a timeout and the database, each edit written into the
// side's preferences and reported.
class TFakeConnectFrame : public QWidget, public IRequiredFields
{
public:
    // Builds the edits top to bottom and fills them from Prefs. The pointers laLogin to seTimeout
    // have no initial value, so UpdateControls may run only once the login and password fields
    // exist; that is why it is called at the end.
    TFakeConnectFrame(QWidget *parent, TConnectionPrefs *prefs) : QWidget(parent), Prefs(prefs)
    {
        auto *layout = new QVBoxLayout(this);
        // Makes one label and edit pair and ties it to a preference through a pointer to member,
        // so one lambda serves Host, Login, Password and Database. The edit comes in as a
        // reference to the pointer field, which is how edHost and the others get set. `mark` is
        // the flag to raise on typing, or null for a field without one.
        const auto field = [&](const QString &caption, QLineEdit *&edit, QString TConnectionPrefs::*member,
                               bool *mark) {
            auto *label = new QLabel(caption, this);
            edit = new QLineEdit(this);
            // The buddy link is more than a keyboard shortcut: GetRequiredLabels hands out
            // label->buddy() as the control belonging to the label.
            label->setBuddy(edit);
            layout->addWidget(label);
            layout->addWidget(edit);
            edit->setText(Prefs->*member);
            // textEdited fires for typing but not for setText, so filling the edit from code
            // neither writes the preference, nor raises the mark, nor calls OnChange. The inner
            // lambda copies `member` and `mark`, because the outer call's parameters are gone by
            // the time it runs.
            connect(edit, &QLineEdit::textEdited, this, [this, member, mark](const QString &text) {
                Prefs->*member = text;
                if (mark)
                    *mark = true;
                Changed();
            });
            return label;
        };
        laHost = field(QStringLiteral("&Host"), edHost, &TConnectionPrefs::Host, nullptr);
        cbWindows = new QCheckBox(QStringLiteral("&Windows"), this);
        // Set before toggled is connected. With the connection made first, a side that starts with
        // NTAuth on would run UpdateControls while the login and password pointers are still
        // unset.
        cbWindows->setChecked(Prefs->NTAuth);
        layout->addWidget(cbWindows);
        connect(cbWindows, &QCheckBox::toggled, this, [this](bool on) {
            Prefs->NTAuth = on;
            UpdateControls();
            Changed();
        });
        laLogin = field(QStringLiteral("Login"), edLogin, &TConnectionPrefs::Login, &LoginChanged);
        laPassword = field(QStringLiteral("Password"), edPassword, &TConnectionPrefs::Password, &PasswordChanged);
        laTimeout = new QLabel(QStringLiteral("Connection Timeout"), this);
        seTimeout = new QSpinBox(this);
        laTimeout->setBuddy(seTimeout);
        layout->addWidget(laTimeout);
        layout->addWidget(seTimeout);
        laDatabase = field(QStringLiteral("Database"), edDatabase, &TConnectionPrefs::Database, nullptr);
        UpdateControls();
    }
    void UpdateControls()
    {
        // Login and password go together with their labels: with Windows authentication checked
        // the four widgets are disabled, without it they are enabled. The wizard reads this state
        // back through IsLoginEditEnabled and IsPasswordEditEnabled.
        for (QWidget *w : {static_cast<QWidget *>(laLogin), static_cast<QWidget *>(edLogin),
                           static_cast<QWidget *>(laPassword), static_cast<QWidget *>(edPassword)})
            w->setEnabled(!cbWindows->isChecked());
    }
    // Lists the fields that must not be blank, each as a label and its buddy. Login is left out
    // under Windows authentication. The password is not listed in either mode, so a blank one does
    // not count as a missing field.
    void GetRequiredLabels(TLabelArray &labels) const override
    {
        labels.clear();
        for (QLabel *label : {laHost, laLogin, laTimeout, laDatabase}) {
            if (label == laLogin && cbWindows->isChecked())
                continue;
            labels.push_back({label, label->buddy()});
        }
    }
    void Changed()
    {
        // The handler receives this inner frame as its sender, the same object that
        // GetConnectFrame of the enclosing frame returns. With no handler set, edits still reach
        // the preferences.
        if (OnChange)
            OnChange(this);
    }
    // What a user's typing does.
    void Type(QLineEdit *edit, const QString &text)
    {
        // setText alone does not emit textEdited, so the signal is emitted by hand to reach the
        // handler that writes the preference. This also works on a disabled edit, which the
        // "windows, empty login" case relies on.
        edit->setText(text);
        emit edit->textEdited(text);
    }
    // Pulls the preferences back into the controls without reporting a change. The edits are quiet
    // because setText does not emit textEdited, but setChecked would emit toggled, hence the
    // blocker. With toggled blocked, UpdateControls has to be called directly.
    void ShowPrefs()
    {
        edHost->setText(Prefs->Host);
        edLogin->setText(Prefs->Login);
        edPassword->setText(Prefs->Password);
        edDatabase->setText(Prefs->Database);
        const QSignalBlocker blocker(cbWindows);
        cbWindows->setChecked(Prefs->NTAuth);
        UpdateControls();
    }

    // Points at the project's own preferences for the side and is not owned here. Typing therefore
    // changes the project at once, and tests can check the effect through GetSourcePrefs and
    // GetTargetPrefs.
    TConnectionPrefs *Prefs;
    QLabel *laHost, *laLogin, *laPassword, *laTimeout, *laDatabase;
    QLineEdit *edHost, *edLogin, *edPassword, *edDatabase;
    QCheckBox *cbWindows;
    QSpinBox *seTimeout;
    // Raised by typing into the login edit and left alone by SetLoginSilently. The wizard can thus
    // tell a login the user chose from one carried over from the source.
    bool LoginChanged = false;
    bool PasswordChanged = false;
    std::function<void(QObject *)> OnChange;
};

// Adapts the fake connect frame to the interface the wizard talks to. Most calls go straight to
// the inner frame; the tunnelling calls do nothing or return null, since these tests exercise no
// tunnel.
class TFakeConnectionFrame : public QWidget, public IWizardConnectionFrame
{
public:
    TFakeConnectionFrame(QWidget *owner, int side, TCompareProjectModel *project)
        : QWidget(owner), Side(side), Project(project)
    {
        auto *layout = new QVBoxLayout(this);
        // Side 0 is the source and any other value the target, the same numbering that Frame and
        // the exclusion lists use.
        Connect = new TFakeConnectFrame(this, side == 0 ? project->GetSourcePrefs() : project->GetTargetPrefs());
        layout->addWidget(Connect);
        // A bare object that gives the wizard something to compare a sender with. Being a child of
        // this widget, it is deleted with it.
        Tunneling = new QObject(this);
    }
    QWidget *GetFrameWidget() override { return this; }
    QObject *GetConnectFrame() const override { return Connect; }
    QObject *GetTunnelingFrame() const override { return Tunneling; }
    void SetOnChange(TFrameEvent handler) override { Connect->OnChange = std::move(handler); }
    void SetOnBeforeSelectDatabase(TFrameEvent handler) override { BeforeSelect = std::move(handler); }
    // The prefix goes in front of what is already there: "Source Database " and "Connect Options"
    // give "Source Database Connect Options". A second call would add a second prefix.
    void PrefixConnectOptionsCaption(const QString &prefix) override { Caption = prefix + Caption; }
    bool GetLoginChanged() const override { return Connect->LoginChanged; }
    void SetLoginChanged(bool value) override { Connect->LoginChanged = value; }
    bool GetPasswordChanged() const override { return Connect->PasswordChanged; }
    void SetPasswordChanged(bool value) override { Connect->PasswordChanged = value; }
    QString GetLogin() const override { return Connect->edLogin->text(); }
    QString GetPassword() const override { return Connect->edPassword->text(); }
    bool IsLoginEditEnabled() const override { return Connect->edLogin->isEnabled(); }
    bool IsPasswordEditEnabled() const override { return Connect->edPassword->isEnabled(); }
    // Writes the preference and the edit separately, because setText does not trigger the handler
    // that would copy the text across. LoginChanged stays as it was, so a login carried over from
    // the source does not count as typed and can be replaced again.
    void SetLoginSilently(const QString &text) override
    {
        Connect->Prefs->Login = text;
        Connect->edLogin->setText(text);
    }
    void SetPasswordSilently(const QString &text) override
    {
        Connect->Prefs->Password = text;
        Connect->edPassword->setText(text);
    }
    void AssignPrefs(const TConnectionPrefs *source) override
    {
        // Copies the host alone and then refreshes the edits. Login, password and database of this
        // side stay, so two databases on one server can still differ in them.
        Connect->Prefs->Host = source->Host;
        Connect->ShowPrefs();
    }
    // Covers just the host and the timeout, which belong to the server. Database, login and
    // password stay editable when the target is tied to the source's server.
    void SetFrameEnabled(bool enabled) override
    {
        Connect->laHost->setEnabled(enabled);
        Connect->edHost->setEnabled(enabled);
        Connect->seTimeout->setEnabled(enabled);
    }
    void UpdateTunnelingCaption() override {}
    const TTunnelOptions *GetTunnelOptions() const override { return nullptr; }
    void LoadTunnelSettings(TMetaDatabase *) override {}
    // A fixed height, so that the window size test can work out its lower bound: two frames of 150
    // plus 100 make 400.
    int GetContentHeight() const override { return 150; }

    int Side;
    TCompareProjectModel *Project;
    TFakeConnectFrame *Connect;
    QObject *Tunneling;
    QString Caption = QStringLiteral("Connect Options");
    TFrameEvent BeforeSelect;
};

class CompareWizard : public TProjectModelTest
{
protected:
    void SetUp() override
    {
        TProjectModelTest::SetUp();
        RegisterAddOptionsFrameClasses();
        RegisterCompareWizardClass();
        // The factory has to be in place before OpenWizard, as the wizard gets its two connection
        // frames from it. Frame later casts them back to the fake type.
        SetWizardConnectionFrameClass([](QWidget *owner, int side, TCompareProjectModel *project) {
            return static_cast<IWizardConnectionFrame *>(new TFakeConnectionFrame(owner, side, project));
        });
    }
    void TearDown() override
    {
        // Forms are freed first, while the project and the frame factory they were built with
        // still exist. The check allows for a test that ended without a project.
        if (Project)
            Project->GetForms()->FreeForms();
        SetWizardConnectionFrameClass({});
        TProjectModelTest::TearDown();
    }

    TfmCompareWizard *OpenWizard()
    {
        // Gives null when the form is not a compare wizard, so callers assert the result before
        // using it.
        return dynamic_cast<TfmCompareWizard *>(Project->GetForms()->Add(pfkCompareWizard)->GetForm());
    }
    static TFakeConnectionFrame *Frame(TfmCompareWizard *wizard, int side)
    {
        return dynamic_cast<TFakeConnectionFrame *>(side == 0 ? wizard->SourceConnection
                                                              : wizard->TargetConnection);
    }
    QStringList Infos() const { return Asked(mtInformation); }

    // The 2008 pair with the tables and schemas compared and the objects
    // list shown; the wizard is on the Object Summary page.
    TfmCompareWizard *WizardOnSummary()
    {
        // Walks the wizard from page 0 to page 2 by clicking Next, as a user would. Any failure is
        // reported with the messages collected so far, and the caller gets null.
        Serve(Shop2008Source(), QStringLiteral("Shop"), Shop2008TargetWithSales(), QStringLiteral("Shop"));
        TfmCompareWizard *wizard = OpenWizard();
        if (!wizard)
            return nullptr;
        TkvlCompareOptions *options = Project->GetCompareOptions();
        // With the objects list on, page 1 leads to the Object Summary instead of starting the
        // comparison. With the renamed analysis off, the summary is the last step; tests that need
        // the Renamed Objects page switch it on afterwards.
        options->SetShowObjectsList(true);
        options->SetAnalyzeRenamedObjects(false);
        Answer = mrYes;
        wizard->NextButton()->click();
        if (wizard->GetActivePage() != 1) {
            ADD_FAILURE() << "page 0: " << Asked(mtError).join(QLatin1Char('\n')).toStdString()
                          << Asked(mtInformation).join(QLatin1Char('\n')).toStdString();
            return nullptr;
        }
        // The fixtures answer the tables and schemas only.
        OnlyTablesAndSchemas();
        wizard->NextButton()->click();
        if (wizard->GetActivePage() != 2)
            ADD_FAILURE() << "page 1: "
                          << dynamic_cast<TFakeProgressView *>(Project->GetProgressView())->Error.toStdString()
                          << Asked(mtError).join(QLatin1Char('\n')).toStdString();
        return wizard->GetActivePage() == 2 ? wizard : nullptr;
    }
    void OnlyTablesAndSchemas()
    {
        // Goes by the collections the root item actually has, so it must run after the first Next
        // and before the second. Without collections the loop does nothing.
        TkvlCompareCollectionsList *collections = Project->GetRootItem()->Collections.get();
        for (int i = 0; collections && i < collections->GetCount(); ++i) {
            const TkvlObjectType type = collections->GetItems(i)->ObjectType;
            if (type != otTableList && type != otSchemaList)
                Project->GetCompareOptions()->GetOptionsByType(type)->SetEnabled(false);
        }
    }
    // The group of a list whose caption starts with `caption`.
    static QStandardItem *Group(TWizardCheckModel *model, const QString &caption)
    {
        // Looks at top-level rows and returns the first match, or null when the list has no such
        // group. A prefix is enough, so text after the caption does not matter.
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->item(row, 0)->text().startsWith(caption))
                return model->item(row, 0);
        }
        return nullptr;
    }
    static void Click(TWizardCheckModel *model, QStandardItem *node, Qt::CheckState state)
    {
        // The check box may sit on another item than the node itself, so CheckItem finds it.
        // Changing it through the model lets the wizard react as it does to a mouse click.
        model->CheckItem(node)->setCheckState(state);
    }
};

// ---- the Connection page ---------------------------------------------------

TEST_F(CompareWizard, AnEmptyRequiredFieldStopsNextBeforeAnyConnection)
{
    struct TCase {
        const char *name;
        QString host;
        QString database;
        bool windows;
        QString login;
        QString message; // empty: Next is not stopped by the check
        int focused;     // 0 host, 1 database
    };
    const TCase cases[] = {
        {"empty host", QString(), QStringLiteral("Shop"), false, QStringLiteral("sa"),
         QStringLiteral("Host is not specified."), 0},
        {"empty database", QStringLiteral("127.0.0.1"), QString(), false, QStringLiteral("sa"),
         QStringLiteral("Database is not specified."), 1},
        {"windows, empty login", QStringLiteral("127.0.0.1"), QStringLiteral("Shop"), true, QString(), QString(), -1},
    };
    Serve(Shop2008Source(), QStringLiteral("Shop"), Shop2008TargetWithSales(), QStringLiteral("Shop"));
    // The project outlives the wizard of each case, and so do the preferences typed into it. Each
    // case therefore sets host, database, authentication and login anew instead of relying on
    // defaults.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        Questions.clear();
        TfmCompareWizard *wizard = OpenWizard();
        ASSERT_TRUE(wizard);
        wizard->show();
        TFakeConnectFrame *source = Frame(wizard, 0)->Connect;
        source->Type(source->edHost, c.host);
        source->Type(source->edDatabase, c.database);
        source->cbWindows->setChecked(c.windows);
        source->Type(source->edLogin, c.login);
        EXPECT_EQ(source->edLogin->isEnabled(), !c.windows);
        // Taken just before the click, because the journal keeps growing. An unchanged count
        // afterwards shows that the required fields are checked before anything contacts the
        // server.
        const int logins = CountJournal(*Source, QStringLiteral("login"));
        wizard->NextButton()->click();
        if (c.message.isEmpty()) {
            // Claims no more than that the blank login was not reported. Whether the connection
            // then succeeds is not part of this case.
            EXPECT_FALSE(Infos().join(QLatin1Char('\n')).contains(QStringLiteral("is not specified")));
        } else {
            EXPECT_EQ(Infos(), QStringList{c.message});
            EXPECT_EQ(CountJournal(*Source, QStringLiteral("login")), logins);
            EXPECT_EQ(wizard->GetActivePage(), 0);
            QWidget *expected = c.focused == 0 ? static_cast<QWidget *>(source->edHost) : source->edDatabase;
            // focusWidget gives the child last focused within the window, so the check does not
            // depend on the window being the active one on the desktop.
            EXPECT_EQ(wizard->focusWidget(), expected);
        }
        delete wizard;
    }
}

TEST_F(CompareWizard, BothDatabasesOnTheSameServer)
{
    // The hosts differ while login and password are equal. The equality matters: a login that
    // differs from the source's at opening is treated as the target's own and would not follow.
    Project->GetSourcePrefs()->Host = QStringLiteral("alpha");
    Project->GetSourcePrefs()->Login = QStringLiteral("sa");
    Project->GetSourcePrefs()->Password = QStringLiteral("one");
    Project->GetTargetPrefs()->Host = QStringLiteral("beta");
    Project->GetTargetPrefs()->Login = QStringLiteral("sa");
    Project->GetTargetPrefs()->Password = QStringLiteral("one");
    TfmCompareWizard *wizard = OpenWizard();
    ASSERT_TRUE(wizard);
    TFakeConnectFrame *source = Frame(wizard, 0)->Connect;
    TFakeConnectFrame *target = Frame(wizard, 1)->Connect;
    EXPECT_EQ(Frame(wizard, 0)->Caption, QStringLiteral("Source Database Connect Options"));
    EXPECT_EQ(Frame(wizard, 1)->Caption, QStringLiteral("Target Database Connect Options"));
    // Opening or filling the wizard may have touched the flag. Clearing it here ties the later
    // IsModified check to the check box alone.
    Project->SetModified(false);

    wizard->cbBothDbsSameServer->setChecked(true);
    EXPECT_EQ(Project->GetTargetPrefs()->Host, QStringLiteral("alpha"));
    EXPECT_TRUE(Project->IsModified());
    EXPECT_FALSE(target->edHost->isEnabled());
    for (QWidget *editable : {static_cast<QWidget *>(target->edDatabase), static_cast<QWidget *>(target->edLogin),
                              static_cast<QWidget *>(target->edPassword)})
        EXPECT_TRUE(editable->isEnabled());

    // The source's host, login and password carry over.
    source->Type(source->edHost, QStringLiteral("gamma"));
    EXPECT_EQ(Project->GetTargetPrefs()->Host, QStringLiteral("gamma"));
    source->Type(source->edLogin, QStringLiteral("admin"));
    source->Type(source->edPassword, QStringLiteral("two"));
    EXPECT_EQ(target->edLogin->text(), QStringLiteral("admin"));
    EXPECT_EQ(Project->GetTargetPrefs()->Password, QStringLiteral("two"));

    // Once typed into, the target's login keeps its own text.
    target->Type(target->edLogin, QStringLiteral("reader"));
    source->Type(source->edLogin, QStringLiteral("owner"));
    EXPECT_EQ(Project->GetTargetPrefs()->Login, QStringLiteral("reader"));
    // Login and password are tracked separately: typing "reader" into the target's login leaves
    // the password at "two", the value carried over from the source.
    EXPECT_EQ(Project->GetTargetPrefs()->Password, QStringLiteral("two"));

    wizard->cbBothDbsSameServer->setChecked(false);
    EXPECT_TRUE(target->edHost->isEnabled());
}

TEST_F(CompareWizard, LoginsThatDifferWhenTheWizardOpensDoNotFollow)
{
    Project->GetSourcePrefs()->Login = QStringLiteral("sa");
    Project->GetTargetPrefs()->Login = QStringLiteral("reader");
    TfmCompareWizard *wizard = OpenWizard();
    ASSERT_TRUE(wizard);
    wizard->cbBothDbsSameServer->setChecked(true);
    TFakeConnectFrame *source = Frame(wizard, 0)->Connect;
    // Nobody types into the target here. Its login "reader" stays because it already differed from
    // "sa" at opening, which counts the same as having been typed.
    source->Type(source->edLogin, QStringLiteral("admin"));
    source->Type(source->edPassword, QStringLiteral("x"));
    EXPECT_EQ(Project->GetTargetPrefs()->Login, QStringLiteral("reader"));
    // The passwords were equal (empty): the target's follows.
    EXPECT_EQ(Project->GetTargetPrefs()->Password, QStringLiteral("x"));
}

TEST_F(CompareWizard, AnEditOnTheConnectionPageDisconnectsAndMarksTheProject)
{
    Serve(Shop2008Source(), QStringLiteral("Shop"), Shop2008TargetWithSales(), QStringLiteral("Shop"));
    TfmCompareWizard *wizard = OpenWizard();
    ASSERT_TRUE(wizard);
    // Both sides are connected first, so that the IsConnected checks below show a real disconnect.
    // The edit is made on the target only, yet the source must be disconnected too.
    ASSERT_TRUE(Project->ConnectDatabases());
    Project->SetModified(false);
    TFakeConnectFrame *target = Frame(wizard, 1)->Connect;
    target->Type(target->edDatabase, QStringLiteral("Other"));
    EXPECT_TRUE(Project->IsModified());
    EXPECT_FALSE(Project->GetSourceDatabase()->IsConnected());
    EXPECT_FALSE(Project->GetTargetDatabase()->IsConnected());
    // The asterisk is the mark of a modified project, and "[New Project]" stands in for a file
    // name not given yet. Only the start of the title is compared.
    EXPECT_TRUE(wizard->windowTitle().startsWith(QStringLiteral("Compare Project Wizard -[New Project]*")));
    EXPECT_TRUE(wizard->SaveProjectButton()->isEnabled());
}

// ---- pages and buttons -----------------------------------------------------

TEST_F(CompareWizard, TheProjectMovesTheWizardAndTheButtonsFollow)
{
    // The two servers have different versions on purpose, which makes Next ask for confirmation
    // before it leaves page 0.
    Serve(Shop2008Source(), QStringLiteral("Shop"), Props2012(), QStringLiteral("Props"));
    TfmCompareWizard *wizard = OpenWizard();
    ASSERT_TRUE(wizard);
    EXPECT_EQ(wizard->GetActivePage(), 0);
    EXPECT_EQ(wizard->HelpContext, 3610);
    EXPECT_FALSE(wizard->BackButton()->isEnabled());
    EXPECT_EQ(wizard->NextButton()->text(), QStringLiteral("&Next >"));
    EXPECT_EQ(wizard->SaveProjectButton()->text(), QStringLiteral("Save Project"));
    EXPECT_FALSE(wizard->SaveProjectButton()->isEnabled());
    auto *info = wizard->tsConnection->findChild<TWizardInfoPanel *>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->CurrentComment(), QStringLiteral("Specify source and target database properties."));

    // Differing versions answered No: the wizard stays where it is.
    Answer = mrNo;
    wizard->NextButton()->click();
    EXPECT_EQ(wizard->GetActivePage(), 0);
    EXPECT_EQ(Asked(mtConfirmation).size(), 1u);
    // Both sides must have logged in although the wizard did not move on: the versions are known
    // only after connecting, so the question comes after the logins.
    EXPECT_GT(CountJournal(*Source, QStringLiteral("login")), 0);
    EXPECT_GT(CountJournal(*Target, QStringLiteral("login")), 0);

    Answer = mrYes;
    // Page 2 is shown for the objects list and page 3 for the renamed analysis. With both off,
    // page 1 is the last step and its button reads "&Compare" instead of "&Next >".
    Project->GetCompareOptions()->SetShowObjectsList(false);
    Project->GetCompareOptions()->SetAnalyzeRenamedObjects(false);
    wizard->NextButton()->click();
    ASSERT_EQ(wizard->GetActivePage(), 1);
    EXPECT_EQ(wizard->HelpContext, 3620);
    EXPECT_TRUE(wizard->BackButton()->isEnabled());
    // Neither the objects list nor the renamed analysis: page 1 compares.
    EXPECT_EQ(wizard->NextButton()->text(), QStringLiteral("&Compare"));
    auto *options = wizard->tsCompareOptions->findChild<TWizardInfoPanel *>();
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->CurrentComment().startsWith(QStringLiteral("Choose the objects to be compared")));

    Project->GetCompareOptions()->SetShowObjectsList(true);
    // The option was changed directly on the project and not through the options frame, so the
    // test asks for the button refresh itself.
    wizard->UpdateActions();
    EXPECT_EQ(wizard->NextButton()->text(), QStringLiteral("&Next >"));

    wizard->BackButton()->click();
    EXPECT_EQ(wizard->GetActivePage(), 0);
    EXPECT_EQ(wizard->HelpContext, 3610);
}

TEST_F(CompareWizard, CompareOptionEditsMarkTheProject)
{
    TfmCompareWizard *wizard = OpenWizard();
    ASSERT_TRUE(wizard);
    EXPECT_EQ(wizard->CompareOptionsFrm->CompareOptions(), Project->GetCompareOptions());
    Project->SetModified(false);
    // Emitted by hand in place of an edit in the options frame. The test covers the link from the
    // frame's signal to the project's modified flag, not the single controls.
    emit wizard->CompareOptionsFrm->OnChange(wizard->CompareOptionsFrm, true);
    EXPECT_TRUE(Project->IsModified());
}

TEST_F(CompareWizard, TheWindowIsWideEnoughAndTallEnoughForItsFrames)
{
    TfmCompareWizard *wizard = OpenWizard();
    ASSERT_TRUE(wizard);
    wizard->show();
    EXPECT_GE(wizard->width(), 835);
    EXPECT_EQ(wizard->minimumHeight(), wizard->ComputeMinimumHeight());
    EXPECT_GE(wizard->ComputeMinimumHeight(), 2 * 150 + 100);
    EXPECT_FALSE(wizard->paWizardPic->palette().color(QPalette::Window) == QColor());
}

// ---- the Object Summary page -----------------------------------------------

TEST_F(CompareWizard, TheSummaryListsTheObjectsBySideAndStoresTheUncheckedOnes)
{
    TfmCompareWizard *wizard = WizardOnSummary();
    ASSERT_TRUE(wizard) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(wizard->HelpContext, 3630);
    EXPECT_TRUE(wizard->IsSummaryFilled());

    QStandardItem *both = Group(wizard->IdentModel, QStringLiteral("Tables"));
    QStandardItem *targetOnly = Group(wizard->OnlyTargetModel, QStringLiteral("Tables"));
    QStandardItem *sourceOnly = Group(wizard->OnlySourceModel, QStringLiteral("Tables"));
    ASSERT_TRUE(both && targetOnly && sourceOnly);
    ASSERT_GE(both->rowCount(), 1);
    // Two source-only tables are needed: with just one, unchecking it would leave the group
    // unchecked rather than partially checked.
    ASSERT_GE(sourceOnly->rowCount(), 2);
    // The count is a separate mark built from the index and not part of the caption: a group of
    // three rows gives " (3)", and a row without children gives an empty string.
    EXPECT_EQ(TWizardGroupDelegate::CountMark(sourceOnly->index()),
              QStringLiteral(" (%1)").arg(sourceOnly->rowCount()));
    EXPECT_EQ(TWizardGroupDelegate::CountMark(sourceOnly->child(0)->index()), QString());
    // A side without its object shows no name.
    EXPECT_TRUE(sourceOnly->child(0, 1)->text().isEmpty());
    EXPECT_FALSE(sourceOnly->child(0, 0)->text().isEmpty());
    EXPECT_TRUE(targetOnly->child(0, 0)->text().isEmpty());
    EXPECT_EQ(TWizardCheckModel::CheckOf(sourceOnly), Qt::Checked);

    // One of two unchecked: the group is partial.
    Project->SetModified(false);
    QStandardItem *dropped = sourceOnly->child(0);
    Click(wizard->OnlySourceModel, dropped, Qt::Unchecked);
    EXPECT_EQ(TWizardCheckModel::CheckOf(sourceOnly), Qt::PartiallyChecked);
    EXPECT_TRUE(Project->IsModified());
    QStandardItem *targetDropped = targetOnly->child(0);
    Click(wizard->OnlyTargetModel, targetDropped, Qt::Unchecked);
    QStandardItem *bothDropped = both->child(0);
    Click(wizard->IdentModel, bothDropped, Qt::Unchecked);

    TkvlCompareItem *sourceItem = TWizardCheckModel::ItemOf(dropped);
    TkvlCompareItem *targetItem = TWizardCheckModel::ItemOf(targetDropped);
    TkvlCompareItem *bothItem = TWizardCheckModel::ItemOf(bothDropped);
    ASSERT_TRUE(sourceItem && targetItem && bothItem);
    // The file name is set before the click so that the save has a path to write to.
    const QString file = Path(QStringLiteral("summary.vqx"));
    Project->SetFileName(file);
    wizard->SaveProjectButton()->click();
    // A fresh options object reads the file back, so the checks below see what was written to disk
    // and not what the open project holds in memory.
    auto reread = RequireGlobalClasses().GetProjectOptionsClass()();
    reread->LoadFromFile(file);
    const QStringList sourceKeys = reread->GetExcludedObjects(0);
    const QStringList targetKeys = reread->GetExcludedObjects(1);
    EXPECT_TRUE(sourceKeys.contains(TCompareProjectModel::GetExclusionKey(sourceItem, 0)));
    EXPECT_TRUE(targetKeys.contains(TCompareProjectModel::GetExclusionKey(targetItem, 1)));
    EXPECT_TRUE(sourceKeys.contains(TCompareProjectModel::GetExclusionKey(bothItem, 0)));
    EXPECT_TRUE(targetKeys.contains(TCompareProjectModel::GetExclusionKey(bothItem, 1)));
    // Three rows were unchecked but four keys are stored, since an object present on both sides
    // goes into both lists. The source list holds the source-only and the shared table, the target
    // list the target-only and the shared one.
    EXPECT_EQ(sourceKeys.size(), 2);
    EXPECT_EQ(targetKeys.size(), 2);
    EXPECT_TRUE(sourceItem->IsExcluded());

    // Checking the group again checks every pair below it.
    Click(wizard->OnlySourceModel, sourceOnly, Qt::Checked);
    EXPECT_EQ(TWizardCheckModel::CheckOf(dropped), Qt::Checked);
}

TEST_F(CompareWizard, CompareIsDisabledWithNothingLeftToCompare)
{
    TfmCompareWizard *wizard = WizardOnSummary();
    ASSERT_TRUE(wizard) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
    // The button reads "&Compare" only on the last step, which the summary is here because the
    // renamed analysis was switched off on the way.
    ASSERT_TRUE(Project->IsLastWizardStep());
    // The database kind is not compared.
    if (TkvlCompareOptionsCollection *database = Project->GetCompareOptions()->GetOptionsByType(otDatabase))
        database->SetEnabled(false);
    wizard->UpdateActions();
    EXPECT_EQ(wizard->NextButton()->text(), QStringLiteral("&Compare"));
    EXPECT_TRUE(wizard->NextButton()->isEnabled());
    for (TWizardCheckModel *model : {wizard->IdentModel, wizard->OnlyTargetModel, wizard->OnlySourceModel}) {
        // Unchecking a group row is enough, as the state passes down to the pairs below it.
        for (int row = 0; row < model->rowCount(); ++row)
            Click(model, model->item(row, 0), Qt::Unchecked);
    }
    // No UpdateActions call is needed this time: a change of a check box in the lists refreshes
    // the button by itself. One group checked again is enough to enable it.
    EXPECT_FALSE(wizard->NextButton()->isEnabled());
    Click(wizard->IdentModel, wizard->IdentModel->item(0, 0), Qt::Checked);
    EXPECT_TRUE(wizard->NextButton()->isEnabled());
}

TEST_F(CompareWizard, CompareRunsThePhaseAndClosesTheWizardWithoutAQuestion)
{
    TfmCompareWizard *wizard = WizardOnSummary();
    ASSERT_TRUE(wizard) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
    // Notices if the click destroys the wizard. The assertion on it below comes before the wizard
    // is used again, so a deleted form fails the test instead of being read.
    QPointer<TfmCompareWizard> guard = wizard;
    // Questions and log entries from walking to the summary are dropped, so what is found
    // afterwards comes from the click on Compare.
    Questions.clear();
    Log().events.clear();
    wizard->show();
    wizard->NextButton()->click();
    EXPECT_TRUE(Log().events.contains(QStringLiteral("phase 1")));
    EXPECT_TRUE(Questions.empty());
    ASSERT_TRUE(guard);
    EXPECT_TRUE(wizard->ClosingAfterCompare);
    // The wizard is hidden but still exists at this point, while the project view has been created
    // to take its place.
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_TRUE(Project->GetProjectView());
}

TEST_F(CompareWizard, CancelAsksTheProjectAndARefusalKeepsTheWizardOpen)
{
    TfmCompareWizard *wizard = OpenWizard();
    ASSERT_TRUE(wizard);
    // Sets the confirmation for closing a project, so that reject asks before it closes. The first
    // answer, No, must leave the window visible and its options frame still bound to the project's
    // options.
    SetConfirmations(TEnvConfirmations(encConfirmCloseProject));
    wizard->show();
    Answer = mrNo;
    wizard->reject();
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(Asked(mtConfirmation).size(), 1u);
    EXPECT_EQ(wizard->CompareOptionsFrm->CompareOptions(), Project->GetCompareOptions());
    Answer = mrYes;
    wizard->reject();
    EXPECT_FALSE(wizard->isVisible());
}

// ---- exclusions kept where the summary was not filled ----------------------

TEST_F(CompareWizard, ExclusionsOfTheFileSurviveASaveBeforeTheSummaryWasShown)
{
    const QString file = Path(QStringLiteral("kept.vqx"));
    Project->GetOptions()->GetExcludedObjects(0) = QStringList{QStringLiteral("3_Orders")};
    Project->GetOptions()->GetExcludedObjects(1) = QStringList{QStringLiteral("3_Audit")};
    Project->GetOptions()->SaveToFile(file, false);
    // The project is replaced by a new one that reads the file, as if it had been opened afresh.
    // Its forms are freed before the old project goes away.
    Project->GetForms()->FreeForms();
    Project = std::make_unique<TCompareProjectModel>();
    Project->GetOptions()->LoadFromFile(file);
    Project->SetFileName(file);

    struct TCase {
        const char *name;
        int page;
    };
    for (const TCase c : {TCase{"on the Connection page", 0}, TCase{"on the Compare Options page", 1}}) {
        SCOPED_TRACE(c.name);
        TfmCompareWizard *wizard = OpenWizard();
        ASSERT_TRUE(wizard);
        wizard->SetActivePage(c.page);
        Project->MarkModified(false);
        ASSERT_TRUE(Project->SaveProject(false));
        auto reread = RequireGlobalClasses().GetProjectOptionsClass()();
        reread->LoadFromFile(file);
        // The summary lists were never filled for this project, so there is nothing in them to
        // store. Saving must leave the lists read from the file alone; taking the empty summary at
        // its word would wipe both.
        EXPECT_EQ(reread->GetExcludedObjects(0), QStringList{QStringLiteral("3_Orders")});
        EXPECT_EQ(reread->GetExcludedObjects(1), QStringList{QStringLiteral("3_Audit")});
        delete wizard;
    }

    // Closing from page 1 with saving keeps them too.
    TfmCompareWizard *wizard = OpenWizard();
    ASSERT_TRUE(wizard);
    wizard->SetActivePage(1);
    Project->MarkModified(false);
    SetConfirmations(TEnvConfirmations(encAutoSaveProject));
    ASSERT_TRUE(Project->QueryCloseProject(wizard));
    auto reread = RequireGlobalClasses().GetProjectOptionsClass()();
    reread->LoadFromFile(file);
    EXPECT_EQ(reread->GetExcludedObjects(0), QStringList{QStringLiteral("3_Orders")});
    delete wizard;
}

TEST_F(CompareWizard, AnExclusionTheSummaryDoesNotShowIsKept)
{
    // An object excluded by the file is not listed; its key stays.
    Project->GetOptions()->GetExcludedObjects(1) = QStringList{QStringLiteral("3_NotHere")};
    TfmCompareWizard *wizard = WizardOnSummary();
    ASSERT_TRUE(wizard) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
    wizard->StoreSummaryChoices();
    // The whole list is compared, so the test also fails if storing adds keys: with nothing
    // unchecked, the unseen key is the single entry that may remain.
    EXPECT_EQ(Project->GetOptions()->GetExcludedObjects(1), QStringList{QStringLiteral("3_NotHere")});
}

// ---- the Renamed Objects page ----------------------------------------------

TEST_F(CompareWizard, RenamedPairsAreListedAndTheirChoicesStored)
{
    TfmCompareWizard *wizard = WizardOnSummary();
    ASSERT_TRUE(wizard) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
    // The first source-only and the first target-only table serve as the two names of one renamed
    // table. Any such two will do, as the pair is added by hand and no analysis decides whether
    // they match.
    TkvlCompareItem *source = TWizardCheckModel::ItemOf(
        Group(wizard->OnlySourceModel, QStringLiteral("Tables"))->child(0));
    TkvlCompareItem *target = TWizardCheckModel::ItemOf(
        Group(wizard->OnlyTargetModel, QStringLiteral("Tables"))->child(0));
    ASSERT_TRUE(source && target);
    TkvlRenamedItem *pair = Project->GetRenamedPairs()->AddPair(source, target);
    // Switching the analysis on adds page 3 behind the summary, so the button changes from
    // "&Compare" to "&Next >".
    Project->GetCompareOptions()->SetAnalyzeRenamedObjects(true);
    wizard->UpdateActions();
    EXPECT_EQ(wizard->NextButton()->text(), QStringLiteral("&Next >"));
    wizard->NextButton()->click();
    ASSERT_EQ(wizard->GetActivePage(), 3);
    EXPECT_EQ(wizard->HelpContext, 3640);
    EXPECT_EQ(wizard->NextButton()->text(), QStringLiteral("&Compare"));

    QStandardItem *group = Group(wizard->RenamedModel, QStringLiteral("Tables"));
    ASSERT_TRUE(group);
    ASSERT_EQ(group->rowCount(), 1);
    QStandardItem *node = group->child(0);
    EXPECT_EQ(TWizardCheckModel::PairOf(node), pair);
    EXPECT_EQ(node->text(), source->GetSideCaption(0));
    EXPECT_EQ(group->child(0, 1)->text(), target->GetSideCaption(1));
    EXPECT_EQ(TWizardCheckModel::CheckOf(node), Qt::Checked);

    // The focused pair shows both definitions.
    wizard->tlRenamed->setCurrentIndex(node->index());
    EXPECT_FALSE(wizard->frmSourceTextDiff->meObjectDef->text().isEmpty());
    EXPECT_FALSE(wizard->frmTargetTextDiff->meObjectDef->text().isEmpty());

    Project->SetModified(false);
    Click(wizard->RenamedModel, node, Qt::Unchecked);
    // Unlike on the summary page, a check box here is a pending choice: neither the project's
    // modified flag nor pair->Accepted changes until StoreRenamedChoices copies the boxes into the
    // pairs.
    EXPECT_FALSE(Project->IsModified());
    EXPECT_TRUE(pair->Accepted);
    wizard->StoreRenamedChoices();
    EXPECT_FALSE(pair->Accepted);

    // A pair freed by a new analysis is not touched through its old node.
    Project->GetRenamedPairs()->Clear();
    // Clear empties the pair list while the list nodes still refer to the old pair. Storing must
    // therefore look up whether a node's pair still belongs to the project before writing to it.
    wizard->StoreRenamedChoices();
    EXPECT_EQ(Project->GetRenamedPairs()->Count(), 0);
}

TEST_F(CompareWizard, SubObjectPairsGoUnderANodeOfTheirOwner)
{
    TfmCompareWizard *wizard = WizardOnSummary();
    ASSERT_TRUE(wizard) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
    // The children of the first table in both databases, once compared.
    TkvlCompareItem *table = TWizardCheckModel::ItemOf(Group(wizard->IdentModel, QStringLiteral("Tables"))->child(0));
    ASSERT_TRUE(table);
    // The children of a table are created on demand, so they may not exist yet when the summary is
    // first shown.
    if (!table->Collections || table->Collections->GetCount() == 0)
        table->CreateChildren();
    ASSERT_TRUE(table->Collections && table->Collections->GetCount() > 0);
    TkvlCompareItemsCollection *children = table->Collections->GetItems(0);
    // Two blank items in the table's first child collection are enough: the layout of the list
    // depends on who owns them, not on their content.
    auto *first = static_cast<TkvlCompareItem *>(children->Add());
    auto *second = static_cast<TkvlCompareItem *>(children->Add());
    TkvlRenamedCollection *pairs = Project->GetRenamedPairs();
    pairs->AddPair(first, second);
    // The same two items swapped make a second, distinct pair with the same owner. This shows that
    // owner nodes are made per pair and not shared.
    pairs->AddPair(second, first);
    wizard->FillRenamedObjects();
    // Sub-objects are grouped under the caption of their own collection and not under "Tables".
    QStandardItem *group = Group(wizard->RenamedModel, children->GetCaption());
    ASSERT_TRUE(group);
    // One owner node per pair, each with its pair below it.
    ASSERT_EQ(group->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        QStandardItem *owner = group->child(row);
        // The tree has three levels here: group, owner, pair. The owner node carries the table's
        // source caption and no pair, so code walking the list must expect PairOf to return null.
        EXPECT_EQ(TWizardCheckModel::PairOf(owner), nullptr);
        EXPECT_EQ(owner->text(), table->GetSideCaption(0));
        ASSERT_EQ(owner->rowCount(), 1);
        EXPECT_TRUE(TWizardCheckModel::PairOf(owner->child(0)));
    }
    // The pairs point at items held by the table, so they are dropped while those items still
    // exist, before the teardown.
    pairs->Clear();
}

} // namespace
