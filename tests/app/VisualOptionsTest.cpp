// The visual options dialog and its appearance schemes editor offscreen:
// the scheme list and its commands, deletion marks, the unnamed scheme, the
// control-to-member mappings and the previews on the sample widgets.

#include "AppTestSupport.h"

#include "app/AppearFm.h"
#include "app/OkCancelFr.h"
#include "app/VisualOptsF.h"
#include "gui/BaseF.h"
#include "gui/GlobalDm.h"
#include "gui/OptClasses.h"
#include "gui/vtDialogs.h"

#include "tests/gui/DialogDriver.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <deque>
#include <functional>

namespace
{

// The fixture's settings and the tree from Restarted share this key, so the second reads back what
// the first has saved.
const QString kVisualProgramKey = QStringLiteral("Software\\Quen\\MS SQL Database Kelvane");

// Runs the dialog against a fresh settings tree and replaces its message and input boxes by a
// scripted answerer. A test queues replies in Answers, drives the controls of the frame, and then
// checks Asked, the schemes in AppSettings and, for what was saved, a tree loaded anew.
class VisualOptions : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        // The settings are made before the global module, which takes them over: deleting Dm at
        // the end frees them, so they must not be deleted separately.
        AppSettings = new TAppSettings();
        AppSettings->SetKeyPath(kVisualProgramKey);
        Dm = new TdmGlobal();
        SetDialogAnswerer([this](TDialogQuestion &q) {
            // Logged before the reply is applied, so an input question shows the text the dialog
            // proposed, as in "input:New Scheme 1". Other questions are logged by their message.
            Asked << (q.Kind == TDialogQuestion::dkInput ? QStringLiteral("input:") + q.Value : q.Message);
            // With no reply queued, an input is cancelled and a message gets No. A question the
            // test did not expect therefore neither blocks the run nor agrees to anything, but it
            // still shows up in Asked.
            if (Answers.empty())
                return q.Kind == TDialogQuestion::dkInput ? int(mrCancel) : int(mrNo);
            // The pair is copied, not bound by reference, because pop_front destroys the element
            // right after.
            const auto [result, value] = Answers.front();
            Answers.pop_front();
            if (q.Kind == TDialogQuestion::dkInput)
                q.Value = value;
            return result;
        });
    }
    void TearDown() override
    {
        // The answerer captures the fixture, and a help route may capture a local of the test
        // body, so both are removed before the rest is taken down.
        SetDialogAnswerer({});
        SetHelpRoute({});
        delete Dm; // frees the settings too
        TShellTest::TearDown();
    }

    TAppearanceSchemes *Schemes() const { return AppSettings->GetPreferences()->GetVisual()->GetSchemes(); }
    // Looks the scheme up anew at each call and gives null when there is none. An empty name finds
    // the unnamed scheme. Asking by name avoids holding a pointer to a scheme that the dialog may
    // have deleted.
    TAppearanceScheme *Scheme(const QString &name) const
    {
        const int index = Schemes()->IndexOfName(name);
        return index >= 0 ? Schemes()->GetItem(index) : nullptr;
    }
    // The new scheme goes behind the existing ones, so the first one a test adds has the index
    // BuiltInSchemeCount.
    TAppearanceScheme *AddScheme(const QString &name, TBarManagerStyle barStyle)
    {
        TAppearanceScheme *scheme = Schemes()->Add();
        scheme->SetSchemeName(name);
        scheme->GetBarOptions()->BarStyle = barStyle;
        return scheme;
    }
    // Selects the entry as a user would, through the combo box, so the dialog's reaction and its
    // questions take place. Returning void lets it use ASSERT; a failure leaves this helper but
    // not the calling test.
    void Choose(TAppearFrame *frame, const QString &name)
    {
        const int entry = frame->cbScheme->findText(name, Qt::MatchExactly);
        ASSERT_GE(entry, 0) << name.toStdString();
        frame->cbScheme->setCurrentIndex(entry);
    }
    // Stands in for a program restart by loading a second tree from the same key. It does not
    // touch AppSettings, so a test can compare the saved state with the one in memory.
    std::unique_ptr<TAppSettings> Restarted()
    {
        auto tree = std::make_unique<TAppSettings>();
        tree->SetKeyPath(kVisualProgramKey);
        EXPECT_TRUE(tree->Load());
        return tree;
    }

    TdmGlobal *Dm = nullptr;
    // Questions in the order they were put, with "input:" before the proposed text of an input
    // box.
    QStringList Asked;
    // Replies, used from the front: the button pressed and the text entered. The text is ignored
    // for plain messages.
    std::deque<std::pair<int, QString>> Answers;
};

// The expected rule for the preview samples: flat and ultra flat count as flat, and other kinds,
// Office 11 among them, do not.
bool IsFlatLook(TLookAndFeelKind kind)
{
    return kind == lfFlat || kind == lfUltraFlat;
}

} // namespace

TEST_F(VisualOptions, AnyChangeDeselectsTheSchemeAndOkStoresItInTheUnnamedScheme)
{
    // One control for each group of options. A change has to move its control away from the value
    // that "Classic style" gives it, since a combo box set to its current index emits no change
    // signal.
    const std::pair<const char *, std::function<void(TAppearFrame *)>> changes[] = {
        {"bar style", [](TAppearFrame *f) { f->cbBarStyle->setCurrentIndex(1); }},
        {"F10", [](TAppearFrame *f) { f->chUseF10->click(); }},
        {"tree look", [](TAppearFrame *f) { f->cbTreeLookAndFeel->setCurrentIndex(1); }},
        {"edge", [](TAppearFrame *f) { f->chEditTop->click(); }},
        {"check border", [](TAppearFrame *f) { f->cbCheckBorderStyle->setCurrentIndex(2); }},
        {"button kind", [](TAppearFrame *f) { f->cbButtonKind->setCurrentIndex(1); }},
        {"multiline", [](TAppearFrame *f) { f->chMultilinePages->click(); }},
        {"group border", [](TAppearFrame *f) { f->cbGroupBorderStyle->setCurrentIndex(1); }},
        {"hot zone", [](TAppearFrame *f) { f->cbHotZone->setCurrentIndex(3); }},
        {"navigation border", [](TAppearFrame *f) { f->chNavBarBorder->click(); }},
    };
    const int schemesBefore = Schemes()->Count();
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        TfmVisualOpts dialog;
        dialog.show();
        TAppearFrame *frame = dialog.frmAppearance;
        // From the second round on, an unnamed scheme is left over from the round before, so this
        // choice raises a question. The No queued at the end of that round answers it.
        Choose(frame, QStringLiteral("Classic style"));
        ASSERT_GE(frame->cbScheme->currentIndex(), 0);
        change(frame);
        EXPECT_EQ(frame->cbScheme->currentIndex(), -1);
        // Takes down what the controls show while the dialog is still open, to be compared with
        // what OK has stored.
        TAppearanceScheme shown;
        frame->ControlsToScheme(&shown);
        dialog.done(mrOk);
        TAppearanceScheme *unnamed = Scheme(QString());
        // The checks below use the pointer, so a missing scheme has to end the test here.
        ASSERT_NE(unnamed, nullptr);
        // One unnamed scheme, made once and then reused.
        EXPECT_EQ(Schemes()->Count(), schemesBefore + 1);
        EXPECT_EQ(AppSettings->GetActiveSchemeIndex(), unnamed->GetIndex());
        EXPECT_EQ(unnamed->GetBarOptions()->BarStyle, shown.GetBarOptions()->BarStyle);
        EXPECT_EQ(unnamed->GetBarOptions()->UseF10, shown.GetBarOptions()->UseF10);
        EXPECT_EQ(unnamed->GetEditCtrlOptions()->Edges, shown.GetEditCtrlOptions()->Edges);
        EXPECT_EQ(unnamed->GetSplitterOptions()->HotZone, shown.GetSplitterOptions()->HotZone);
        EXPECT_EQ(unnamed->GetNavBarOptions()->Border, shown.GetNavBarOptions()->Border);
        // Choosing a named scheme afterwards asks whether to keep the custom one.
        Answers.push_back({mrNo, QString()});
    }
    // The empty name proves that the unnamed scheme was saved as the active one, not just set in
    // memory.
    const auto restarted = Restarted();
    EXPECT_EQ(restarted->GetActiveScheme()->GetSchemeName(), QString());
}

TEST_F(VisualOptions, BuiltInSchemesCanBeNeitherSavedOverNorDeleted)
{
    AddScheme(QStringLiteral("Mine"), bmsXP);
    TfmVisualOpts dialog;
    dialog.show();
    TAppearFrame *frame = dialog.frmAppearance;
    // The built-in schemes come first in the list and the added one follows, which is what lets
    // the loop below treat the entry numbers from 0 as built-in schemes.
    ASSERT_EQ(frame->cbScheme->count(), BuiltInSchemeCount + 1);
    for (int entry = 0; entry < BuiltInSchemeCount; ++entry) {
        SCOPED_TRACE(entry);
        frame->cbScheme->setCurrentIndex(entry);
        EXPECT_FALSE(frame->aDelete->isEnabled());
        EXPECT_FALSE(frame->aSave->isEnabled());
        EXPECT_FALSE(frame->buDelete->isEnabled());
    }
    Choose(frame, QStringLiteral("Mine"));
    EXPECT_TRUE(frame->aDelete->isEnabled());
    EXPECT_TRUE(frame->aSave->isEnabled());
    // A changed control turns the choice into a custom look. That can still be saved under a name,
    // but there is no chosen scheme left to delete.
    frame->chSunkenBorder->click();
    EXPECT_TRUE(frame->aSave->isEnabled());
    EXPECT_FALSE(frame->aDelete->isEnabled());
    // A custom scheme saved under a built-in name is refused.
    const bool classicSunken = Scheme(QStringLiteral("Classic style"))->GetBarOptions()->SunkenBorder;
    Answers.push_back({mrOk, QStringLiteral("Classic style")});
    frame->aSave->trigger();
    // The first question is the input for the name and the second is the refusal. Nothing is
    // queued for the second, so it gets the default No.
    ASSERT_EQ(Asked.size(), 2);
    EXPECT_TRUE(Asked.at(1).contains(QStringLiteral("built in"))) << Asked.at(1).toStdString();
    EXPECT_EQ(Scheme(QStringLiteral("Classic style"))->GetBarOptions()->SunkenBorder, classicSunken);
    EXPECT_EQ(Schemes()->Count(), BuiltInSchemeCount + 1);
    dialog.done(mrCancel);
}

TEST_F(VisualOptions, AMarkedSchemeIsDeletedOnOkAndTheChosenOneStaysActiveAfterARestart)
{
    AddScheme(QStringLiteral("A"), bmsXP);
    TAppearanceScheme *b = AddScheme(QStringLiteral("B"), bmsEnhanced);
    b->GetSplitterOptions()->HotZone = hzMedia9;
    // "A" sits at this index and "B" one above it. Deleting "A" moves "B" down by one, so the test
    // also covers an active index that has to follow its scheme.
    AppSettings->GetPreferences()->GetVisual()->SetActiveScheme(BuiltInSchemeCount); // "A"
    ASSERT_TRUE(AppSettings->Save());
    {
        TfmVisualOpts dialog;
        dialog.show();
        TAppearFrame *frame = dialog.frmAppearance;
        EXPECT_EQ(frame->cbScheme->currentText(), QStringLiteral("A"));
        Answers.push_back({mrYes, QString()});
        // Deleting takes the entry out of the list at once and selects the first one. The scheme
        // itself is removed when the dialog closes with OK.
        frame->aDelete->trigger();
        EXPECT_TRUE(Asked.value(0).contains(QStringLiteral("'A'")));
        EXPECT_EQ(frame->cbScheme->findText(QStringLiteral("A")), -1);
        EXPECT_EQ(frame->cbScheme->currentIndex(), 0);
        Choose(frame, QStringLiteral("B"));
        // The entries of the bar style and hot zone lists follow the order of their enums, so an
        // index can be compared with the enum value.
        EXPECT_EQ(frame->cbBarStyle->currentIndex(), int(bmsEnhanced));
        EXPECT_EQ(frame->cbHotZone->currentIndex(), int(hzMedia9));
        // Changes a control and then chooses "B" again. The stored hot zone has to come back,
        // which shows that editing the controls does not write into the chosen scheme.
        frame->cbHotZone->setCurrentIndex(int(hzSimple));
        Choose(frame, QStringLiteral("B"));
        EXPECT_EQ(frame->cbHotZone->currentIndex(), int(hzMedia9));
        dialog.done(mrOk);
    }
    EXPECT_EQ(Scheme(QStringLiteral("A")), nullptr);
    ASSERT_NE(Scheme(QStringLiteral("B")), nullptr);
    // Compared by pointer and not by index, since the index of "B" has changed with the deletion
    // of "A".
    EXPECT_EQ(AppSettings->GetActiveScheme(), Scheme(QStringLiteral("B")));
    const auto restarted = Restarted();
    const TAppearanceOptions *visual = restarted->GetPreferences()->GetVisual();
    EXPECT_EQ(visual->GetSchemes()->Count(), BuiltInSchemeCount + 1);
    ASSERT_NE(visual->GetActiveSchemeItem(), nullptr);
    EXPECT_EQ(visual->GetActiveSchemeItem()->GetSchemeName(), QStringLiteral("B"));
    EXPECT_EQ(visual->GetActiveSchemeItem()->GetBarOptions()->BarStyle, bmsEnhanced);
}

TEST_F(VisualOptions, CancelClearsTheDeletionMarkAndKeepsASavedScheme)
{
    AddScheme(QStringLiteral("B"), bmsEnhanced);
    // The steps are set up beforehand because ShowVisualOptions opens the dialog itself and
    // returns once it has closed. They have to end with a click on a closing button.
    WhenShown([this](QWidget *window) {
        auto *dialog = static_cast<TfmVisualOpts *>(window);
        TAppearFrame *frame = dialog->frmAppearance;
        Choose(frame, QStringLiteral("B"));
        Answers.push_back({mrYes, QString()});
        frame->aDelete->trigger();
        // Any change makes the look a custom one again, so that there is something to save under a
        // new name.
        frame->chShowFullMenus->click();
        Answers.push_back({mrOk, QStringLiteral("Saved")});
        frame->aSave->trigger();
        EXPECT_EQ(frame->cbScheme->currentText(), QStringLiteral("Saved"));
        dialog->frmBtns->buCancel->click();
    });
    // False is the result for a cancelled dialog.
    EXPECT_FALSE(ShowVisualOptions());
    ASSERT_NE(Scheme(QStringLiteral("B")), nullptr);
    // A mark that survived Cancel could delete the scheme at the next OK, although the user had
    // backed out.
    EXPECT_FALSE(Scheme(QStringLiteral("B"))->MarkedForDeletion);
    // Saving adds the scheme to the settings at once, so Cancel does not take it back; it does
    // leave the active scheme as it was.
    EXPECT_NE(Scheme(QStringLiteral("Saved")), nullptr);
    EXPECT_EQ(AppSettings->GetActiveSchemeIndex(), DefaultSchemeIndex());
}

TEST_F(VisualOptions, SaveAsProposesTheFirstFreeNewSchemeName)
{
    // The number proposed is the lowest free one, not one more than the highest: with just "New
    // Scheme 2" present, the proposal is "New Scheme 1".
    const struct {
        const char *Name;
        QStringList Existing;
        QString Proposed;
    } cases[] = {{"none", {}, QStringLiteral("New Scheme 1")},
                 {"first taken", {QStringLiteral("New Scheme 1")}, QStringLiteral("New Scheme 2")},
                 {"gap", {QStringLiteral("New Scheme 2")}, QStringLiteral("New Scheme 1")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Removes the schemes saved by the round before. The built-in ones go with them and have
        // to be inserted again.
        Schemes()->Clear();
        AppSettings->GetPreferences()->GetVisual()->InsertBuiltInSchemes();
        for (const QString &name : c.Existing)
            AddScheme(name, bmsFlat);
        Asked.clear();
        TfmVisualOpts dialog;
        dialog.show();
        TAppearFrame *frame = dialog.frmAppearance;
        frame->chFlatCloseButton->click();
        // The reply repeats the expected name, so the saved scheme alone would not prove the
        // proposal. The logged question does, because it was taken before the reply replaced the
        // text.
        Answers.push_back({mrOk, c.Proposed});
        frame->aSave->trigger();
        // One question means that a free name is saved without asking about overwriting.
        ASSERT_EQ(Asked.size(), 1);
        EXPECT_EQ(Asked.first(), QStringLiteral("input:") + c.Proposed);
        ASSERT_NE(Scheme(c.Proposed), nullptr);
        EXPECT_EQ(Scheme(c.Proposed)->GetBarOptions()->FlatCloseButton,
                  frame->chFlatCloseButton->isChecked());
        // The saved scheme becomes the chosen one, and since it is not built in, deleting it is
        // allowed again.
        EXPECT_EQ(frame->cbScheme->currentText(), c.Proposed);
        EXPECT_TRUE(frame->aDelete->isEnabled());
        dialog.done(mrCancel);
    }
}

TEST_F(VisualOptions, AnExistingNameAsksBeforeOverwritingAndNoKeepsBoth)
{
    AddScheme(QStringLiteral("B"), bmsEnhanced);
    // No has to come first: "B" is added once, before the loop, and the Yes round changes it for
    // good.
    for (const int answer : {int(mrNo), int(mrYes)}) {
        SCOPED_TRACE(answer);
        Asked.clear();
        TfmVisualOpts dialog;
        dialog.show();
        TAppearFrame *frame = dialog.frmAppearance;
        Choose(frame, QStringLiteral("Office 11 style"));
        // Gives the custom look a bar style that differs from both "B" and the scheme it started
        // from, so the checks can tell which scheme was written.
        frame->cbBarStyle->setCurrentIndex(int(bmsStandard));
        const int count = Schemes()->Count();
        // Two replies are needed: the name typed into the input box, then the answer to the
        // overwrite question.
        Answers.push_back({mrOk, QStringLiteral("B")});
        Answers.push_back({answer, QString()});
        frame->aSave->trigger();
        // After No the save ends; the dialog does not ask for another name.
        ASSERT_EQ(Asked.size(), 2);
        EXPECT_EQ(Asked.at(1), QStringLiteral("Scheme 'B' already exists. Overwrite?"));
        EXPECT_EQ(Schemes()->Count(), count);
        EXPECT_EQ(Scheme(QStringLiteral("B"))->GetBarOptions()->BarStyle,
                  answer == mrYes ? bmsStandard : bmsEnhanced);
        // The scheme the custom look started from must not take over the change.
        EXPECT_EQ(Scheme(QStringLiteral("Office 11 style"))->GetBarOptions()->BarStyle, bmsOffice11);
        dialog.done(mrCancel);
    }
}

TEST_F(VisualOptions, ChoosingASchemeAsksWhetherToKeepTheUnnamedOne)
{
    AddScheme(QStringLiteral("B"), bmsEnhanced);
    // Declining and cancelling the name input both drop the unnamed scheme. Just the full path,
    // Yes and then a name, keeps it, now called "Kept".
    const struct {
        const char *Name;
        std::vector<std::pair<int, QString>> Answers;
        bool Kept;
    } cases[] = {{"no", {{mrNo, QString()}}, false},
                 {"name cancelled", {{mrYes, QString()}, {mrCancel, QString()}}, false},
                 {"named", {{mrYes, QString()}, {mrOk, QStringLiteral("Kept")}}, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TAppearanceScheme *unnamed = AddScheme(QString(), bmsXP);
        AppSettings->GetPreferences()->GetVisual()->SetActiveScheme(unnamed->GetIndex());
        TfmVisualOpts dialog;
        dialog.show();
        TAppearFrame *frame = dialog.frmAppearance;
        // The unnamed scheme has no entry in the list, so nothing is selected, yet the controls
        // show its values.
        EXPECT_EQ(frame->cbScheme->currentIndex(), -1);
        EXPECT_EQ(frame->cbBarStyle->currentIndex(), int(bmsXP));
        Asked.clear();
        // Assigning replaces whatever an earlier round may have left in the queue.
        Answers.assign(c.Answers.begin(), c.Answers.end());
        Choose(frame, QStringLiteral("B"));
        EXPECT_EQ(Asked.value(0), QStringLiteral("Do you wish to save current scheme?"));
        // Holds for the three cases: the scheme has either been removed or been given a name.
        EXPECT_EQ(Scheme(QString()), nullptr);
        EXPECT_EQ(Scheme(QStringLiteral("Kept")) != nullptr, c.Kept);
        EXPECT_EQ(frame->cbScheme->currentText(), QStringLiteral("B"));
        EXPECT_EQ(frame->cbBarStyle->currentIndex(), int(bmsEnhanced));
        // The active index follows the scheme it pointed at.
        const TAppearanceScheme *active = AppSettings->GetActiveScheme();
        ASSERT_NE(active, nullptr);
        // "B" is shown but not active yet, as the dialog has not been closed with OK. The active
        // scheme is "Kept" when the unnamed one was renamed, and the default one when it was
        // removed.
        EXPECT_EQ(active->GetSchemeName(), c.Kept
                                               ? QStringLiteral("Kept")
                                               : Schemes()->GetItem(DefaultSchemeIndex())->GetSchemeName());
        dialog.done(mrCancel);
        // Frees the name, so that a round does not depend on the schemes of an earlier one.
        if (TAppearanceScheme *kept = Scheme(QStringLiteral("Kept")))
            Schemes()->Delete(kept->GetIndex());
    }
}

TEST_F(VisualOptions, TheOffice11BarStyleDisablesGrayScaleImages)
{
    TfmVisualOpts dialog;
    dialog.show();
    TAppearFrame *frame = dialog.frmAppearance;
    Choose(frame, QStringLiteral("Office 11 style"));
    EXPECT_EQ(frame->cbBarStyle->currentIndex(), int(bmsOffice11));
    EXPECT_FALSE(frame->chFadedImages->isEnabled());
    // The first four entries are the other bar styles. Picking one deselects the scheme, so the
    // check box must follow the bar style itself and not the scheme chosen.
    for (int entry = 0; entry < 4; ++entry) {
        frame->cbBarStyle->setCurrentIndex(entry);
        EXPECT_TRUE(frame->chFadedImages->isEnabled()) << entry;
    }
    frame->cbBarStyle->setCurrentIndex(int(bmsOffice11));
    EXPECT_FALSE(frame->chFadedImages->isEnabled());
    dialog.done(mrCancel);
}

TEST_F(VisualOptions, ThePreviewSetsTheMappedLooksOnTheSamples)
{
    TfmVisualOpts dialog;
    dialog.show();
    TAppearFrame *frame = dialog.frmAppearance;
    // Two schemes in turn, so the samples have to change when the second is chosen instead of
    // keeping their first look.
    for (const QString &name : {QStringLiteral("Classic style"), QStringLiteral("Office 11 style")}) {
        SCOPED_TRACE(name.toStdString());
        Choose(frame, name);
        const TAppearanceScheme *scheme = Scheme(name);
        EXPECT_EQ(frame->buSample1->isFlat(), IsFlatLook(scheme->GetButtonOptions()->Kind));
        EXPECT_EQ(frame->buSample3->isFlat(), IsFlatLook(scheme->GetButtonOptions()->Kind));
        EXPECT_EQ(frame->gbSample->isFlat(), IsFlatLook(scheme->GetGroupBoxOptions()->Kind));
        EXPECT_EQ(frame->pcSample->documentMode(), IsFlatLook(scheme->GetTabCtrlOptions()->Kind));
        // The tab widget of Qt has a single row of tabs. The multiline option is therefore shown
        // by its opposite, the scroll buttons.
        EXPECT_EQ(frame->pcSample->usesScrollButtons(), !scheme->GetTabCtrlOptions()->Multiline);
        EXPECT_EQ(frame->tlSample1->frameShape(),
                  IsFlatLook(scheme->GetTreeListOptions()->Kind) ? QFrame::Box : QFrame::StyledPanel);
        EXPECT_EQ(frame->tlSample2->styleSheet().contains(QStringLiteral("outline: 0")),
                  scheme->GetTreeListOptions()->HideFocus);
        // A splitter without a hot zone gets a handle of 3 pixels, and one with a hot zone gets 6.
        EXPECT_EQ(frame->spSample1->handleWidth(), scheme->GetSplitterOptions()->HotZone == hzNone ? 3 : 6);
        EXPECT_EQ(frame->spSample2->opaqueResize(), scheme->GetSplitterOptions()->HotZoneDrag);
        // Among the bar styles, flat alone puts a style sheet on the status bar.
        EXPECT_EQ(frame->sbSample->styleSheet().isEmpty(), scheme->GetBarOptions()->BarStyle != bmsFlat);
        // Checked in two steps: the sample's style sheet must match the edit style held by the
        // frame, and that style must carry the scheme's border.
        EXPECT_EQ(frame->edSampleText->styleSheet(), EditStyleSheet(frame->scSampleEdit));
        EXPECT_EQ(frame->scSampleEdit.BorderStyle, scheme->GetEditCtrlOptions()->BorderStyle);
        EXPECT_EQ(frame->scSampleCheck.HotTrack, scheme->GetCheckBoxOptions()->HotTrack);
    }
    // The two schemes differ in what the samples show.
    const TAppearanceScheme *classic = Scheme(QStringLiteral("Classic style"));
    const TAppearanceScheme *office = Scheme(QStringLiteral("Office 11 style"));
    // Guards the loop above: with equal looks in both schemes, its checks would also pass for a
    // preview that did not update.
    EXPECT_NE(IsFlatLook(classic->GetButtonOptions()->Kind), IsFlatLook(office->GetButtonOptions()->Kind));
    dialog.done(mrCancel);
}

TEST_F(VisualOptions, ControlsMapToSchemeMembersAndBack)
{
    // A stored member, the entry it shows and the member written back.
    struct TRow {
        const char *Name;
        // Puts the value under test into an otherwise default scheme.
        std::function<void(TAppearanceScheme *)> Store;
        std::function<QComboBox *(TAppearFrame *)> Combo;
        // The text the combo box should show. An empty string stands for no selection, used where
        // the list has no entry for the stored value.
        QString Shown;
        // Tells whether the member has the expected value after the way back, which need not be
        // the value stored.
        std::function<bool(const TAppearanceScheme *)> WrittenBack;
    };
    // The rows are of three sorts. Most values have an entry and come back unchanged. Some share
    // the entry of another value and come back as that one: an Office 11 button shows "Ultraflat"
    // and returns as lfUltraFlat. Two have no entry, bmsUseLookAndFeel as bar style and
    // ebsOffice11 as edit border; they show no selection and are kept.
    const TRow rows[] = {
        {"desktop Ultra Flat", [](TAppearanceScheme *s) { s->GetBarOptions()->DesktopStyle = bmsEnhanced; },
         [](TAppearFrame *f) { return f->cbDesctopStyle; }, QStringLiteral("Ultra Flat"),
         [](const TAppearanceScheme *s) { return s->GetBarOptions()->DesktopStyle == bmsEnhanced; }},
        {"bar style outside the list",
         [](TAppearanceScheme *s) { s->GetBarOptions()->BarStyle = bmsUseLookAndFeel; },
         [](TAppearFrame *f) { return f->cbBarStyle; }, QString(),
         [](const TAppearanceScheme *s) { return s->GetBarOptions()->BarStyle == bmsUseLookAndFeel; }},
        {"menu fade", [](TAppearanceScheme *s) { s->GetBarOptions()->MenuAnimations = maFade; },
         [](TAppearFrame *f) { return f->cbMenuAnimation; }, QStringLiteral("Fade"),
         [](const TAppearanceScheme *s) { return s->GetBarOptions()->MenuAnimations == maFade; }},
        {"tree Office 11", [](TAppearanceScheme *s) { s->GetTreeListOptions()->Kind = lfOffice11; },
         [](TAppearFrame *f) { return f->cbTreeLookAndFeel; }, QStringLiteral("Office 11"),
         [](const TAppearanceScheme *s) { return s->GetTreeListOptions()->Kind == lfOffice11; }},
        {"edit button default",
         [](TAppearanceScheme *s) { s->GetEditCtrlOptions()->ButtonStyle = btsDefault; },
         [](TAppearFrame *f) { return f->cbEditButtonStyle; }, QStringLiteral("Ultraflat"),
         [](const TAppearanceScheme *s) { return s->GetEditCtrlOptions()->ButtonStyle == btsUltraFlat; }},
        {"edit button hot flat",
         [](TAppearanceScheme *s) { s->GetEditCtrlOptions()->ButtonStyle = btsHotFlat; },
         [](TAppearFrame *f) { return f->cbEditButtonStyle; }, QStringLiteral("Hotflat"),
         [](const TAppearanceScheme *s) { return s->GetEditCtrlOptions()->ButtonStyle == btsHotFlat; }},
        {"edit border Office 11 kept",
         [](TAppearanceScheme *s) { s->GetEditCtrlOptions()->BorderStyle = ebsOffice11; },
         [](TAppearFrame *f) { return f->cbEditBorderStyle; }, QString(),
         [](const TAppearanceScheme *s) { return s->GetEditCtrlOptions()->BorderStyle == ebsOffice11; }},
        {"transparency",
         [](TAppearanceScheme *s) { s->GetEditCtrlOptions()->ButtonTransparency = ebtHideInactive; },
         [](TAppearFrame *f) { return f->cbEditButtonTransparency; }, QStringLiteral("Hide inactive"),
         [](const TAppearanceScheme *s) {
             return s->GetEditCtrlOptions()->ButtonTransparency == ebtHideInactive;
         }},
        {"check border thick", [](TAppearanceScheme *s) { s->GetCheckBoxOptions()->BorderStyle = ebsThick; },
         [](TAppearFrame *f) { return f->cbCheckBorderStyle; }, QStringLiteral("Thick"),
         [](const TAppearanceScheme *s) { return s->GetCheckBoxOptions()->BorderStyle == ebsThick; }},
        {"button Office 11", [](TAppearanceScheme *s) { s->GetButtonOptions()->Kind = lfOffice11; },
         [](TAppearFrame *f) { return f->cbButtonKind; }, QStringLiteral("Ultraflat"),
         [](const TAppearanceScheme *s) { return s->GetButtonOptions()->Kind == lfUltraFlat; }},
        {"tab Office 11", [](TAppearanceScheme *s) { s->GetTabCtrlOptions()->Kind = lfOffice11; },
         [](TAppearFrame *f) { return f->cbTabStyle; }, QStringLiteral("Flat"),
         [](const TAppearanceScheme *s) { return s->GetTabCtrlOptions()->Kind == lfUltraFlat; }},
        {"tab buttons", [](TAppearanceScheme *s) { s->GetTabCtrlOptions()->Kind = lfFlat; },
         [](TAppearFrame *f) { return f->cbTabStyle; }, QStringLiteral("Buttons"),
         [](const TAppearanceScheme *s) { return s->GetTabCtrlOptions()->Kind == lfFlat; }},
        {"group Office11", [](TAppearanceScheme *s) { s->GetGroupBoxOptions()->Kind = lfOffice11; },
         [](TAppearFrame *f) { return f->cbGroupLookAndFeel; }, QStringLiteral("Office11"),
         [](const TAppearanceScheme *s) { return s->GetGroupBoxOptions()->Kind == lfOffice11; }},
        {"group border Office 11",
         [](TAppearanceScheme *s) { s->GetGroupBoxOptions()->BorderStyle = ebsOffice11; },
         [](TAppearFrame *f) { return f->cbGroupBorderStyle; }, QStringLiteral("Ultraflat"),
         [](const TAppearanceScheme *s) { return s->GetGroupBoxOptions()->BorderStyle == ebsUltraFlat; }},
        {"hot zone media 8", [](TAppearanceScheme *s) { s->GetSplitterOptions()->HotZone = hzMedia8; },
         [](TAppearFrame *f) { return f->cbHotZone; }, QStringLiteral("Media Player 8"),
         [](const TAppearanceScheme *s) { return s->GetSplitterOptions()->HotZone == hzMedia8; }},
        {"navigation XP", [](TAppearanceScheme *s) { s->GetNavBarOptions()->Style = nsXP; },
         [](TAppearFrame *f) { return f->cbNavBarStyle; }, QStringLiteral("XP"),
         [](const TAppearanceScheme *s) { return s->GetNavBarOptions()->Style == nsXP; }},
    };
    // The dialog is not shown here. The rows call the two mapping methods directly, without
    // choosing a scheme from the list.
    TfmVisualOpts dialog;
    TAppearFrame *frame = dialog.frmAppearance;
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        TAppearanceScheme stored;
        row.Store(&stored);
        // Set for each row besides its own member, to check that the four edge boxes and the
        // multiline box map independently of it. Left and bottom are on, top and right off.
        stored.GetEditCtrlOptions()->Edges = TBorders(bLeft | bBottom);
        stored.GetTabCtrlOptions()->Multiline = true;
        frame->SchemeToControls(&stored);
        EXPECT_EQ(row.Combo(frame)->currentIndex() < 0 ? QString() : row.Combo(frame)->currentText(),
                  row.Shown);
        EXPECT_TRUE(frame->chEditLeft->isChecked() && frame->chEditBottom->isChecked());
        EXPECT_FALSE(frame->chEditTop->isChecked() || frame->chEditRight->isChecked());
        TAppearanceScheme written;
        // The target starts as a copy, because a member whose combo box has no selection is left
        // as it was. From a default scheme, the two kept values could not come out.
        written.Assign(&stored);
        frame->ControlsToScheme(&written);
        EXPECT_TRUE(row.WrittenBack(&written));
        EXPECT_EQ(written.GetEditCtrlOptions()->Edges, TBorders(bLeft | bBottom));
        EXPECT_TRUE(written.GetTabCtrlOptions()->Multiline);
    }
    // No selection: the members that have a value for it.
    for (QComboBox *combo : {frame->cbDesctopStyle, frame->cbEditButtonStyle, frame->cbGroupBorderStyle,
                             frame->cbHotZone, frame->cbBarStyle})
        combo->setCurrentIndex(-1);
    TAppearanceScheme written;
    // Both styles start with a value that tells the two behaviours apart: with nothing selected
    // the bar style stays at bmsXP, while the desktop style is overwritten with bmsFlat.
    written.GetBarOptions()->BarStyle = bmsXP;
    written.GetBarOptions()->DesktopStyle = bmsOffice11;
    frame->ControlsToScheme(&written);
    EXPECT_EQ(written.GetBarOptions()->DesktopStyle, bmsFlat);
    EXPECT_EQ(written.GetBarOptions()->BarStyle, bmsXP);
    // No selection gives btsDefault here, whereas a stored btsDefault shows as "Ultraflat" and
    // comes back as btsUltraFlat.
    EXPECT_EQ(written.GetEditCtrlOptions()->ButtonStyle, btsDefault);
    EXPECT_EQ(written.GetGroupBoxOptions()->BorderStyle, ebsUltraFlat);
    EXPECT_EQ(written.GetSplitterOptions()->HotZone, hzXP);
}

TEST_F(VisualOptions, EightCategoriesWithTheirPagesAndHelpContexts)
{
    QList<int> routed;
    // Collects the contexts instead of opening help. The list is local, so the route must not be
    // called after the test body; TearDown removes it.
    SetHelpRoute([&routed](int context, const QString &) { routed << context; });
    TfmVisualOpts dialog;
    dialog.show();
    TAppearFrame *frame = dialog.frmAppearance;
    ASSERT_EQ(frame->tlCategories->topLevelItemCount(), 8);
    // One page more than there are categories: the navigation bar page has no entry in the tree.
    ASSERT_EQ(frame->pcOptions->count(), 9);
    const QStringList captions = {QStringLiteral("Bars and menus"), QStringLiteral("Trees and lists"),
                                  QStringLiteral("Edit controls"),  QStringLiteral("Check boxes"),
                                  QStringLiteral("Buttons"),        QStringLiteral("Page controls"),
                                  QStringLiteral("Group boxes"),    QStringLiteral("Splitters")};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        frame->tlCategories->setCurrentItem(frame->tlCategories->topLevelItem(i));
        EXPECT_EQ(frame->tlCategories->topLevelItem(i)->text(0), captions.at(i));
        // Category and page share their index, so inserting a page in the middle would shift the
        // ones after it and their help contexts.
        EXPECT_EQ(frame->pcOptions->currentIndex(), i);
        // The contexts go up in tens from 7310, so the fourth category, "Check boxes" with i = 3,
        // has 7340.
        EXPECT_EQ(dialog.HelpContext, 7310 + 10 * i);
        dialog.frmBtns->buHelp->click();
        // One click adds one context, so the entry at i belongs to this round. A click that routed
        // nothing would read as 0 and fail.
        EXPECT_EQ(routed.value(i), 7310 + 10 * i);
    }
    // The page without a category uses the help context of the first page.
    EXPECT_EQ(frame->PageHelpContext(TAppearFrame::pgNavBar), 7310);
    dialog.done(mrCancel);
}
