#pragma once

// The "Keyboard Templates" dialog: adds, renames, deletes, activates and
// edits the key templates of the settings tree, which the SQL editor
// expands, and sets the case they are expanded in. Every change goes to the
// settings at once; anything but OK puts back the templates and the case
// the dialog started with. The editor's highlighter gets the templates when
// the dialog closes.

#include "app/DialogF.h"

#include <memory>

class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TCloseBtnFrame;
class TEditFrame;
class TKeyTemplates;

class TfmKeyTemplate : public TfmDialog
{
    Q_OBJECT
public:
    explicit TfmKeyTemplate(QWidget *owner = nullptr);
    ~TfmKeyTemplate() override;
    QString DesignClassName() const override { return QStringLiteral("TfmKeyTemplate"); }
    void InitHelpContext() override { HelpContext = 7400; }
    void InitForm() override;

    // One row per template of the settings, in their order.
    void FillTemplates();
    // The template of a row (by its position), nullptr for none.
    int RowIndex(QTreeWidgetItem *row) const;
    QTreeWidgetItem *FocusedRow() const;
    // The commands of the buttons and actions.
    void AddTemplate();
    void EditTemplate();
    void DeleteTemplate();
    void InsertMarker(const QString &marker);
    void ResetToDefaults();
    // The enable rules of the actions, the expansion editor and its buttons.
    void UpdateActions();
    // Whether the expansion editor holds the focus.
    bool ExpansionFocused() const;
    // True and the row focused when a row already has `name` (trimmed and
    // in upper case); the message is shown.
    bool IsDuplicate(const QString &name);

    void done(int result) override;

    QTreeWidget *tlTemplates = nullptr;
    QMenu *pmActions = nullptr;
    QGroupBox *rgCases = nullptr;
    QButtonGroup *CaseButtons = nullptr;
    QLabel *paExpansion = nullptr;
    TEditFrame *frmExpansion = nullptr;
    QToolButton *buSymbols = nullptr;
    QMenu *pmExpansion = nullptr;
    QAction *miCursorPosition = nullptr;
    QPushButton *buAuthor = nullptr;
    QPushButton *buTime = nullptr;
    QPushButton *buDate = nullptr;
    QPushButton *buAdd = nullptr;
    QPushButton *buEdit = nullptr;
    QPushButton *buDelete = nullptr;
    TCloseBtnFrame *frmClose = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnDefault = nullptr;
    QAction *aAddTemplate = nullptr;
    QAction *aEditTemplate = nullptr;
    QAction *aDelTemplate = nullptr;
    QAction *aExitFromEdit = nullptr;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void ShowExpansion();
    void ExpansionChanged();
    void FocusRow(QTreeWidgetItem *row);
    QTreeWidgetItem *AddRow(bool active, const QString &name);

    std::unique_ptr<TKeyTemplates> m_backup;
    bool m_loadingExpansion = false;
    bool m_filling = false;
};

// Runs the dialog over the settings tree's key templates (the main window's
// "Keyboard Templates..." command).
void ShowKeyTemplates();
