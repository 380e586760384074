#pragma once

// The additional options of servers with schemas: whole databases are
// compared, or the objects of one source schema with those of one target
// schema.

#include "app/BaseAddOptionsFrm.h"
#include "app/RequiredFields.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

class TSchemaAddOptionsFrame : public TBaseAddOptionsFrame, public IRequiredFields
{
    Q_OBJECT
public:
    explicit TSchemaAddOptionsFrame(QWidget *owner = nullptr);
    ~TSchemaAddOptionsFrame() override;
    QString DesignClassName() const override { return QStringLiteral("TSchemaAddOptionsFrame"); }

    QRadioButton *rbFullComparing = nullptr;
    QRadioButton *rbSchemaToSchema = nullptr;
    QWidget *paSelectSchema = nullptr;
    QLabel *lbSourceSchema = nullptr;
    QLineEdit *beSourceSchema = nullptr;
    QToolButton *buSourceSchema = nullptr;
    QLabel *lbTargetSchema = nullptr;
    QLineEdit *beTargetSchema = nullptr;
    QToolButton *buTargetSchema = nullptr;

    void LoadSpecifics() override;
    void UpdateControls() override;
    void SaveToOptions() override;
    bool DisablesHiddenKinds() const override { return true; }
    bool IsSchemaToSchema() const override;

    void GetRequiredLabels(TLabelArray &labels) const override;

    // The schema names of side 0 (source) or 1 (target), chosen by the
    // user; empty when nothing was chosen. A database that cannot list its
    // schemas raises its error.
    QString PickSchema(int side);
    // Picks a schema for the side's edit; the edit keeps its text unless a
    // name was chosen.
    void PickSchemaInto(int side);

protected:
    // Every schema name of the side's database, built-in schemas included.
    virtual QStringList SchemaNames(int side) const;
};
