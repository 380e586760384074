// The additional options frame of the compare options page: what loading
// shows, what each edit stores and reports, the schema mapping's controls
// and the schema pick dialog.

#include "AppTestSupport.h"
#include "mssql/MSDatabaseFixture.h"

#include "app/BaseWindowsClasses.h"
#include "app/MsAddOptionsFrm.h"
#include "app/SelectItemF.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "gui/vtDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <memory>

namespace
{

// Holds one frame, one options object and a spy for each of the frame's two signals: PageChange,
// which the tests count as edits, and OnChange, which they count as scope switches. The options
// are not bound in SetUp; a test fills them as it needs and then calls SetCompareOptions, so the
// spies also see whatever a load would report.
class AddOptionsFrame : public TShellTest
{
protected:
    // The base set-up runs first, so the private config folders and the engine's classes are in
    // place before the frame is built. The spies come last because they need the frame's address.
    void SetUp() override
    {
        TShellTest::SetUp();
        Frame = std::make_unique<TMsAddOptionsFrame>();
        PageChanges = std::make_unique<QSignalSpy>(Frame.get(), &TBaseAddOptionsFrame::PageChange);
        ScopeChanges = std::make_unique<QSignalSpy>(Frame.get(), &TBaseAddOptionsFrame::OnChange);
    }
    // Undoes SetUp in reverse: the spies go before the frame they watch, and the frame goes before
    // the base class releases the engine's classes.
    void TearDown() override
    {
        ScopeChanges.reset();
        PageChanges.reset();
        Frame.reset();
        TShellTest::TearDown();
    }
    // True only when both edits, both pick buttons and the source label are enabled together. A
    // false result does not tell which one is off, so tests of the disabled state ask single
    // controls instead.
    bool SchemaPanelEnabled() const
    {
        return Frame->beSourceSchema->isEnabled() && Frame->beTargetSchema->isEnabled() &&
               Frame->buSourceSchema->isEnabled() && Frame->buTargetSchema->isEnabled() &&
               Frame->lbSourceSchema->isEnabled();
    }

    // The frame is bound to this object by address, so it is declared before the frame and
    // outlives it.
    TnewMsCompareOptions Options;
    std::unique_ptr<TMsAddOptionsFrame> Frame;
    std::unique_ptr<QSignalSpy> PageChanges;
    std::unique_ptr<QSignalSpy> ScopeChanges;
};

// Runs `step` on the modal dialog as soon as it is shown.
void OnModalDialog(std::function<void(TfmSelectItem *)> step)
{
    // The zero timer fires once an event loop runs, which is the dialog's own modal loop. So this
    // must be called before the click that opens the dialog, and the step has to close the dialog
    // or that click never returns. Callers may capture locals by reference because the click
    // blocks until then.
    QTimer::singleShot(0, [step] {
        auto *dialog = qobject_cast<TfmSelectItem *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog) << "no pick dialog is shown";
        step(dialog);
    });
}

// Reads the first column of the top-level rows in the order shown, so a comparison with a list
// checks the sorting as well as the names.
QStringList Rows(const TfmSelectItem *dialog)
{
    QStringList rows;
    const QAbstractItemModel *model = dialog->tlObjectList->model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 0).data().toString();
    return rows;
}

} // namespace

// Each case builds its own options and frame, so no state carries over. The spies are attached
// before SetCompareOptions; a signal sent during the load would therefore be counted.
TEST_F(AddOptionsFrame, LoadingShowsTheOptionsAndReportsNothing)
{
    const struct {
        const char *source;
        const char *target;
        bool schemaToSchema;
    } cases[] = {
        {"", "", false},
        {"sales", "", true}, // one name is enough to show the mapping
        {"", "dbo", true},
        {"sales", "dbo", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.source) + "/" + c.target);
        TnewMsCompareOptions options;
        options.SetSourceSchema(QString::fromLatin1(c.source));
        options.SetTargetSchema(QString::fromLatin1(c.target));
        // The values are a mix of true and false, so a frame that put every box in the same state
        // would fail on at least one of them.
        options.SetCaseSensitive(false);
        options.SetAnalyzeRenamedObjects(true);
        options.SetAddComments(true);
        options.SetShowObjectsList(true);
        options.SetIgnoreFileGroup(true);
        options.SetIgnoreAutoGen(false);
        TMsAddOptionsFrame frame;
        QSignalSpy page(&frame, &TBaseAddOptionsFrame::PageChange);
        QSignalSpy scope(&frame, &TBaseAddOptionsFrame::OnChange);
        frame.SetCompareOptions(&options);

        EXPECT_EQ(frame.IsSchemaToSchema(), c.schemaToSchema);
        EXPECT_EQ(frame.rbFullComparing->isChecked(), !c.schemaToSchema);
        // Without a mapping the texts of the two edits are left unchecked; only the radio button
        // matters then.
        if (c.schemaToSchema) {
            EXPECT_EQ(frame.beSourceSchema->text(), QString::fromLatin1(c.source));
            EXPECT_EQ(frame.beTargetSchema->text(), QString::fromLatin1(c.target));
        }
        EXPECT_FALSE(frame.chCaseSensitive->isChecked());
        EXPECT_TRUE(frame.cbAnalyzeRename->isChecked());
        EXPECT_TRUE(frame.cbAddComments->isChecked());
        EXPECT_TRUE(frame.chShowObjectList->isChecked());
        EXPECT_TRUE(frame.chIgnoreFileGroup->isChecked());
        EXPECT_FALSE(frame.chIgnoreAutoGen->isChecked());
        EXPECT_EQ(page.count(), 0);
        EXPECT_EQ(scope.count(), 0);
        EXPECT_FALSE(frame.Modified);
        // Loading stored nothing back.
        EXPECT_EQ(options.GetSourceSchema(), QString::fromLatin1(c.source));
        EXPECT_EQ(options.GetTargetSchema(), QString::fromLatin1(c.target));
    }
}

// Pairs each check box with a getter that reads the options at the time of the call, so the same
// pair gives the value before and after the click.
TEST_F(AddOptionsFrame, EveryBoxStoresItsOptionAndReportsTheEdit)
{
    Frame->SetCompareOptions(&Options);
    const struct {
        QCheckBox *box;
        std::function<bool()> option;
    } cases[] = {
        {Frame->cbAddComments, [this] { return Options.GetAddComments(); }},
        {Frame->cbAnalyzeRename, [this] { return Options.GetAnalyzeRenamedObjects(); }},
        {Frame->chCaseSensitive, [this] { return Options.GetCaseSensitive(); }},
        {Frame->chShowObjectList, [this] { return Options.GetShowObjectsList(); }},
        {Frame->chIgnoreFileGroup, [this] { return Options.GetIgnoreFileGroup(); }},
        {Frame->chIgnoreAutoGen, [this] { return Options.GetIgnoreAutoGen(); }},
    };
    int edits = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.box->objectName().toStdString());
        const bool before = c.option();
        // A click only toggles the box. Expecting the option to become the opposite of its old
        // value holds only if box and option agree beforehand.
        ASSERT_EQ(c.box->isChecked(), before);
        c.box->click();
        ++edits;
        EXPECT_EQ(c.option(), !before);
        // One click must give exactly one signal, so after the third box the count is 3. The check
        // stops the test on a mismatch because last() needs a recorded signal.
        ASSERT_EQ(PageChanges->count(), edits);
        EXPECT_EQ(PageChanges->last().at(0).value<QObject *>(), Frame.get());
        EXPECT_TRUE(PageChanges->last().at(1).toBool());
    }
    EXPECT_TRUE(Frame->Modified);
    // The boxes do not change the comparison's scope.
    EXPECT_EQ(ScopeChanges->count(), 0);

    // A second load hooks the handlers again, once each.
    Frame->LoadFromOptions();
    // Drops what was counted so far, so the click below is counted alone. A handler connected
    // twice by the reload would make it 2.
    PageChanges->clear();
    Frame->cbAddComments->click();
    EXPECT_EQ(PageChanges->count(), 1);
}

// The rebuild of the kind list reads the options, so the names have to be stored before OnChange
// goes out. The test checks that order as well as the end result.
TEST_F(AddOptionsFrame, SwitchingTheScopeStoresTheNamesAtOnceAndRebuildsTheKindList)
{
    Options.SetSourceSchema(QStringLiteral("sales"));
    Options.SetTargetSchema(QStringLiteral("dbo"));
    Frame->SetCompareOptions(&Options);
    ASSERT_TRUE(Frame->IsSchemaToSchema());

    // The list is rebuilt from options that no longer map schemas.
    bool mappedWhenRebuilt = true;
    // The slot samples the options while the signal is being sent. The flag starts as true, so the
    // test also fails if the slot is never called.
    QObject::connect(Frame.get(), &TBaseAddOptionsFrame::OnChange,
                     [&] { mappedWhenRebuilt = !Options.GetSourceSchema().isEmpty(); });
    // The click changes the state of both radio buttons, yet each signal may be sent only once for
    // it.
    Frame->rbFullComparing->click();
    EXPECT_TRUE(Options.GetSourceSchema().isEmpty());
    EXPECT_TRUE(Options.GetTargetSchema().isEmpty());
    EXPECT_FALSE(Options.Schema2Schema());
    EXPECT_EQ(ScopeChanges->count(), 1);
    EXPECT_FALSE(mappedWhenRebuilt);
    EXPECT_EQ(PageChanges->count(), 1);
    EXPECT_TRUE(Frame->Modified);
    EXPECT_FALSE(Frame->IsSchemaToSchema());

    // Back to the mapping: the edits kept their names.
    Frame->rbSchemaToSchema->click();
    // The options were emptied by the first switch, so these names can only have come from the
    // edits' texts.
    EXPECT_EQ(Options.GetSourceSchema(), "sales");
    EXPECT_EQ(Options.GetTargetSchema(), "dbo");
    EXPECT_EQ(ScopeChanges->count(), 2);
    EXPECT_EQ(PageChanges->count(), 2);
}

// The schema controls need two things at once: options that belong to a database item, and the
// mapping mode. The test takes away first one and then the other.
TEST_F(AddOptionsFrame, SchemaEditsNeedAProjectAndTheMapping)
{
    // The default options of new projects have no databases to pick from.
    Options.SetSourceSchema(QStringLiteral("sales"));
    Frame->SetCompareOptions(&Options);
    EXPECT_TRUE(Frame->rbSchemaToSchema->isChecked());
    EXPECT_FALSE(Frame->beSourceSchema->isEnabled());
    EXPECT_FALSE(Frame->buTargetSchema->isEnabled());
    // Leaving the mapping and coming back runs the enabling rule again. The controls stay off,
    // since the mode alone is not enough.
    Frame->rbFullComparing->click();
    Frame->rbSchemaToSchema->click();
    EXPECT_FALSE(Frame->beSourceSchema->isEnabled());

    TFixtureDatabase source(QStringLiteral("kinds2012.fixture"), QStringLiteral("Shop"));
    // Building the item also enters it in the options, as the next assertion confirms. The frame
    // was bound before that, so it is bound again below to pick up the change.
    auto root = NewDatabaseItem<TMsDatabaseItem>(source.Database.get(), &Options, source.Database.get());
    ASSERT_EQ(Options.DatabaseItem, root.get());
    // Binding brings the controls up to date; so does every edit.
    Frame->SetCompareOptions(&Options);
    EXPECT_TRUE(SchemaPanelEnabled());
    Frame->rbFullComparing->click();
    EXPECT_FALSE(Frame->beSourceSchema->isEnabled());
    EXPECT_FALSE(Frame->buSourceSchema->isEnabled());
    Frame->rbSchemaToSchema->click();
    EXPECT_TRUE(SchemaPanelEnabled());
    // The item goes first, while the source database it was built on still exists.
    root.reset();
}

// The labels are returned as pairs of caption and field, source before target, which is the order
// a check for empty fields would meet them in.
TEST_F(AddOptionsFrame, RequiredFieldsOnlyInSchemaMode)
{
    Frame->SetCompareOptions(&Options);
    // The array starts non-empty on purpose: an empty result then proves that the call replaces
    // the content instead of adding to it.
    TLabelArray labels{{nullptr, nullptr}};
    Frame->GetRequiredLabels(labels);
    EXPECT_TRUE(labels.isEmpty());
    Frame->rbSchemaToSchema->click();
    Frame->GetRequiredLabels(labels);
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0].Label->text(), "Source Schema");
    EXPECT_EQ(labels[0].Field, Frame->beSourceSchema);
    EXPECT_EQ(labels[1].Label->text(), "Target Schema");
    EXPECT_EQ(labels[1].Field, Frame->beTargetSchema);
}

// The frame accepts the general options class too, which has no settings for the two ignore boxes.
// Loading such options must leave these boxes alone and still load the schema names.
TEST_F(AddOptionsFrame, IgnoreBoxesBelongToSqlServerOptionsOnly)
{
    TkvlCompareOptions plain;
    plain.SetSourceSchema(QStringLiteral("a"));
    plain.SetTargetSchema(QStringLiteral("b"));
    // The boxes get opposite states, so a load that reset both to the same value would show up in
    // one of them.
    Frame->chIgnoreFileGroup->setChecked(true);
    Frame->chIgnoreAutoGen->setChecked(false);
    // Forgets any reports caused by setting the boxes above, which leaves the later click as the
    // only one counted.
    PageChanges->clear();
    Frame->SetCompareOptions(&plain);
    EXPECT_TRUE(Frame->chIgnoreFileGroup->isChecked());
    EXPECT_FALSE(Frame->chIgnoreAutoGen->isChecked());
    EXPECT_TRUE(Frame->IsSchemaToSchema());
    // Editing them changes only what the options have.
    Frame->chIgnoreAutoGen->click();
    EXPECT_EQ(plain.GetSourceSchema(), "a");
    // The click counts as a page edit even though these options have nowhere to store it.
    EXPECT_EQ(PageChanges->count(), 1);

    // SQL Server's options load both.
    Options.SetIgnoreFileGroup(false);
    // Both boxes are checked by now, the second one through the click above. With false in both
    // options, each box has to change for the load to pass.
    Options.SetIgnoreAutoGen(false);
    Frame->SetCompareOptions(&Options);
    EXPECT_FALSE(Frame->chIgnoreFileGroup->isChecked());
    EXPECT_FALSE(Frame->chIgnoreAutoGen->isChecked());
}

TEST_F(AddOptionsFrame, ScopeRulesOfTheLevels)
{
    // The base frame answers false to both questions; SQL Server's frame overrides the first,
    // whatever options are bound.
    TBaseAddOptionsFrame base;
    EXPECT_FALSE(base.DisablesHiddenKinds());
    EXPECT_FALSE(base.IsSchemaToSchema());
    EXPECT_TRUE(Frame->DisablesHiddenKinds());

    // The factory makes SQL Server's frame on the page.
    QWidget page;
    // The class getter returns a function that makes the frame for a given parent. The page
    // becomes its parent and deletes it, so nothing is freed here.
    QWidget *made = GetWindowsClasses()->GetAddOptionsFrameClass()(&page);
    EXPECT_NE(qobject_cast<TMsAddOptionsFrame *>(made), nullptr);
    EXPECT_EQ(made->parent(), &page);
}

TEST_F(AddOptionsFrame, PickSchemaListsEveryNameOfTheSideAndCancelKeepsTheEdit)
{
    TFixtureDatabase source(QStringLiteral("kinds2012.fixture"), QStringLiteral("Shop"));
    source.OpenConnection(11);
    auto root = NewDatabaseItem<TMsDatabaseItem>(source.Database.get(), &Options, source.Database.get());
    Frame->SetCompareOptions(&Options);
    Frame->rbSchemaToSchema->click();
    PageChanges->clear();

    QStringList listed;
    // Queued before the click below, because that click does not return until the dialog is
    // closed.
    OnModalDialog([&](TfmSelectItem *dialog) {
        listed = Rows(dialog);
        EXPECT_EQ(dialog->windowTitle(), "Select Schema");
        EXPECT_EQ(dialog->tlObjectList->model()->headerData(0, Qt::Horizontal).toString(), "Schema");
        EXPECT_EQ(dialog->tlObjectList->currentIndex().row(), 0);
        // Row 3 counts from zero: dbo, guest, INFORMATION_SCHEMA, sales. The first row is focused
        // at the start, so the pick proves that the chosen row is taken and not the default one.
        dialog->tlObjectList->setCurrentIndex(dialog->tlObjectList->model()->index(3, 0));
        dialog->buOK->click();
    });
    Frame->buSourceSchema->click();
    EXPECT_EQ(listed, QStringList({"dbo", "guest", "INFORMATION_SCHEMA", "sales", "sys"}));
    EXPECT_EQ(Frame->beSourceSchema->text(), "sales");
    EXPECT_EQ(Options.GetSourceSchema(), "sales");
    // The pick changes the edit's text and the stored option, but it is one edit and is reported
    // once.
    EXPECT_EQ(PageChanges->count(), 1);

    // Cancelling must leave the text and the count as the first pick left them, so the count stays
    // at 1.
    OnModalDialog([](TfmSelectItem *dialog) { dialog->buCancel->click(); });
    Frame->buSourceSchema->click();
    EXPECT_EQ(Frame->beSourceSchema->text(), "sales");
    EXPECT_EQ(PageChanges->count(), 1);
    root.reset();
}

namespace
{
// Stands in for a database that cannot be read: the override throws for either side, so opening
// the pick dialog fails before there is a list to show.
class TUnlistableSchemasFrame : public TMsAddOptionsFrame
{
protected:
    QStringList SchemaNames(int) const override
    {
        throw Exception(QStringLiteral("Login failed for user 'sa'."));
    }
};
} // namespace

TEST_F(AddOptionsFrame, ADatabaseThatCannotListItsSchemasReportsAndKeepsTheEdit)
{
    QStringList shown;
    // Takes the place of the message box: it records the text and answers at once, so the test
    // does not wait for a user.
    SetDialogAnswerer([&](TDialogQuestion &question) {
        shown << question.Message;
        return int(mrOk);
    });
    TFixtureDatabase source(QStringLiteral("kinds2012.fixture"), QStringLiteral("Shop"));
    auto root = NewDatabaseItem<TMsDatabaseItem>(source.Database.get(), &Options, source.Database.get());
    Options.SetTargetSchema(QStringLiteral("dbo"));
    TUnlistableSchemasFrame frame;
    QSignalSpy page(&frame, &TBaseAddOptionsFrame::PageChange);
    frame.SetCompareOptions(&Options);
    // A disabled button ignores click(), so the test would not reach the failing list at all. The
    // target name alone is enough to turn the mapping on.
    ASSERT_TRUE(frame.buTargetSchema->isEnabled());
    frame.buTargetSchema->click();
    // The answerer refers to a local variable, so it is removed before that variable goes out of
    // scope.
    SetDialogAnswerer({});
    EXPECT_EQ(shown, QStringList{"Login failed for user 'sa'."});
    EXPECT_EQ(frame.beTargetSchema->text(), "dbo");
    EXPECT_EQ(Options.GetTargetSchema(), "dbo");
    EXPECT_EQ(page.count(), 0);
    root.reset();
}

// Runs the dialog without its modal loop: it is shown, keys are sent to the list, and the result
// is read directly.
TEST(SelectItemDialog, OkComesFromEnterWithoutModifiersAndDoubleClick)
{
    const QStringList items{"alpha", "beta"};
    // Enter on the number pad arrives with the keypad modifier, so that one has to count as
    // unmodified while Ctrl and Shift do not.
    const struct {
        Qt::KeyboardModifiers modifiers;
        int key;
        bool accepted;
    } cases[] = {
        {Qt::NoModifier, Qt::Key_Return, true},
        {Qt::KeypadModifier, Qt::Key_Enter, true},
        {Qt::ControlModifier, Qt::Key_Return, false},
        {Qt::ShiftModifier, Qt::Key_Return, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.modifiers.toInt());
        TfmSelectItem dialog;
        // The dialog gets a pointer to the list, which therefore has to live longer than the
        // dialog.
        dialog.Items = &items;
        ASSERT_TRUE(dialog.FillList());
        dialog.show();
        // Clears the result first, so mrOk afterwards can only come from the key press.
        dialog.setResult(mrNone);
        QTest::keyClick(dialog.tlObjectList, Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(dialog.result() == mrOk, c.accepted);
        EXPECT_EQ(dialog.FocusedText(), "alpha");
    }

    TfmSelectItem dialog;
    dialog.Items = &items;
    ASSERT_TRUE(dialog.FillList());
    dialog.show();
    const QModelIndex second = dialog.tlObjectList->model()->index(1, 0);
    dialog.tlObjectList->setCurrentIndex(second);
    // Sends the list's signal directly, which tests the reaction to it without depending on where
    // the row is drawn.
    emit dialog.tlObjectList->doubleClicked(second);
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(dialog.FocusedText(), "beta");

    // Without a list the dialog gives up at once.
    TfmSelectItem empty;
    // With no items set, exec returns without waiting for input; otherwise the test would hang
    // here.
    EXPECT_EQ(empty.exec(), mrCancel);
    EXPECT_FALSE(empty.isVisible());
}
