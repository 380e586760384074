/*
 * Operates the message and input dialogs as a user would, and checks their results, layout and
 * hooks. A modal call returns only after its box is closed, so WhenShown has to be given its
 * callback before the call; the callback receives the visible box, acts on it and must close it.
 * Layout tests need no modal loop: they build a form with CreateMessageDialog and own it through a
 * unique_ptr. The answerer and the show hook are global, so tests that set them reset them before
 * their captured variables go away.
 */
#include "DialogDriver.h"
#include "QStringPrinter.h"

#include "gui/GuiHooks.h"
#include "gui/vtDialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>

namespace
{
// The widest a message may get before it is wrapped, taken from the screen area that is free for
// windows.
int HalfScreen()
{
    return QGuiApplication::primaryScreen()->availableGeometry().width() / 2;
}
} // namespace

TEST(MessageDialog, KeysGiveTheModalResults)
{
    // Return gives the default button and Escape the cancelling one. With only Yes and No, Escape
    // counts as No.
    const struct {
        TMsgDlgButtons buttons;
        Qt::Key key;
        int result;
    } cases[] = {
        {mbYesNo, Qt::Key_Return, mrYes},
        {mbYesNo, Qt::Key_Escape, mrNo},
        {mbOKCancel, Qt::Key_Escape, mrCancel},
        {mbOKCancel, Qt::Key_Return, mrOk},
    };
    for (const auto &c : cases) {
        WhenShown([&](QWidget *box) { PressKey(box, c.key); });
        EXPECT_EQ(MessageDlgEx(QStringLiteral("Go on?"), mtConfirmation, c.buttons), c.result) << c.key;
    }
}

TEST(MessageDialog, EscapeWithoutACancelButtonKeepsTheBoxOpen)
{
    bool stillOpen = false;
    WhenShown([&](QWidget *box) {
        PressKey(box, Qt::Key_Escape);
        // Lets a close that is merely queued take effect first; otherwise the box could look open
        // although Escape had closed it.
        QCoreApplication::processEvents();
        stillOpen = box->isVisible();
        // Ends the modal call with the default button, which for this set is Retry and not the
        // first one, Abort.
        PressKey(box, Qt::Key_Return);
    });
    EXPECT_EQ(MessageDlgEx(QStringLiteral("Failed."), mtError, mbAbortRetryIgnore), mrRetry);
    EXPECT_TRUE(stillOpen);
}

TEST(MessageDialog, DefaultAndCancelButtons)
{
    // No takes the cancel role only when there is no Cancel button: the last row has both, and
    // Cancel gets it. Abort, Retry and Ignore leave the form without a cancel button.
    const struct {
        TMsgDlgButtons buttons;
        TMsgDlgBtn defaultKind;
        const char *cancel; // nullptr: none
    } cases[] = {
        {mbYesNo, mbYes, "No"},
        {mbOKCancel, mbOK, "Cancel"},
        {mbAbortRetryIgnore, mbRetry, nullptr},
        {MsgBtn(mbYes) | MsgBtn(mbNo) | MsgBtn(mbCancel), mbYes, "Cancel"},
    };
    for (const auto &c : cases) {
        std::unique_ptr<TMessageForm> form(CreateMessageDialog(QStringLiteral("x"), mtWarning, c.buttons, QString()));
        ASSERT_NE(form->Button(c.defaultKind), nullptr);
        EXPECT_TRUE(form->Button(c.defaultKind)->isDefault());
        if (c.cancel)
            EXPECT_EQ(form->CancelButton ? form->CancelButton->objectName() : QString(), QLatin1String(c.cancel));
        else
            EXPECT_EQ(form->CancelButton, nullptr);
    }
    // Buttons stand in bit order with the table's captions.
    std::unique_ptr<TMessageForm> form(
        CreateMessageDialog(QStringLiteral("x"), mtWarning, MsgBtn(mbIgnore) | MsgBtn(mbRetry) | MsgBtn(mbAbort), QString()));
    // The positions are compared without showing the form, so CreateMessageDialog must already
    // have laid it out. The order in which the flags were combined above plays no part.
    EXPECT_LT(form->Button(mbAbort)->x(), form->Button(mbRetry)->x());
    EXPECT_LT(form->Button(mbRetry)->x(), form->Button(mbIgnore)->x());
    EXPECT_EQ(form->Button(mbRetry)->text(), QStringLiteral("&Repeat"));
    EXPECT_EQ(form->Button(mbIgnore)->text(), QStringLiteral("S&kip"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Warning"));
}

TEST(MessageDialog, CheckBoxStateComesBackAfterCancel)
{
    bool state = false;
    WhenShown([](QWidget *box) {
        auto *check = box->findChild<QCheckBox *>(QStringLiteral("chBox"));
        ASSERT_NE(check, nullptr);
        // Space toggles the box from false to true, and that must reach the caller's variable even
        // though Escape then cancels the dialog.
        QTest::keyClick(check, Qt::Key_Space);
        PressKey(box, Qt::Key_Escape);
    });
    const int result = MessageDlgWithCheck(QStringLiteral("Delete?"), mtConfirmation, mbOKCancel, QString(), state,
                                           QStringLiteral("Do not ask again"));
    EXPECT_EQ(result, mrCancel);
    EXPECT_TRUE(state);
}

TEST(MessageDialog, InputKeepsAtMost255Characters)
{
    // Pasting brings in all 300 characters at once, so the limit has to cut the text and not just
    // stop further typing.
    QGuiApplication::clipboard()->setText(QString(300, QLatin1Char('x')));
    WhenShown([](QWidget *box) {
        auto *edit = box->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QString value = QStringLiteral("old");
    EXPECT_TRUE(InputQueryEx(QStringLiteral("Name"), QStringLiteral("Enter a name:"), value));
    // The preset "old" is gone, so the paste replaced it as selected text. Had it stayed, the
    // result would be "old" followed by 252 characters.
    EXPECT_EQ(value, QString(255, QLatin1Char('x')));

    WhenShown([](QWidget *box) { PressKey(box, Qt::Key_Escape); });
    // After Escape this function returns the given default and not an empty string.
    EXPECT_EQ(InputBoxEx(QStringLiteral("Name"), QStringLiteral("Enter:"), QStringLiteral("keep")),
              QStringLiteral("keep"));
}

TEST(MessageDialog, PasswordInputHidesTheText)
{
    WhenShown([](QWidget *box) {
        auto *edit = box->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        // The mask character in the call below switches the field to password mode. Only the
        // display is affected; the value comes back as typed.
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(edit, QStringLiteral("secret"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QString value;
    EXPECT_TRUE(InputQueryEx(QStringLiteral("Login"), QStringLiteral("Password:"), value, QLatin1Char('*')));
    EXPECT_EQ(value, QStringLiteral("secret"));
}

TEST(MessageDialog, LongLinesWrapAtHalfTheScreen)
{
    QString longLine;
    // Grows the text until it is wider than twice the limit, measured in the font of a real
    // dialog, so it must wrap on whatever screen and font the test meets.
    while (true) {
        std::unique_ptr<TMessageForm> probe(CreateMessageDialog(longLine, mtInformation, MsgBtn(mbOK), QString()));
        if (QFontMetrics(probe->font()).horizontalAdvance(longLine) > HalfScreen() * 2)
            break;
        longLine += QStringLiteral("word ");
    }
    std::unique_ptr<TMessageForm> wrapped(CreateMessageDialog(longLine, mtInformation, MsgBtn(mbOK), QString()));
    EXPECT_TRUE(wrapped->WordWrap);
    EXPECT_TRUE(wrapped->Message->wordWrap());
    EXPECT_LE(wrapped->Message->width(), HalfScreen());
    // The label should also use most of the allowed width: with a limit of 500 pixels it must be
    // 376 to 500 wide.
    EXPECT_GT(wrapped->Message->width(), HalfScreen() * 3 / 4);
    const QFontMetrics fm(wrapped->font());
    EXPECT_GE(wrapped->Message->height(), 2 * fm.height());

    const QString shortText = QStringLiteral("One\r\nThe widest line\r\nThree");
    std::unique_ptr<TMessageForm> lines(CreateMessageDialog(shortText, mtInformation, MsgBtn(mbOK), QString()));
    EXPECT_FALSE(lines->WordWrap);
    // Unwrapped text is exactly as wide as its longest line, here the second of three.
    EXPECT_EQ(lines->Message->width(),
              fm.boundingRect(QRect(), Qt::TextSingleLine, QStringLiteral("The widest line")).width());
    EXPECT_GE(lines->Message->width(), lines->Message->sizeHint().width()); // nothing is cut off
    // Three line spacings less the gap after the last line: with a font height of 14 and a leading
    // of 2 that is 48 - 2 = 46.
    EXPECT_EQ(lines->Message->height(), 3 * fm.lineSpacing() - fm.leading());
}

TEST(MessageDialog, DetailsUnfoldByDetailsHeight)
{
    int folded = 0, unfolded = 0, detailsHeight = 0;
    bool detailsEnabled = false;
    WhenShown([&](QWidget *box) {
        auto *form = static_cast<TMessageForm *>(box);
        // Taken before the details are opened, as the base for the comparison after the box has
        // closed.
        folded = form->height();
        detailsHeight = form->DetailsHeight;
        QPushButton *details = form->Button(mbDetails);
        ASSERT_NE(details, nullptr);
        detailsEnabled = details->isEnabled();
        EXPECT_EQ(details->text(), QStringLiteral("&Details >>"));
        // Space presses the button that has the focus, so the focus must be moved here first.
        details->setFocus();
        QTest::keyClick(details, Qt::Key_Space);
        unfolded = form->height();
        EXPECT_TRUE(form->DetailsShown);
        EXPECT_TRUE(form->DetailsMemo()->isReadOnly());
        form->Button(mbOK)->click();
    });
    ShowMessageEx(QStringLiteral("Something failed."), QStringLiteral("Line 1\nLine 2\nLine 3"));
    EXPECT_TRUE(detailsEnabled);
    EXPECT_GT(detailsHeight, 0);
    // The form grows by exactly DetailsHeight: one that is 120 high with details of 80 ends up at
    // 200.
    EXPECT_EQ(unfolded, folded + detailsHeight);

    // Without details only OK is shown; ShowErrorDlg may open them unfolded.
    WhenShown([&](QWidget *box) {
        auto *form = static_cast<TMessageForm *>(box);
        EXPECT_EQ(form->Button(mbDetails), nullptr);
        EXPECT_NE(form->Button(mbOK), nullptr);
        PressKey(box, Qt::Key_Return);
    });
    ShowMessageEx(QStringLiteral("Done."));
    bool shown = false;
    WhenShown([&](QWidget *box) {
        shown = static_cast<TMessageForm *>(box)->DetailsShown;
        PressKey(box, Qt::Key_Return);
    });
    // The last argument opens the details from the start, so no key press is needed before
    // DetailsShown is read.
    ShowErrorDlg(QStringLiteral("Failed."), QStringLiteral("details"), true);
    EXPECT_TRUE(shown);
}

TEST(MessageDialog, IconStandsAtTheMargins)
{
    std::unique_ptr<TMessageForm> form(CreateMessageDialog(QStringLiteral("Careful."), mtWarning, MsgBtn(mbOK), QString()));
    const QSize du = GetAveCharSize(QFontMetrics(form->font()));
    // Eight dialog units, at four to an average character width and eight to its height, rounded
    // to the nearest pixel. A 7 by 15 character gives (56 + 2) / 4 = 14 across and (120 + 4) / 8 =
    // 15 down.
    const int hMargin = (8 * du.width() + 2) / 4;
    const int vMargin = (8 * du.height() + 4) / 8;
    auto *image = form->findChild<QLabel *>(QStringLiteral("Image"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->geometry(), QRect(hMargin, vMargin, 32, 32));

    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("box.png"));
    ASSERT_TRUE(form->grab().save(png));
    const QImage shot(png);
    // This corner pixel lies inside both margins, so it supplies the plain background colour.
    const QRgb background = shot.pixel(1, 1);
    // Tells whether any pixel in the rectangle differs from the background. The right and lower
    // bounds are excluded, so neighbouring areas do not overlap.
    auto differs = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (shot.pixel(x, y) != background)
                    return true;
        return false;
    };
    EXPECT_TRUE(differs(hMargin, vMargin, hMargin + 32, vMargin + 32));
    // The strip to the left of the icon and, below, the one above it must be blank, which shows
    // that nothing is drawn into the margins.
    EXPECT_FALSE(differs(0, 0, hMargin, vMargin + 32));
    EXPECT_FALSE(differs(0, 0, hMargin + 32, vMargin));
}

TEST(MessageDialog, AnswererRepliesWithoutAWindow)
{
    QList<TDialogQuestion> asked;
    // Takes the place of the user: it logs the question, fills in the check state and the text,
    // and returns the modal result. The copy is logged first, so it holds the question as it was
    // asked.
    SetDialogAnswerer([&](TDialogQuestion &q) {
        asked << q;
        q.CheckState = true;
        q.Value = QStringLiteral("typed");
        // Input questions are accepted so that the typed value is used; the others get No, which
        // ConfirmDlg reports as false.
        return q.Kind == TDialogQuestion::dkInput ? int(mrOk) : int(mrNo);
    });
    int shows = 0;
    DialogShowHook = [&](QWidget *) { ++shows; };
    EXPECT_FALSE(ConfirmDlg(QStringLiteral("Sure?")));
    bool state = false;
    EXPECT_EQ(MessageDlgWithCheck(QStringLiteral("Again?"), mtWarning, mbYesNo, QString(), state, QStringLiteral("x")),
              mrNo);
    EXPECT_TRUE(state);
    QString value;
    EXPECT_TRUE(InputQueryEx(QStringLiteral("c"), QStringLiteral("p"), value));
    EXPECT_EQ(value, QStringLiteral("typed"));
    SetDialogAnswerer(nullptr);
    DialogShowHook = nullptr;
    // Three dialogs were asked for and none reached the show hook, so the answers came without a
    // window.
    EXPECT_EQ(shows, 0);
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0].Caption, QStringLiteral("Question"));
    EXPECT_EQ(asked[0].Buttons, mbYesNo);
}

TEST(MessageDialog, ShowHookSeesEveryBox)
{
    QStringList seen;
    DialogShowHook = [&](QWidget *box) { seen << box->windowTitle(); };
    WhenShown([](QWidget *box) { PressKey(box, Qt::Key_Return); });
    ShowInfoDlg(QStringLiteral("Note."));
    // The callback is given again for the second box, while the show hook stays set and sees both.
    WhenShown([](QWidget *box) { PressKey(box, Qt::Key_Return); });
    InputBoxEx(QStringLiteral("Input"), QStringLiteral("Value:"), QString());
    DialogShowHook = nullptr;
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Information"), QStringLiteral("Input")}));
}

TEST(MessageDialog, SpinInputPositionAndCursor)
{
    WhenShown([](QWidget *box) {
        auto *spin = box->findChild<QSpinBox *>();
        ASSERT_NE(spin, nullptr);
        // One step up turns the preset 41 into 42, so the text was taken as a number and is
        // returned as text again.
        QTest::keyClick(spin, Qt::Key_Up);
        QTest::keyClick(spin, Qt::Key_Return);
    });
    QString value = QStringLiteral("41");
    EXPECT_TRUE(ShowInputDialog(QStringLiteral("Count"), QStringLiteral("How many?"), false, ikSpinEdit, QChar(), value));
    EXPECT_EQ(value, QStringLiteral("42"));

    QPoint at;
    WhenShown([&](QWidget *box) {
        at = box->pos();
        PressKey(box, Qt::Key_Return);
    });
    MessageDlgPosEx(QStringLiteral("Here."), mtInformation, MsgBtn(mbOK), QString(), 40, 30);
    // The last two arguments are top and then left: 40, 30 puts the box at x 30 and y 40.
    EXPECT_EQ(at, QPoint(30, 40));

    // Qt stacks override cursors, so two are set: removing just one would still leave the wait
    // cursor over the box.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Starts as true so that the test fails if the callback never runs.
    bool cursorWhileShown = true;
    WhenShown([&](QWidget *box) {
        cursorWhileShown = QApplication::overrideCursor() != nullptr;
        PressKey(box, Qt::Key_Return);
    });
    ShowErrorDlg(QStringLiteral("Failed."));
    EXPECT_FALSE(cursorWhileShown);
}
