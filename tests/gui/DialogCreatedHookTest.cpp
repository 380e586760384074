#include "gui/GuiHooks.h"
#include "gui/vtDialogs.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include <memory>

// The data module styles each component of a message box through this hook
// as the box is built, before it shows.
TEST(DialogCreatedHook, SeesEveryComponentOfANewBox)
{
    QList<QObject *> seen;
    QWidget *sender = nullptr;
    DialogCreatedHook = [&](QWidget *form, QObject *component) {
        sender = form;
        seen.append(component);
    };
    std::unique_ptr<TMessageForm> form(
        CreateMessageDialog(QStringLiteral("Go on?"), mtConfirmation, mbYesNo, QString()));
    DialogCreatedHook = nullptr;
    EXPECT_EQ(sender, form.get());
    const QList<QPushButton *> buttons = form->findChildren<QPushButton *>();
    ASSERT_GE(buttons.size(), 2);
    for (QPushButton *button : buttons)
        EXPECT_TRUE(seen.contains(button));
    EXPECT_FALSE(form->isVisible());

    // Without the hook a box is built all the same.
    std::unique_ptr<TMessageForm> plain(
        CreateMessageDialog(QStringLiteral("Plain"), mtInformation, MsgBtn(mbOK), QString()));
    EXPECT_NE(plain, nullptr);
}
