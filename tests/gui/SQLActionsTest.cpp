// Editor actions and the shared GUI routines: targets, enabled states,
// texts and shortcuts from the command table; popup menus from action
// lists; enabling the named child controls of a container.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "QStringPrinter.h"
#include "gui/QuenGUICommonFunx.h"
#include "gui/SQLActns.h"
#include "gui/SQLUniMemo.h"

namespace
{
class Actions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildEditorCommands(m_table);
        SetEditorCommands(&m_table);
    }
    void TearDown() override { SetEditorCommands(nullptr); }
    TsqlCommands m_table;
};

void Focus(QWidget *w)
{
    QWidget *window = w->window();
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    w->setFocus();
    QApplication::processEvents();
}
} // namespace

TEST_F(Actions, CommandsAndTextsComeFromTheTable)
{
    TsqlCommandAction none;
    EXPECT_FALSE(none.Update());
    EXPECT_FALSE(none.isEnabled());

    TsqlCommandAction begin;
    begin.SetCommand(7);
    EXPECT_EQ(begin.Command(), 7);
    EXPECT_EQ(begin.text(), QStringLiteral("Begin of Line"));
    EXPECT_EQ(begin.Hint(), QStringLiteral("Begin of Line|Move cursor to beginning of line"));
    EXPECT_EQ(begin.Tag(), 7);
    ASSERT_EQ(begin.shortcuts().size(), 2);
    EXPECT_EQ(begin.shortcuts()[0].toString(QKeySequence::PortableText), QStringLiteral("Home"));
    EXPECT_EQ(begin.shortcuts()[1].toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Q"));
    // An unknown code keeps the command and its caption.
    begin.SetCommand(99999);
    EXPECT_EQ(begin.Command(), 7);
    EXPECT_EQ(begin.text(), QStringLiteral("Begin of Line"));
    // Another known code takes that one's caption.
    begin.SetCommand(8);
    EXPECT_EQ(begin.text(), QStringLiteral("End of Line"));

    EXPECT_EQ(StripAccelerators(QStringLiteral("Cu&t")), QStringLiteral("Cut"));
    EXPECT_EQ(StripAccelerators(QStringLiteral("A&&B")), QStringLiteral("AB"));

    int count = 0;
    EditorActionDefs(count);
    EXPECT_EQ(count, 44);
    std::unique_ptr<TsqlCustomCommandAction> cut(CreateEditorAction(302, nullptr));
    EXPECT_EQ(cut->objectName(), QStringLiteral("sqlCut"));
    EXPECT_EQ(cut->text(), QStringLiteral("Cu&t"));
    EXPECT_EQ(cut->property("Category").toString(), QStringLiteral("SQL Editor"));
}

TEST_F(Actions, ServeTheirMemoWhileItCanRunTheCommand)
{
    TSQLUniMemo memo;
    memo.setText(QStringLiteral("abc"));
    std::unique_ptr<TsqlCustomCommandAction> cut(CreateEditorAction(302, nullptr));
    cut->SetSyntMemo(&memo);
    EXPECT_FALSE(cut->Update());
    memo.SetSelection(0, 2);
    EXPECT_TRUE(cut->Update());
    EXPECT_TRUE(cut->Execute());
    EXPECT_EQ(memo.text(), QStringLiteral("c"));

    // 560 and 561 are not in the table: never enabled.
    std::unique_ptr<TsqlCustomCommandAction> comment(CreateEditorAction(560, nullptr));
    EXPECT_EQ(comment->Command(), 560);
    comment->SetSyntMemo(&memo);
    memo.SetSelection(0, 1);
    EXPECT_FALSE(comment->Update());

    // Key-mapping sync copies the first keystrokes of every entry.
    TsqlCustomCommandAction paste(303, true);
    paste.SetKeyMappingSync(true);
    paste.GetTargetMemo(&memo);
    ASSERT_EQ(paste.shortcuts().size(), 2);
    EXPECT_EQ(paste.shortcuts()[1].toString(QKeySequence::PortableText), QStringLiteral("Shift+Ins"));
}

TEST_F(Actions, WithoutAMemoTheFocusedMemoIsServed)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *first = new TSQLUniMemo(&window);
    auto *second = new TSQLUniMemo(&window);
    auto *edit = new QLineEdit(&window);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(edit);
    first->setText(QStringLiteral("one"));
    second->setText(QStringLiteral("two"));

    std::unique_ptr<TsqlCustomCommandAction> selectAll(CreateEditorAction(306, nullptr));
    Focus(second);
    if (QApplication::focusWidget() != second)
        GTEST_SKIP() << "the platform gives no focus";
    EXPECT_TRUE(selectAll->Update());
    selectAll->trigger();
    EXPECT_EQ(second->SelLength(), 3);
    EXPECT_EQ(first->SelLength(), 0);

    Focus(edit);
    EXPECT_FALSE(selectAll->Update());
    EXPECT_FALSE(selectAll->Execute());
}

TEST(GuiCommonFunx, BarCategories)
{
    TBarManager manager;
    manager.Categories = {QStringLiteral("N"), QStringLiteral("N 2")};
    EXPECT_EQ(GetBarCategoryIndex(&manager, QStringLiteral("N"), false), 0);
    EXPECT_EQ(GetBarCategoryIndex(&manager, QStringLiteral("N"), true), 2);
    EXPECT_EQ(manager.Categories.last(), QStringLiteral("N 3"));
    EXPECT_EQ(GetBarCategoryIndex(&manager, QStringLiteral("M"), false), 3);
    EXPECT_EQ(GetBarCategoryIndex(&manager, QString(), false), -1);
    EXPECT_EQ(GetBarCategoryIndex(nullptr, QStringLiteral("N"), false), -1);
}

TEST(GuiCommonFunx, PopupMenusFromActionLists)
{
    QWidget window;
    auto *manager = new TBarManager(&window);
    QAction copy(QStringLiteral("Copy"), &window), paste(QStringLiteral("Paste"), &window);
    TActionsList list;
    EXPECT_EQ(CreateActionsPopupMenu(&window, list, QStringLiteral("Edit"), false), nullptr);

    list.AddAction(&copy);
    list.AddAction(&paste, true);
    list.AddSubMenu(QStringLiteral("More"), true);
    EXPECT_TRUE(list.HasSeparator(1));
    EXPECT_TRUE(list.IsSubMenu(2));
    EXPECT_EQ(list.GetCaption(2), QStringLiteral("More"));
    EXPECT_EQ(list.GetCaption(0), QStringLiteral("Copy"));
    EXPECT_EQ(FindPopupOwnerForm(nullptr, list), &window);

    QMenu *menu = CreateActionsPopupMenu(nullptr, list, QStringLiteral("Edit"), false);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->parent(), &window);
    const QList<QAction *> items = menu->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0], &copy);
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2], &paste);
    EXPECT_TRUE(items[3]->isSeparator());
    ASSERT_NE(list.GetSubItem(2), nullptr);
    EXPECT_EQ(items[4], list.GetSubItem(2)->menuAction());
    EXPECT_EQ(copy.property("BarCategory").toInt(), 0);
    EXPECT_EQ(manager->Categories, QStringList({QStringLiteral("Edit")}));

    list.GetSubItem(2)->addAction(QStringLiteral("Inner"));
    ClearBarItemLinks(menu, false);
    EXPECT_TRUE(menu->actions().isEmpty());
    EXPECT_EQ(copy.text(), QStringLiteral("Copy")); // not freed
}

TEST(GuiCommonFunx, EnableChildControlsKeepsTheExceptedAndTheirParents)
{
    QWidget container;
    auto *panel = new QWidget(&container);
    panel->setObjectName(QStringLiteral("panel"));
    auto *kept = new QLineEdit(panel);
    kept->setObjectName(QStringLiteral("kept"));
    auto *other = new QLineEdit(panel);
    other->setObjectName(QStringLiteral("other"));
    auto *button = new QPushButton(&container);
    button->setObjectName(QStringLiteral("button"));
    auto *unnamed = new QWidget(&container);
    auto *inside = new QPushButton(unnamed);
    inside->setObjectName(QStringLiteral("inside"));

    EnableChildControls(&container, false, {kept});
    EXPECT_TRUE(panel->isEnabled());
    EXPECT_TRUE(kept->isEnabled());
    EXPECT_FALSE(other->isEnabled());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(unnamed->isEnabled());
    EXPECT_TRUE(inside->isEnabled()); // an unnamed child is not entered

    EnableChildControls(&container, true);
    EXPECT_TRUE(other->isEnabled());
    EXPECT_TRUE(button->isEnabled());
}
