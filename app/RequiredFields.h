#pragma once

// Frames whose fields must be filled in before a wizard may go on name
// them through IRequiredFields: each entry is the field's label (whose text
// names the field in the refusal) and the field itself.

#include <QVector>

class QLabel;
class QWidget;

struct TRequiredField {
    QLabel *Label = nullptr;
    QWidget *Field = nullptr;
};
using TLabelArray = QVector<TRequiredField>;

class IRequiredFields
{
public:
    virtual ~IRequiredFields() = default;
    // Replaces `labels` with the frame's required fields now, in order.
    virtual void GetRequiredLabels(TLabelArray &labels) const = 0;
};
