#pragma once

// The connect frame of SQL Server: the authentication kind, and a host list
// that the SQL Server Browser fills the first time it drops down empty.

#include "app/fruSrvConnect.h"
#include "mssql/MSSQLRepository.h"

class QGroupBox;
class QRadioButton;

class TfrMsSrvConnect : public TfrSrvConnect
{
    Q_OBJECT
public:
    explicit TfrMsSrvConnect(QWidget *owner = nullptr, TConnectionPrefs *prefs = nullptr);
    ~TfrMsSrvConnect() override;
    QString DesignClassName() const override { return QStringLiteral("TfrMsSrvConnect"); }

    // " Authentication type ": item 0 "SQL &Server", item 1 "&Windows".
    QGroupBox *rgAuthType = nullptr;
    QRadioButton *rbSQLAuth = nullptr;
    QRadioButton *rbWinAuth = nullptr;

    // Where the host list asks for the SQL Server instances: a broadcast on
    // this network unless set otherwise.
    TSqlBrowserTarget BrowserTarget;

    int AuthIndex() const;
    // Checks the item without counting as an edit.
    void SetAuthIndex(int index);

    // Authentication, host and login, then the authentication's change
    // handler (which stores the kind shown and raises OnChange).
    void LoadFromPrefs() override;
    void Localize(TVwCustomLanguageSource *source, const QString &section) override;
    // Login and password are usable only with SQL Server authentication.
    void UpdateControls() override;

    // Asks the network for the list of hosts in the background: the
    // instances the SQL Server Browser announces; when none answers or the
    // request fails, the servers of the domain's browse list; without any,
    // the host history of Prefs. The list then opens when `dropDown`.
    void FillHostList(bool dropDown = false);
    bool IsFillingHostList() const { return m_filling; }

signals:
    // The host list was filled by FillHostList.
    void HostListFilled();

protected:
    // An empty list is filled first and opens once it is filled.
    bool HostDropDown() override;
    virtual void HostEdited(const QString &text);

private:
    void AuthTypeClicked();
    void HostListArrived(const QStringList &instances, const QString &serverNames, bool dropDown);

    bool m_filling = false;
};
