#pragma once

// The summary shown once after a comparison: the overall counts by
// difference type and one row per object kind.

#include "gui/BaseF.h"

class QCheckBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TkvlDatabaseItem;

class TfmSummary : public TBaseForm
{
    Q_OBJECT

public:
    explicit TfmSummary(QWidget *parent = nullptr);
    ~TfmSummary() override;
    QString DesignClassName() const override { return QStringLiteral("TfmSummary"); }
    void InitHelpContext() override { HelpContext = 4100; }

    QTreeWidget *tlProperties = nullptr;
    QPushButton *buOK = nullptr;
    QCheckBox *cbDontShow = nullptr;

    // Empties the list and fills it from the root's counts.
    void Fill(const TkvlDatabaseItem *root);
};

// Sets the row's Name and Value texts.
void AddSummaryRow(QTreeWidgetItem *row, const QString &name, const QString &value);

// Fills the summary of the root and shows it modally; dontShow receives the
// state of its check box.
void ShowSummaryInfo(bool &dontShow, const TkvlDatabaseItem *root);
