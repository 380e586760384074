#pragma once

// The connect frame of a server: the controls that edit one side's
// connection preferences. Four levels build on each other (host, port,
// login and password here; the authentication kind and the network's host
// list for SQL Server; the two timeouts and the cursor location; the
// database name with its picker and the list of required fields). The
// window-class factory answers the last level for SQL Server.
//
// Every edit writes its field of Prefs at once, then raises OnChange and
// brings the enabled states up to date (UpdateControls). Code that fills
// the controls does so silently, except LoadFromPrefs, whose filling of the
// login and password edits counts as an edit of each: owners reset
// LoginChanged and PasswordChanged after it.

#include "gui/LocFm.h"

#include <QComboBox>

#include <functional>

class QGridLayout;
class QLabel;
class QLineEdit;
class TBaseAppConsts;
class TConnectionPrefs;
class TVwCustomLanguageSource;

// An editable combo box that tells its owner when its list is about to
// drop down; the owner may fill the list first, or keep the list closed
// while it fills it in the background.
class THostComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit THostComboBox(QWidget *parent = nullptr);
    // Answers whether the list may open now.
    std::function<bool()> OnDropDown;
    void showPopup() override;
    // Opens the list without asking OnDropDown.
    void ShowPopupNow() { QComboBox::showPopup(); }
};

class TfrSrvConnect : public TLocalizedFrame
{
    Q_OBJECT
public:
    using TChangeEvent = std::function<void(QObject *sender)>;

    // The frame edits `prefs` (not owned; nullptr: the edits store nothing).
    explicit TfrSrvConnect(QWidget *owner = nullptr, TConnectionPrefs *prefs = nullptr);
    // Saves the host history.
    ~TfrSrvConnect() override;
    QString DesignClassName() const override { return QStringLiteral("TfrSrvConnect"); }

    // The panels: two halves side by side above the divider.
    QWidget *paTop = nullptr;
    QWidget *paLeft = nullptr;
    QWidget *paRight = nullptr;
    QWidget *paDelim = nullptr;

    QLabel *laConnectionHost = nullptr;
    THostComboBox *cbConnectionHost = nullptr;
    QLabel *laConnectionPort = nullptr;
    QComboBox *cbConnectionPort = nullptr;
    QLabel *laLogin = nullptr;
    QLineEdit *edLogin = nullptr;
    QLabel *laPassword = nullptr;
    QLineEdit *edPassword = nullptr;

    // The constants whose program key roots the host history ("\MRU\Hosts");
    // nullptr keeps no history. Set by the owner after creation.
    TBaseAppConsts *AppConsts = nullptr;
    // Set by an edit of the login or the password; the owner reads and
    // resets them.
    bool LoginChanged = false;
    bool PasswordChanged = false;
    // Raised after every edit, with this frame as the sender.
    TChangeEvent OnChange;

    TConnectionPrefs *Prefs() const { return m_prefs; }

    // The enabled states that follow from the current choices.
    virtual void UpdateControls() {}
    // Enables or disables every named control of the frame.
    virtual void SetControlsEnabled(bool enabled);
    // Shows the preferences: the login and the password (as edits), then
    // the host history.
    virtual void LoadFromPrefs();
    // Sets the captions from the language source's `section` (the English
    // texts without a source).
    virtual void Localize(TVwCustomLanguageSource *source, const QString &section);
    // Copies `source` into Prefs and shows the result.
    virtual void AssignPrefs(const TConnectionPrefs *source);

    // The field and the edit take the text without counting as an edit.
    void SetLoginSilently(const QString &text);
    void SetPasswordSilently(const QString &text);

    // The host history under the program key, into the host list; the
    // current host at the top of the history, then the rest of the stored
    // history and the host list's other entries, at most 14, back.
    void LoadHostHistory();
    void SaveHostHistory();
    // Where the history is kept; empty without constants.
    QString HostHistoryKey() const;
    // The host list's entries.
    QStringList HostList() const;
    // Replaces the host list without touching the host text or raising an
    // edit.
    void SetHostList(const QStringList &hosts);

protected:
    // Raises OnChange and updates the enabled states.
    void Changed();
    // The host list is about to open; answers whether it may open now.
    virtual bool HostDropDown() { return true; }
    // A text of the language source, or the default.
    static QString Text(TVwCustomLanguageSource *source, const QString &key, const QString &defaultText);
    // Selects a section of a shared language source and puts the one it had
    // back when it goes.
    class TSourceSection
    {
    public:
        TSourceSection(TVwCustomLanguageSource *source, const QString &section);
        ~TSourceSection();
        TSourceSection(const TSourceSection &) = delete;
        TSourceSection &operator=(const TSourceSection &) = delete;

    private:
        TVwCustomLanguageSource *m_source;
        QString m_previous;
    };

    // Grid rows of the two halves, for the levels that add controls.
    QGridLayout *LeftGrid() const { return m_leftGrid; }
    QGridLayout *RightGrid() const { return m_rightGrid; }

private:
    void LoginEdited(const QString &text);
    void PasswordEdited(const QString &text);
    void PortEdited(const QString &text);

    TConnectionPrefs *m_prefs = nullptr;
    QGridLayout *m_leftGrid = nullptr;
    QGridLayout *m_rightGrid = nullptr;
};
