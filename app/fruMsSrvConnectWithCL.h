#pragma once

// The SQL Server connect frame with the client settings of the connection:
// the connection and command timeouts, and the cursor location (kept in
// the preferences, not shown).

#include "app/fruMsSrvConnect.h"

class QSpinBox;

class TfrMsSrvConnectWithCl : public TfrMsSrvConnect
{
    Q_OBJECT
public:
    explicit TfrMsSrvConnectWithCl(QWidget *owner = nullptr, TConnectionPrefs *prefs = nullptr);
    ~TfrMsSrvConnectWithCl() override;
    QString DesignClassName() const override { return QStringLiteral("TfrMsSrvConnectWithCl"); }

    QLabel *laConnectionTimeout = nullptr;
    QSpinBox *seConnectionTimeout = nullptr; // seconds, 0 to 3000
    QLabel *laConnectionTimeoutUnit = nullptr;
    QLabel *laCommandTimeout = nullptr;
    QSpinBox *seCommandTimeout = nullptr; // seconds, 0 to 3000
    QLabel *laCommandTimeoutUnit = nullptr;
    // "Cursor Location": item 0 "Server", item 1 "Client"; hidden.
    QGroupBox *rgCursorLocation = nullptr;
    QRadioButton *rbServerCursor = nullptr;
    QRadioButton *rbClientCursor = nullptr;

    // Inherited, then the timeouts and the cursor location, silently.
    void LoadFromPrefs() override;
    void Localize(TVwCustomLanguageSource *source, const QString &section) override;

private:
    void ConnectionTimeoutEdited(int value);
    void CommandTimeoutEdited(int value);
    void CursorLocationClicked();
};
