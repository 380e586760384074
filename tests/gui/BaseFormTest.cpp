#include "LocalizerFixture.h"

#include "gui/GuiHooks.h"
#include "gui/LocFm.h"
#include "gui/QuenBaseF.h"
#include "gui/VwLocalSource.h"

#include "common/QuenCommonFunx.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace
{
class TfmSummary : public TQuenBaseForm
{
public:
    using TQuenBaseForm::TQuenBaseForm;
    QString DesignClassName() const override { return QStringLiteral("TfmSummary"); }
    void BeginLayoutUpdate() override { ++begins; }
    void EndLayoutUpdate() override { ++ends; }
    void InitHelpContext() override { HelpContext = 1500; }
    void Localized() override { ++localized; }
    void ReloadLocalization() override { ++reloads; }
    bool CanCloseByCtrlW() const override { return closable; }
    int begins = 0, ends = 0, localized = 0, reloads = 0;
    bool closable = true;
};

class TfrmTextDiff : public TLocalizedFrame
{
public:
    explicit TfrmTextDiff(QWidget *parent) : TLocalizedFrame(parent)
    {
        setObjectName(QStringLiteral("frmTextDiff"));
        button = new QPushButton(QStringLiteral("Compare"), this);
        button->setObjectName(QStringLiteral("buCompare"));
        AfterConstruction();
    }
    QString DesignClassName() const override { return QStringLiteral("TfrmTextDiff"); }
    QPushButton *button;
};

void ShowActive(QWidget *w)
{
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// Presses a key and lets a posted close happen.
void Press(QWidget *w, Qt::KeyboardModifiers modifiers, Qt::Key key = Qt::Key_W)
{
    QTest::keyClick(w, key, modifiers);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}
} // namespace

TEST(BaseForm, CtrlWClosesADialogButNotTheMainWindow)
{
    TfmSummary dialog;
    ShowActive(&dialog);
    Press(&dialog, Qt::ControlModifier | Qt::ShiftModifier);
    Press(&dialog, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(dialog.isVisible());
    dialog.closable = false;
    Press(&dialog, Qt::ControlModifier);
    EXPECT_TRUE(dialog.isVisible());
    dialog.closable = true;
    Press(&dialog, Qt::ControlModifier);
    EXPECT_FALSE(dialog.isVisible());

    TfmSummary main;
    SetApplicationMainForm(&main);
    ShowActive(&main);
    Press(&main, Qt::ControlModifier);
    EXPECT_TRUE(main.isVisible());
    SetApplicationMainForm(nullptr);
}

TEST(BaseForm, ReloadActionAndHelpContext)
{
    TfmSummary dialog;
    ShowActive(&dialog);
    EXPECT_EQ(dialog.HelpContext, 1500);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("fmSummary"));
    Press(&dialog, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F12);
    EXPECT_EQ(dialog.reloads, 1);
    EXPECT_EQ(dialog.aLocalize->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+L")));
}

TEST(BaseForm, LayoutUpdateNesting)
{
    TfmSummary form;
    form.LeaveLayoutUpdate();
    form.LeaveLayoutUpdate();
    EXPECT_EQ(form.LayoutUpdateCount(), 0);
    EXPECT_EQ(form.ends, 0);
    form.EnterLayoutUpdate();
    form.EnterLayoutUpdate();
    EXPECT_EQ(form.begins, 1);
    form.LeaveLayoutUpdate();
    EXPECT_EQ(form.ends, 0);
    form.LeaveLayoutUpdate();
    EXPECT_EQ(form.ends, 1);
    EXPECT_EQ(form.LayoutUpdateCount(), 0);
    // Showing runs inside one layout update.
    form.show();
    EXPECT_EQ(form.begins, 2);
    EXPECT_EQ(form.ends, 2);
}

TEST(BaseForm, WindowAndFrameReadTheirOwnSections)
{
    TLanguageFiles files;
    {
        // Sections of the window and of its frame, written into the German
        // file through a source.
        TVwLanguageSource writer;
        writer.SetLanguages(files.Languages());
        writer.SetActiveLanguage(0);
        writer.SetSection(QStringLiteral("fmSummary"));
        writer.WriteString(QStringLiteral("Caption"), QStringLiteral("Zusammenfassung"));
        writer.WriteString(QStringLiteral("buClose.Caption"), QStringLiteral("Schließen"));
        writer.SetSection(QStringLiteral("TfrmTextDiff"));
        writer.WriteString(QStringLiteral("buCompare.Caption"), QStringLiteral("Vergleichen"));
    }
    TVwLanguageSource source;
    source.SetLanguages(files.Languages());
    source.SetActiveLanguage(-1);
    SetGlobalLangSource(&source);

    TfmSummary form;
    form.setWindowTitle(QStringLiteral("Summary"));
    auto *close = new QPushButton(QStringLiteral("Close"), &form);
    close->setObjectName(QStringLiteral("buClose"));
    auto *frame = new TfrmTextDiff(&form);
    form.AfterConstruction();
    form.Localizer->SetSource(&source);

    source.SetActiveLanguage(0);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Zusammenfassung"));
    EXPECT_EQ(close->text(), QStringLiteral("Schließen"));
    EXPECT_EQ(frame->button->text(), QStringLiteral("Vergleichen"));
    EXPECT_EQ(form.localized, 1);
    EXPECT_FALSE(form.InLanguageChange());
    // Lower layers read the language's message strings.
    EXPECT_EQ(GetLocalizedString(QStringLiteral("sHello"), QStringLiteral("Hello")), QStringLiteral("Hallo"));
    EXPECT_EQ(LocalizedString(QStringLiteral("sMissing"), QStringLiteral("Missing")), QStringLiteral("Missing"));

    source.SetActiveLanguage(-1);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Summary"));
    EXPECT_EQ(close->text(), QStringLiteral("Close"));
    EXPECT_EQ(frame->button->text(), QStringLiteral("Compare"));
    EXPECT_EQ(GetLocalizedString(QStringLiteral("sHello"), QStringLiteral("Hello")), QStringLiteral("Hello"));
    SetGlobalLangSource(nullptr);
}

TEST(BaseForm, JoiningAnActiveSourceTranslatesOnceUnderTheWindowsSection)
{
    TLanguageFiles files;
    {
        TVwLanguageSource writer;
        writer.SetLanguages(files.Languages());
        writer.SetActiveLanguage(0);
        writer.SetSection(QStringLiteral("fmSummary"));
        writer.WriteString(QStringLiteral("Caption"), QStringLiteral("Zusammenfassung"));
        // The window's object name is a section too; it must not be used.
        writer.SetSection(QStringLiteral("wrongSection"));
        writer.WriteString(QStringLiteral("Caption"), QStringLiteral("Falsch"));
    }
    TVwLanguageSource source;
    source.SetLanguages(files.Languages());
    source.SetActiveLanguage(-1);
    source.SetActiveLanguage(0);

    TfmSummary form;
    form.setObjectName(QStringLiteral("wrongSection"));
    form.setWindowTitle(QStringLiteral("Summary"));
    form.AfterConstruction();
    int translations = 0;
    form.Localizer->OnPropertyLocalized = [&](QObject *, QObject *, const QString &, const QString &) {
        ++translations;
    };
    form.Localizer->SetSource(&source);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Zusammenfassung"));
    EXPECT_EQ(translations, 1);
    EXPECT_EQ(form.localized, 1);
    source.SetActiveLanguage(-1);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Summary"));
}

TEST(BaseForm, SectionNames)
{
    TfmSummary form;
    EXPECT_EQ(form.GetLocalizerSection(), QStringLiteral("fmSummary"));
    QWidget host;
    TfrmTextDiff frame(&host);
    QString section = QStringLiteral("frmTextDiff");
    frame.Localizer->OnBeforeLocalize(frame.Localizer, section);
    EXPECT_EQ(section, QStringLiteral("TfrmTextDiff"));
    EXPECT_EQ(form.Localizer->PropNames().size(), 18);
    EXPECT_EQ(frame.Localizer->PropNames().size(), 12);
    EXPECT_EQ(frame.Localizer->PropNames().last(), QStringLiteral("Tabs"));
}
