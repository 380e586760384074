// The save dialog of a project: the file name rules of Save, the console
// options with their enable chain, what OK and Cancel leave in the
// project, and the filter as Qt reads it.

#include "ProjectModelSupport.h"

#include "app/BaseProjectOptions.h"
#include "app/kvlSaveTemplateDlgF.h"
#include "common/AppConsts.h"
#include "common/QuenCommonFunx.h"
#include "gui/BaseQuenAppConsts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace projectfakes;

namespace
{

// The tests share the base fixture's Project with the dialog: options set before Open() are what
// the controls show, and what OK or Cancel leaves behind is read back from the same object.
class SaveTemplateDialog : public TProjectModelTest
{
protected:
    // The caller owns the dialog through the returned pointer. Set the project options first,
    // because the tests expect the controls to be filled as soon as construction ends.
    std::unique_ptr<TfmkvlSaveTemplateDlg> Open()
    {
        return std::make_unique<TfmkvlSaveTemplateDlg>(nullptr, Project.get(), KVLConsts()->GetToolConsts(),
                                                       nullptr);
    }
    // The tool title passes through ReplaceInvalidChars before it becomes a folder name, so the
    // expected paths follow the title instead of hard-coding it.
    static QString ProductFolder()
    {
        return MyDocumentsFolder() + QLatin1Char('/') + ReplaceInvalidChars(KVLConsts()->GetToolConsts()->GetTitle());
    }
};

TEST_F(SaveTemplateDialog, SaveGivesTheNameItsFolderAndExtension)
{
    struct TCase {
        const char *name;
        QString typed;
        QString saved; // empty: the dialog stays open
    };
    // A bare name goes to the product folder, while a name with a folder stays where it is. The
    // dot in /srv/v1.2/demo belongs to the folder and must not count as an extension, so .vqx is
    // still appended; /srv/demo.ini already has one and keeps it.
    const TCase cases[] = {
        {"empty", QString(), QString()},
        {"bare name", QStringLiteral("demo"), ProductFolder() + QStringLiteral("/demo.vqx")},
        {"bare name with extension", QStringLiteral("demo.vqx"), ProductFolder() + QStringLiteral("/demo.vqx")},
        {"folder without extension", QStringLiteral("/srv/projects/demo"), QStringLiteral("/srv/projects/demo.vqx")},
        {"dotted folder", QStringLiteral("/srv/v1.2/demo"), QStringLiteral("/srv/v1.2/demo.vqx")},
        {"folder and other extension", QStringLiteral("/srv/demo.ini"), QStringLiteral("/srv/demo.ini")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Questions outlives one pass of the loop, so without clearing it the message from the
        // empty row would fail the later rows.
        Questions.clear();
        auto dialog = Open();
        // The dialog must be shown first, or the isVisible checks below could not tell a closed
        // dialog from one that never opened.
        dialog->show();
        dialog->feFilename->setText(c.typed);
        dialog->buSave->click();
        if (c.saved.isEmpty()) {
            EXPECT_EQ(Asked(mtInformation), QStringList{QStringLiteral("Empty file name")});
            EXPECT_TRUE(dialog->isVisible());
            // A dialog that has not finished also reports Rejected, so the visibility check above
            // is what proves it is still open.
            EXPECT_EQ(dialog->result(), int(QDialog::Rejected));
        } else {
            EXPECT_TRUE(Questions.empty());
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
            EXPECT_EQ(dialog->GetFileName(), c.saved);
        }
    }
}

TEST_F(SaveTemplateDialog, TheConsoleOptionsAndTheirEnableChain)
{
    TBaseProjectOptions *options = Project->GetOptions();
    options->ExecuteScriptAfterCreating = true;
    // Direction maps inversely to the combo index: true is index 0, source to target, and false is
    // index 1.
    options->Direction = false;
    options->SetAbortOnError(true);
    options->GetComment() = QStringList{QStringLiteral("first"), QStringLiteral("second")};
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save project options"));
    EXPECT_EQ(dialog->HelpContext, 3500);
    EXPECT_TRUE(dialog->cbSynchronize->isChecked());
    EXPECT_EQ(dialog->cbDirection->currentIndex(), 1);
    EXPECT_EQ(dialog->cbDirection->itemText(0), QStringLiteral("From Source to Target"));
    EXPECT_EQ(dialog->cbDirection->itemText(1), QStringLiteral("From Target to Source"));
    EXPECT_TRUE(dialog->cbAbortOnError->isChecked());
    EXPECT_EQ(dialog->meComment->toPlainText(), QStringLiteral("first\nsecond"));
    EXPECT_TRUE(dialog->cbAbortOnError->isEnabled());

    // The box starts checked, so this click clears it and must disable the controls that depend on
    // it.
    dialog->cbSynchronize->click();
    EXPECT_FALSE(dialog->cbAbortOnError->isEnabled());
    EXPECT_FALSE(dialog->laDirection->isEnabled());
    EXPECT_FALSE(dialog->cbDirection->isEnabled());

    // OK stores the disabled controls' values as well.
    dialog->cbDirection->setCurrentIndex(0);
    // Disabling a widget blocks user input but not its setters, so this value still changes.
    dialog->cbAbortOnError->setChecked(false);
    dialog->meComment->setPlainText(QStringLiteral("changed"));
    dialog->feFilename->setText(QStringLiteral("/srv/demo"));
    dialog->show();
    dialog->buSave->click();
    ASSERT_EQ(dialog->result(), int(QDialog::Accepted));
    EXPECT_FALSE(options->ExecuteScriptAfterCreating);
    EXPECT_TRUE(options->Direction);
    EXPECT_FALSE(options->GetAbortOnError());
    EXPECT_EQ(options->GetComment(), QStringList{QStringLiteral("changed")});
}

TEST_F(SaveTemplateDialog, CancelChangesNothingInTheProject)
{
    TBaseProjectOptions *options = Project->GetOptions();
    options->ExecuteScriptAfterCreating = false;
    options->Direction = true;
    options->GetComment() = QStringList{QStringLiteral("kept")};
    auto dialog = Open();
    dialog->show();
    // Each edit differs from the stored option, here false to true, so any value that leaked
    // through Cancel would show up below.
    dialog->cbSynchronize->click();
    dialog->cbDirection->setCurrentIndex(1);
    dialog->meComment->setPlainText(QStringLiteral("lost"));
    dialog->feFilename->setText(QStringLiteral("/srv/demo"));
    dialog->buCancel->click();
    EXPECT_EQ(dialog->result(), int(QDialog::Rejected));
    EXPECT_FALSE(options->ExecuteScriptAfterCreating);
    EXPECT_TRUE(options->Direction);
    EXPECT_EQ(options->GetComment(), QStringList{QStringLiteral("kept")});
    EXPECT_TRUE(Project->GetFileName().isEmpty());
}

TEST_F(SaveTemplateDialog, TheTemplatesFilterInQtsForm)
{
    auto dialog = Open();
    EXPECT_EQ(dialog->GetDefaultExt(), QStringLiteral(".vqx"));
    const QString filter = TfmSaveTemplateDlg::QtFileFilter(dialog->GetFilter());
    EXPECT_TRUE(filter.endsWith(QStringLiteral(" templates (*.vqx);;All files (*.*)"))) << filter.toStdString();
    // Descriptions and masks alternate between the bars. Scripts with *.sql;*.txt becomes Scripts
    // (*.sql *.txt), the semicolon turning into a space, and the pairs are joined with two
    // semicolons.
    EXPECT_EQ(TfmSaveTemplateDlg::QtFileFilter(QStringLiteral("Scripts|*.sql;*.txt|All|*")),
              QStringLiteral("Scripts (*.sql *.txt);;All (*)"));
}

TEST_F(SaveTemplateDialog, TheProjectAsksForItsNameThroughTheDialog)
{
    RegisterSaveProjectDialog();
    // The file name query is static and would outlast this test. The destructor clears it even
    // when a failed ASSERT returns early.
    struct TReset {
        ~TReset() { TCompareProjectModel::SetFileNameQuery({}); }
    } reset;
    // The modal dialog is answered from the event loop: a name, then Save.
    bool asked = false;
    // The timer must be queued before SaveProject, which blocks in the modal dialog; the dialog's
    // own event loop then runs the lambda.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TfmkvlSaveTemplateDlg *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        asked = true;
        dialog->feFilename->setText(Path(QStringLiteral("named")));
        dialog->buSave->click();
    });
    ASSERT_TRUE(Project->SaveProject(true));
    // This stays false if the lambda found no dialog of the expected type.
    EXPECT_TRUE(asked);
    EXPECT_EQ(Project->GetFileName(), Path(QStringLiteral("named.vqx")));
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("named.vqx"))));
}

} // namespace
