#pragma once

// The connect frame of one side of a comparison project: the SQL Server
// frame with the timeouts, plus the database name with a picker that lists
// the server's databases. It names its required fields for the wizard.
//
// With its controls disabled (SetControlsEnabled(false), both databases on
// one server) the database, the login, the password and the authentication
// kind stay usable: only the server is shared.

#include "app/RequiredFields.h"
#include "app/fruMsSrvConnectWithCL.h"

class QToolButton;
class TCompareProjectModel;

class TfrMsSrvConnectKelvane : public TfrMsSrvConnectWithCl, public IRequiredFields
{
    Q_OBJECT
public:
    // A frame of side 0 (source) or 1 (target) of `project` (either may be
    // left out), editing `prefs`.
    TfrMsSrvConnectKelvane(QWidget *owner, int side, TCompareProjectModel *project, TConnectionPrefs *prefs);
    explicit TfrMsSrvConnectKelvane(QWidget *owner = nullptr, TConnectionPrefs *prefs = nullptr);
    ~TfrMsSrvConnectKelvane() override;
    QString DesignClassName() const override { return QStringLiteral("TfrMsSrvConnectKelvane"); }

    QLabel *laDatabase = nullptr;
    // Disabled while the host is empty.
    QLineEdit *beDatabase = nullptr;
    // "...": the database picker.
    QToolButton *buDatabase = nullptr;

    // False while SetControlsEnabled(false) holds.
    bool ControlsEnabled = true;
    int Side() const { return m_side; }
    TCompareProjectModel *Project() const { return m_project; }

    // Inherited, then the database name, silently.
    void LoadFromPrefs() override;
    void Localize(TVwCustomLanguageSource *source, const QString &section) override;
    // Every named control but the database, login, password and
    // authentication controls and the panels holding them.
    void SetControlsEnabled(bool enabled) override;
    // Login and password with SQL Server authentication only (whatever
    // ControlsEnabled says); the database once a host is entered.
    void UpdateControls() override;

    // Of the host, the login (with SQL Server authentication), the two
    // timeouts and the database, those whose label is enabled and visible,
    // in this order.
    void GetRequiredLabels(TLabelArray &labels) const override;

    // The picker for the database edit: lists the databases of the server
    // that Prefs names and puts the chosen name into the edit. A failed
    // connection or query raises, and the edit keeps its text.
    void SelectDatabase();

private:
    void DatabaseEdited(const QString &text);

    TCompareProjectModel *m_project = nullptr;
    int m_side = 0;
};

// The connect frame class of SQL Server and the tunnelling frame class of
// the project model, for the window-class factory.
void RegisterConnectFrameClasses();
