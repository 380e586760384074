#pragma once

// The additional options of SQL Server: the schema mapping and two
// switches of SQL Server's own compare options.

#include "app/SchemaAddOptionsFrm.h"

class TMsAddOptionsFrame : public TSchemaAddOptionsFrame
{
    Q_OBJECT
public:
    explicit TMsAddOptionsFrame(QWidget *owner = nullptr);
    ~TMsAddOptionsFrame() override;
    QString DesignClassName() const override { return QStringLiteral("TMsAddOptionsFrame"); }

    QCheckBox *chIgnoreFileGroup = nullptr;
    QCheckBox *chIgnoreAutoGen = nullptr;

    // The two switches are read and written only on SQL Server's options;
    // other options leave the boxes as they are.
    void LoadSpecifics() override;
    void SaveToOptions() override;
};

// Registers the frame classes of the three levels with the window-class
// factory.
void RegisterAddOptionsFrameClasses();
