#pragma once

// The database picker: a one-column list of the databases of one server,
// OK and Cancel. OK closes the dialog only while a row is focused; a double
// click on a row is OK. The server kind's class reads the names
// (TfmMsSelectDatabases); both classes are translated from the section
// "fmSelectDatabases".

#include "gui/BaseF.h"

#include <QStringList>

class QPushButton;
class QStandardItemModel;
class QTreeView;
class TConnectionPrefs;

class TfmSelectDatabases : public TBaseForm
{
    Q_OBJECT
public:
    explicit TfmSelectDatabases(QWidget *owner = nullptr);
    ~TfmSelectDatabases() override;
    QString DesignClassName() const override { return QStringLiteral("TfmSelectDatabases"); }
    QString GetLocalizerSection() const override { return QStringLiteral("fmSelectDatabases"); }
    void InitHelpContext() override { HelpContext = 2121; }

    QTreeView *lvDatabases = nullptr;
    QPushButton *buOK = nullptr;
    QPushButton *buCancel = nullptr;

    // Lists the databases of the server that `prefs` names (under the wait
    // cursor) and shows the dialog; answers the focused row's text after
    // OK, else empty. A failed connection or query raises before the
    // dialog is shown.
    QString ChooseDatabase(const TConnectionPrefs *prefs);

    void SetDatabaseNames(const QStringList &names);
    QStringList DatabaseNames() const;
    // The focused row's text; empty when no row is focused.
    QString FocusedText() const;
    // OK: closes the dialog when a row is focused.
    void Accept();

protected:
    // The names of the server's databases, in the server's order.
    virtual QStringList ReadDatabaseNames(const TConnectionPrefs *prefs) = 0;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStandardItemModel *m_model = nullptr;
};
