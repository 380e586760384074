#include "DialogDriver.h"
#include "QStringPrinter.h"

#include "gui/QuenDialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

namespace
{
const QStringList kCharsets = {QStringLiteral("Windows-1252"), QStringLiteral("cp1251 (Cyrillic)"),
                               QStringLiteral("cp1250 (Central European)"), QStringLiteral("UTF-8")};

struct TSeen {
    QString current;
    QStringList entries;
    bool checkVisible = false;
    bool checked = false;
};

// Looks at the dialog when it shows, then lets `act` close it.
TSeen RunDialog(TCustomDlg &dlg, std::function<void(QComboBox *, QCheckBox *, QWidget *)> act)
{
    TSeen seen;
    WhenShown([&](QWidget *box) {
        auto *combo = box->findChild<QComboBox *>(QStringLiteral("cbCharset"));
        auto *check = box->findChild<QCheckBox *>(QStringLiteral("chDontAddBOM"));
        if (!combo || !check) {
            ADD_FAILURE() << "no charset controls";
            static_cast<QDialog *>(box)->reject();
            return;
        }
        seen.current = combo->currentText();
        for (int i = 0; i < combo->count(); ++i)
            seen.entries << combo->itemText(i);
        seen.checkVisible = !check->isHidden();
        seen.checked = check->isChecked();
        act(combo, check, box);
    });
    dlg.Execute();
    return seen;
}

void Cancel(QComboBox *, QCheckBox *, QWidget *box)
{
    static_cast<QDialog *>(box)->reject();
}
} // namespace

TEST(CodePageDialog, EmptyNameSelectsTheDialogsDefault)
{
    TCodePageOpenDlg open;
    open.CharsetList() = kCharsets;
    const TSeen o = RunDialog(open, Cancel);
    EXPECT_EQ(o.current, QStringLiteral("- Autodetect character set -"));
    EXPECT_EQ(o.entries.mid(0, 2), (QStringList{QStringLiteral("- Autodetect character set -"),
                                               QStringLiteral("- Select character set manually -")}));
    EXPECT_EQ(o.entries.size(), 7);
    EXPECT_FALSE(o.checkVisible);
    EXPECT_EQ(open.GetCharsetMode(), 1);

    TCodePageSaveDlg save;
    save.CharsetList() = kCharsets;
    save.SetDontAddBOM(true);
    const TSeen s = RunDialog(save, Cancel);
    EXPECT_EQ(s.current, QStringLiteral("Unicode (UCS-2)"));
    EXPECT_EQ(s.entries.size(), 5);
    EXPECT_TRUE(s.checkVisible);
    EXPECT_TRUE(s.checked);
}

TEST(CodePageDialog, PrefixSelectsTheFirstMatchIgnoringCase)
{
    const struct {
        const char *name;
        const char *selected;
    } cases[] = {
        {"cp125", "cp1250 (Central European)"},
        {"CP1251", "cp1251 (Cyrillic)"},
        {"utf", "UTF-8"},
        {"nothing like it", "- Autodetect character set -"}, // the first entry
    };
    for (const auto &c : cases) {
        TCodePageOpenDlg open;
        open.CharsetList() = kCharsets;
        open.SetCharsetName(QLatin1String(c.name));
        EXPECT_EQ(RunDialog(open, Cancel).current, QLatin1String(c.selected)) << c.name;
    }
}

TEST(CodePageDialog, CancelStillCopiesBothChoicesBack)
{
    TCodePageSaveDlg save;
    save.CharsetList() = kCharsets;
    save.SetCharsetName(QStringLiteral("UTF"));
    RunDialog(save, [](QComboBox *combo, QCheckBox *check, QWidget *box) {
        combo->setCurrentIndex(combo->findText(QStringLiteral("Windows-1252")));
        check->setChecked(true);
        static_cast<QDialog *>(box)->reject();
    });
    EXPECT_EQ(save.CharsetName(), QStringLiteral("Windows-1252"));
    EXPECT_TRUE(save.DontAddBOM());

    TCodePageOpenDlg open;
    open.CharsetList() = kCharsets;
    RunDialog(open, [](QComboBox *combo, QCheckBox *, QWidget *box) {
        combo->setCurrentIndex(combo->findText(QStringLiteral("- Select character set manually -")));
        static_cast<QDialog *>(box)->reject();
    });
    EXPECT_EQ(open.GetCharsetMode(), 2);
    open.SetCharsetName(QString());
    EXPECT_EQ(open.CharsetName(), QStringLiteral("Unicode (UCS-2)"));
    EXPECT_EQ(open.GetCharsetMode(), 0);
}

TEST(CodePageDialog, AcceptedSaveGivesTheFileName)
{
    QTemporaryDir dir;
    TCodePageSaveDlg save;
    save.InitialDir = dir.path();
    save.Filter = QStringLiteral("SQL scripts (*.sql)|*.sql|All files|*.*");
    bool accepted = false;
    WhenShown([&](QWidget *box) {
        auto *dialog = static_cast<QFileDialog *>(box);
        EXPECT_EQ(dialog->nameFilters(),
                  (QStringList{QStringLiteral("SQL scripts (*.sql)"), QStringLiteral("All files (*.*)")}));
        // Typed as the user would: selectFile leaves the name field alone
        // while that field has the focus, which a shown dialog gives it as
        // soon as its window is activated.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name) {
            ADD_FAILURE() << "no file name field";
            dialog->reject();
            return;
        }
        name->setText(QStringLiteral("out.sql"));
        QMetaObject::invokeMethod(dialog, "accept");
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the file dialog did not accept";
            dialog->reject();
        }
    });
    accepted = save.Execute();
    EXPECT_TRUE(accepted);
    EXPECT_EQ(save.FileName, dir.filePath(QStringLiteral("out.sql")));
    EXPECT_EQ(save.CharsetName(), QStringLiteral("Unicode (UCS-2)"));
}
