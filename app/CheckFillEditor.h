#pragma once

// The required-field check of the compare wizard: before the wizard goes
// on from a page, every frame on it that names required fields
// (IRequiredFields) has those fields checked for an empty text.

class QString;
class QWidget;

// Looks through the children of `control` in order (each child's own
// children first, then the child itself when it offers IRequiredFields).
// Fields that are spin boxes, hidden, disabled or unable to take the focus
// are skipped. The first field with an empty text is named in the message
// "%s is not specified." (its label's text without the "&"), gets the
// focus, and the answer is true; false when nothing is missing.
bool CheckRequiredFields(QWidget *control);

// The text of a field as the check reads it: a line edit's text, an
// editable combo box's edit text, a plain or rich text edit's plain text,
// the "text" property otherwise (empty when it has none).
QString RequiredFieldText(const QWidget *field);
