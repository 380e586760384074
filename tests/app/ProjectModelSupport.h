/*
 * Runs a real project model against fixture servers and fake windows, without a user. A test calls
 * Serve with two fixture texts, which starts a server for each and writes its port and login into
 * the project's connection settings. Dialogs the project opens are recorded in Questions and
 * answered from Answer, Tick, InputValue and InputAnswer, so those are set before the action that
 * asks. Afterwards CountJournal and BatchesSince tell what a server received. Settings, provider
 * list and dialog answerer are global, so SetUp and TearDown put them in place and remove them
 * around the project's lifetime.
 */
#pragma once

// A project model over the fake windows, with the settings tree, the dialog
// answerer and the fixture servers its comparisons connect to.

#include "AppTestSupport.h"
#include "ProjectFakes.h"

#include "app/CompareProjectModel.h"
#include "app/SrvClasses.h"
#include "gui/OptClasses.h"
#include "gui/vtDialogs.h"
#include "mssql/MSSQLConnection.h"
#include "tools/fixture-server/FixtureServer.h"

#include <QFile>
#include <QRegularExpression>

#include <memory>
#include <vector>

namespace projectfakes
{

// A file that cannot be opened gives an empty text, not an error, so a misspelt name first shows
// up in whatever uses the text.
inline QString FixtureText(const QString &name)
{
    QFile file(QStringLiteral(KV_FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The wire comparison's source database "Shop", SQL Server 2008.
inline QString Shop2008Source()
{
    return FixtureText(QStringLiteral("compare-2008-source.fixture"));
}

// Its target, with a schema "sales" besides the built-in ones.
inline QString Shop2008TargetWithSales()
{
    // The replacement needs the guest row exactly as written here; if the fixture's row changes,
    // the text comes back without the added schema.
    QString text = FixtureText(QStringLiteral("compare-2008-target.fixture"));
    text.replace(
        QStringLiteral("    row 2 | guest | guest | NULL | NULL\n"),
        QStringLiteral("    row 2 | guest | guest | NULL | NULL\n    row 5 | sales | dbo | NULL | NULL\n"));
    return text;
}

// A SQL Server 2012 database "Props" that can be connected to: its
// property queries, a login list the user may not read, and the collations.
inline QString Props2012()
{
    const QString model = FixtureText(QStringLiteral("mssql2008.fixture"));
    // The slice runs from the login rule up to, but not including, the next DISTINCT rule: with
    // positions 100 and 160 it copies 60 characters. The second search starts at the first hit so
    // that an earlier match is not taken. Both texts have to be present, because indexOf answers
    // -1 otherwise and the slice would be a wrong one.
    const qsizetype logins = model.indexOf(QStringLiteral("rule ^SELECT TOP 1 name FROM master"));
    const qsizetype collationsEnd = model.indexOf(QStringLiteral("rule ^SELECT DISTINCT tbl"), logins);
    return FixtureText(QStringLiteral("dbprops-2012.fixture")) +
           QStringLiteral("\nrule ^SELECT TOP 1 name FROM master\\.dbo\\.syslogins$\n"
                          "  error 229 14 1 The SELECT permission was denied.\nend\nshared\n") +
           model.mid(logins, collationsEnd - logins);
}

inline int CountJournal(kv::FixtureServer &server, const QString &kind)
{
    int count = 0;
    for (const kv::FixtureJournalEntry &entry : server.Model().Journal())
        count += entry.kind == kind ? 1 : 0;
    return count;
}

// The batches the server received after the first `from` journal entries.
inline QStringList BatchesSince(kv::FixtureServer &server, size_t from)
{
    // The start is a position in the whole journal, not a number of batches. With the entries
    // batch, other, batch and a start of 1, only the last text is returned; a start at or past the
    // end gives an empty list.
    QStringList batches;
    const auto journal = server.Model().Journal();
    for (size_t i = from; i < journal.size(); ++i) {
        if (journal[i].kind == QLatin1String("batch"))
            batches << journal[i].text;
    }
    return batches;
}

class TProjectModelTest : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        AppSettings = new TAppSettings();
        m_windows = std::make_unique<TFakeProjectWindows>();
        // An input question gets InputValue and InputAnswer. A message gets Answer only if it is a
        // confirmation, so with Answer set to mrNo a warning is still closed with mrOk. The lambda
        // captures the fixture, which is why TearDown replaces it.
        SetDialogAnswerer([this](TDialogQuestion &question) {
            Questions.push_back(question);
            if (question.Kind == TDialogQuestion::dkInput) {
                question.Value = InputValue;
                return InputAnswer;
            }
            if (!question.CheckText.isEmpty())
                question.CheckState = Tick;
            return question.DlgType == mtConfirmation ? Answer : int(mrOk);
        });
        Project = std::make_unique<TCompareProjectModel>();
    }
    void TearDown() override
    {
        // The project's list does not delete its windows when it goes, so they are freed while the
        // project still exists.
        if (Project)
            Project->GetForms()->FreeForms();
        Project.reset();
        SetDialogAnswerer({});
        m_windows.reset();
        // Deleted after the project and the windows, which may still read the settings while they
        // are taken down.
        delete AppSettings;
        AppSettings = nullptr;
        TShellTest::TearDown();
    }

    void SetConfirmations(TEnvConfirmations confirmations) { AppSettings->SetConfirmations(confirmations); }

    // The window stays with the project's list. The result is null if the class registered for the
    // kind makes another type of window.
    template <class TWindow> TWindow *AddWindow(int kind)
    {
        return dynamic_cast<TWindow *>(Project->GetForms()->Add(quint8(kind))->GetForm());
    }
    TFakeWizard *AddWizard() { return AddWindow<TFakeWizard>(pfkCompareWizard); }

    // Both sides of the project point at databases of fixture servers.
    void Serve(const QString &sourceFixture, const QString &sourceDb, const QString &targetFixture,
               const QString &targetDb)
    {
        Source = std::make_unique<kv::FixtureServer>(kv::FixtureModel::FromText(sourceFixture));
        Target = std::make_unique<kv::FixtureServer>(kv::FixtureModel::FromText(targetFixture));
        // Both servers are started before PointAt reads their ports.
        Source->Start();
        Target->Start();
        PointAt(Project->GetSourcePrefs(), *Source, sourceDb);
        PointAt(Project->GetTargetPrefs(), *Target, targetDb);
    }
    static void PointAt(TConnectionPrefs *prefs, kv::FixtureServer &server, const QString &database)
    {
        // SQL Server takes the port after a comma, not a colon.
        prefs->Host = QStringLiteral("127.0.0.1,") + QString::number(server.Port());
        prefs->Login = QStringLiteral("sa");
        prefs->Password = QStringLiteral("Secret#1");
        prefs->NTAuth = false;
        prefs->Database = database;
    }

    // The questions asked of the type, by their text.
    QStringList Asked(TMsgDlgType type) const
    {
        // Keeps the order of asking and leaves out input questions, which are in Questions too.
        QStringList texts;
        for (const TDialogQuestion &question : Questions) {
            if (question.Kind == TDialogQuestion::dkMessage && question.DlgType == type)
                texts << question.Message;
        }
        return texts;
    }

    std::unique_ptr<TCompareProjectModel> Project;
    std::unique_ptr<kv::FixtureServer> Source;
    std::unique_ptr<kv::FixtureServer> Target;
    // Collects over the whole test; nothing in the fixture empties it between two actions.
    std::vector<TDialogQuestion> Questions;
    int Answer = mrYes;
    bool Tick = false;
    QString InputValue;
    int InputAnswer = mrOk;

private:
    std::unique_ptr<TFakeProjectWindows> m_windows;
};

} // namespace projectfakes
