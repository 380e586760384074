#pragma once

// The "Find Text" dialog of the SQL editor: it edits a search record (the
// text, the options, the direction, origin and scope) that the editor's
// search engine then applies. The base dialog works on the record alone;
// TfmFindText adds the history of search texts kept in the key store, the
// help topic and the program's appearance and language.
//
// How the dialog closed is left in the record's ModalResult: 1 (OK, find
// the next hit), 8 (Show All) or 0 when it was cancelled; exec() answers
// 1, 8 or 2 (Cancel, Escape or the close box).

#include "gui/QuenBaseF.h"
#include "gui/VwFormLocalProps.h"

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QPushButton;
class QRadioButton;
class QTabWidget;
struct TSearchInfo;

// A titled group of radio buttons of which one is chosen (ItemIndex), its
// item texts translated as the group's "Items".
class TRadioGroup : public QGroupBox, public kv::ILocalizedProperties
{
    Q_OBJECT
public:
    TRadioGroup(const QString &title, const QStringList &items, QWidget *parent = nullptr);

    // -1 when none is chosen.
    int ItemIndex() const;
    void SetItemIndex(int index);
    QStringList Items() const;
    void SetItems(const QStringList &items);
    QRadioButton *Button(int index) const;
    int Count() const { return int(m_buttons.size()); }

    kv::TLocProp LocalizedProperty(const QString &name) override;

signals:
    // The choice changed, by the user or by SetItemIndex.
    void Changed();

private:
    QList<QRadioButton *> m_buttons;
};

// Where a search dialog's history lives: the program's MRU key followed by
// `name` ("FindText", "ReplaceText").
QString SearchHistoryKey(const QString &name);
// The number of texts a search history keeps.
constexpr int SearchHistoryLimit = 14;
// Fills an editable combo box's list from a history in the key store; a
// history that cannot be read leaves the list as it was.
void LoadSearchHistory(QComboBox *edit, const QString &name);
// Puts `text` at the top of the history (and of the combo box's list) and
// writes the history back; a failing write leaves the list as it was.
void AddToSearchHistory(QComboBox *edit, const QString &name, const QString &text);
// History edits complete their entries without case unless `caseSensitive`.
void SetHistoryCase(QComboBox *edit, bool caseSensitive);

// What the find and replace dialogs share: the search record they work on,
// the find text, the options and choices common to both, the button row,
// and how they close (OK 1, the All button 8, Cancel, Escape and the close
// box 2).
class TSearchDialogForm : public TQuenBaseForm
{
    Q_OBJECT
public:
    ~TSearchDialogForm() override;

    QLabel *lbFind = nullptr;
    QComboBox *cbFind = nullptr;
    QCheckBox *chDropMarkers = nullptr;
    QGroupBox *gbOptions = nullptr;
    QCheckBox *chCase = nullptr;
    QCheckBox *chWhole = nullptr;
    QCheckBox *chReg = nullptr;
    TRadioGroup *rgDirection = nullptr;
    TRadioGroup *rgOrigin = nullptr;
    TRadioGroup *rgScope = nullptr;
    QPushButton *buNext = nullptr;
    QPushButton *buAll = nullptr;
    QPushButton *buCancel = nullptr;
    QPushButton *buHelp = nullptr;
    QObject *ActionList = nullptr;
    QAction *aOK = nullptr;
    QAction *aReplaceAll = nullptr;

    QString GetFindText() const;
    void SetFindText(const QString &text);
    TSearchInfo *SearchInfo() const { return FInfo; }

    // The controls and the dialog's result into the record.
    virtual void StoreSearchOptions() = 0;

    void reject() override;
    void setVisible(bool visible) override;

protected:
    // An editable combo box that keeps a search history.
    static QComboBox *MakeHistoryEdit(QWidget *parent, const char *name);
    static QCheckBox *MakeCheck(QWidget *parent, const char *name, const QString &text);

    // An option check box with the record's option bit it stands for.
    struct TOptionCheck {
        QCheckBox *Check;
        quint8 Option;
    };

    TSearchDialogForm(QWidget *owner, TSearchInfo *info);

    // The create step, run once before the dialog is first shown.
    virtual void FormCreate() = 0;
    // Enables OK and the All button by the find text.
    virtual void UpdateCloseActions() = 0;
    void keyPressEvent(QKeyEvent *e) override;

    // The window's title and frame, and the actions of the OK and the All
    // buttons.
    void BuildWindow(const QString &title, const QString &allText);
    // The find text's label and history edit on `parent`.
    void BuildFindEdit(QWidget *parent);
    // The options group on `parent` with case, whole words and regular
    // expressions; answers the group's layout.
    QLayout *BuildOptions(QWidget *parent);
    // The direction, origin and scope groups on `parent`.
    void BuildChoices(QWidget *parent);
    // The button row, bound to the actions.
    QLayout *BuildButtons();
    // What the shared controls do: close, help, the scope rule and the
    // enabled state of the actions.
    void ConnectControls();

    using TOptionChecks = std::vector<TOptionCheck>;

    // The record's options onto the check boxes, in the order given.
    void LoadOptionChecks(const TOptionChecks &checks);
    // The option bits of the ticked check boxes, and of all of them.
    static quint8 CheckedOptions(const TOptionChecks &checks);
    static quint8 OptionMask(const TOptionChecks &checks);
    // The record's direction, origin and scope into the groups, and back.
    void LoadChoices();
    void StoreChoices();
    // Puts the focus on the find text, all of it selected.
    void FocusFindText();

    void ScopeRule();

    TSearchInfo *FInfo = nullptr;
    int FModalResult = 0;

private:
    // Stores the record and closes with `result` when the find text allows.
    void Close(int result);
    bool m_created = false;
};

class TfmBaseFindText : public TSearchDialogForm
{
    Q_OBJECT
public:
    // Works on `info` (not owned); nullptr stands for the program's find
    // record. Loads the dialog's controls from the record.
    explicit TfmBaseFindText(QWidget *owner = nullptr, TSearchInfo *info = nullptr);
    ~TfmBaseFindText() override;

    QString DesignClassName() const override { return QStringLiteral("TfmBaseFindText"); }

    QTabWidget *pcFind = nullptr;
    QWidget *tsFind = nullptr;

    // The record into the controls; its ModalResult becomes 0.
    virtual void LoadSearchOptions();
    void StoreSearchOptions() override;
    virtual void InitDialog() {}

    // Enables OK and Show All by the find text.
    void UpdateActions();

protected:
    struct TNoLoad {
    };
    // Builds the controls without loading them: the descendant loads once
    // its own parts are ready.
    TfmBaseFindText(QWidget *owner, TSearchInfo *info, TNoLoad);
    // The form's loaded step: the record into the controls.
    virtual void FormLoaded();
    void FormCreate() override;
    void UpdateCloseActions() override { UpdateActions(); }
    void showEvent(QShowEvent *e) override;

    void CaseRule();
    void RegularExpressionRule();

private:
    void Build();
    // The dialog's option check boxes in loading order.
    TOptionChecks OptionChecks() const;
};

class TfmFindText : public TfmBaseFindText
{
    Q_OBJECT
public:
    explicit TfmFindText(QWidget *owner = nullptr, TSearchInfo *info = nullptr);

    QString DesignClassName() const override { return QStringLiteral("TfmFindText"); }
    void InitHelpContext() override { HelpContext = 9100; }
    void done(int result) override;

protected:
    void FormLoaded() override;
};
