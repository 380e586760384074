/*
 * Walks a widget tree depth first and stops at the first required field with an empty text, which
 * it reports and focuses. CheckRequiredFields does the walk, CheckFrameFields tests the labels and
 * fields that one frame lists, and RequiredFieldText reads the text by widget type.
 */
#include "app/CheckFillEditor.h"

#include "app/RequiredFields.h"
#include "gui/GuiHooks.h"
#include "gui/vtDialogs.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>

namespace
{

// A label's caption as the message names it: the mnemonic marks taken out
// ("&&" stays one "&").
QString RequiredLabelCaption(const QLabel *label)
{
    const QString text = label->text();
    QString caption;
    caption.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A single "&" is dropped, also at the end of the text, and a pair adds one "&" and skips
        // both characters: "&User && role" gives "User & role".
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
                caption += QLatin1Char('&');
            else
                continue;
            ++i;
            continue;
        }
        caption += text.at(i);
    }
    return caption;
}

bool RequiredFieldSkipped(const QWidget *field)
{
    // Visible to its window: the check also runs before the window shows.
    return !field || qobject_cast<const QAbstractSpinBox *>(field) || !field->isVisibleTo(field->window()) ||
           !field->isEnabled() || field->focusPolicy() == Qt::NoFocus;
}

// True when a field of `frame` is empty (after telling the user).
bool CheckFrameFields(const IRequiredFields *frame)
{
    TLabelArray labels;
    frame->GetRequiredLabels(labels);
    for (const TRequiredField &entry : labels) {
        if (!entry.Label)
            continue;
        // An entry without a field of its own falls back to the label's buddy. If that is null
        // too, RequiredFieldSkipped drops the entry.
        QWidget *field = entry.Field ? entry.Field : entry.Label->buddy();
        if (RequiredFieldSkipped(field))
            continue;
        // The text is not trimmed, so a field that holds just blanks counts as filled.
        if (!RequiredFieldText(field).isEmpty())
            continue;
        ShowInfoDlg(LocalizedFormat(QStringLiteral("sNotSpecified"), QStringLiteral("%s is not specified."),
                                    {RequiredLabelCaption(entry.Label)}));
        field->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

} // namespace

QString RequiredFieldText(const QWidget *field)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(field))
        return edit->text();
    if (auto *combo = qobject_cast<const QComboBox *>(field))
        return combo->currentText();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(field))
        return plain->toPlainText();
    if (auto *rich = qobject_cast<const QTextEdit *>(field))
        return rich->toPlainText();
    return field ? field->property("text").toString() : QString();
}

bool CheckRequiredFields(QWidget *control)
{
    if (!control)
        return false;
    const QObjectList children = control->children();
    for (QObject *child : children) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget)
            continue;
        // The recursion looks at children alone, so the widget first passed in is not itself
        // tested for IRequiredFields.
        if (CheckRequiredFields(widget))
            return true;
        if (auto *frame = dynamic_cast<IRequiredFields *>(widget); frame && CheckFrameFields(frame))
            return true;
    }
    return false;
}
