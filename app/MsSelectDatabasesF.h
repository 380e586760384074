#pragma once

// The database picker of SQL Server: the names of master's database list,
// read through a database object of its own that takes the frame's
// connection preferences with no database name.

#include "app/SelectDatabasesF.h"

class TfmMsSelectDatabases : public TfmSelectDatabases
{
    Q_OBJECT
public:
    explicit TfmMsSelectDatabases(QWidget *owner = nullptr);
    ~TfmMsSelectDatabases() override;
    QString DesignClassName() const override { return QStringLiteral("TfmMsSelectDatabases"); }

    // The query that lists the databases.
    static QString DatabaseListQuery();

protected:
    QStringList ReadDatabaseNames(const TConnectionPrefs *prefs) override;
};

// Shows the picker for the server `prefs` names; the chosen database, or
// empty when the user cancelled. A failed connection or query raises.
QString ChooseDatabase(QWidget *owner, const TConnectionPrefs *prefs);
