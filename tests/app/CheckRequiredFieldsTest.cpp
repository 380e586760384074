// The required-field check: which fields of a frame it reads, what it
// says about the first empty one, and how it finds frames inside others.

#include "app/CheckFillEditor.h"
#include "app/RequiredFields.h"
#include "gui/vtDialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace
{

// A frame whose fields each test chooses. Add records label and field as a pair, and the check
// under test sees them only through GetRequiredLabels, in the order they were added.
class TRequiredFieldsFrame : public QWidget, public IRequiredFields
{
public:
    explicit TRequiredFieldsFrame(QWidget *parent = nullptr) : QWidget(parent) { new QVBoxLayout(this); }
    // Making the field the label's buddy turns a single & in the caption into a shortcut mark.
    // Both widgets belong to the frame, so the returned pointer is valid as long as the frame is.
    template <class TField> TField *Add(const QString &caption)
    {
        auto *label = new QLabel(caption, this);
        auto *field = new TField(this);
        label->setBuddy(field);
        layout()->addWidget(label);
        layout()->addWidget(field);
        m_labels.push_back({label, field});
        return field;
    }
    void GetRequiredLabels(TLabelArray &labels) const override { labels = m_labels; }

private:
    TLabelArray m_labels;
};

class CheckRequiredFieldsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Records each message and answers OK at once. It captures the fixture, which is why
        // TearDown removes it.
        SetDialogAnswerer([this](TDialogQuestion &question) {
            Messages << question.Message;
            return int(mrOk);
        });
    }
    void TearDown() override { SetDialogAnswerer({}); }
    QStringList Messages;
};

TEST_F(CheckRequiredFieldsTest, TheFirstEmptyFieldThatCanTakeTheFocusIsNamed)
{
    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    auto *holder = new QWidget(&window);
    outer->addWidget(holder);
    new QVBoxLayout(holder);
    auto *frame = new TRequiredFieldsFrame(holder);
    holder->layout()->addWidget(frame);

    // This field and the next two are empty but cannot take the focus, each for a different
    // reason, so all three must be passed over.
    QLineEdit *hidden = frame->Add<QLineEdit>(QStringLiteral("Hidden"));
    hidden->hide();
    QLineEdit *disabled = frame->Add<QLineEdit>(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    QLineEdit *noFocus = frame->Add<QLineEdit>(QStringLiteral("No focus"));
    noFocus->setFocusPolicy(Qt::NoFocus);
    // A spin box shows a number from the start and is not reported as empty.
    frame->Add<QSpinBox>(QStringLiteral("Timeout"));
    QLineEdit *filled = frame->Add<QLineEdit>(QStringLiteral("&Filled"));
    filled->setText(QStringLiteral("x"));
    // The message shows the caption without its shortcut marks and with && as one character:
    // "&Server && &Port" becomes "Server & Port".
    auto *combo = frame->Add<QComboBox>(QStringLiteral("&Server && &Port"));
    combo->setEditable(true);
    QLineEdit *last = frame->Add<QLineEdit>(QStringLiteral("Last"));

    // The frame is found below a plain widget; the combo box is empty.
    EXPECT_TRUE(CheckRequiredFields(&window));
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Server & Port is not specified.")});
    // The check also moves the focus to the field it named, so the user can type at once.
    EXPECT_EQ(window.focusWidget(), combo);

    Messages.clear();
    combo->setEditText(QStringLiteral("db1"));
    EXPECT_TRUE(CheckRequiredFields(&window));
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Last is not specified.")});
    EXPECT_EQ(window.focusWidget(), last);

    Messages.clear();
    last->setText(QStringLiteral("y"));
    // The result is true when a field is missing and false when everything is filled in.
    EXPECT_FALSE(CheckRequiredFields(&window));
    EXPECT_TRUE(Messages.isEmpty());
}

} // namespace
