#pragma once

// The compare wizard through which a comparison project is made or edited:
// four pages (Connection, Compare Options, Object Summary, Renamed
// Objects). The wizard fills and reads its pages; which page comes next,
// the connecting and the two phases of a comparison belong to the project
// model, which moves the wizard between its pages. It is window kind 1 of
// a project, made by the project's window list and shown modally by the
// project container.

#include "app/ProjectWindows.h"
#include "app/WizardConnectionFrame.h"
#include "gui/BaseF.h"

#include <QSet>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QWizard>
#include <QWizardPage>

class QCheckBox;
class QLabel;
class QSplitter;
class QTreeView;
class TCompareOptionsFrm;
class TCompareProjectModel;
class TfrmTextDiff;
class TkvlCompareItem;
class TkvlCompareItemsCollection;
class TkvlDatabaseItem;
class TkvlRenamedItem;
class TWizardInfoPanel;

// The lists of the Object Summary and Renamed Objects pages: column 0 the
// name in the source, 1 the name in the target, 2 the check box. Top-level
// nodes are the groups of one object kind each.
class TWizardCheckModel : public QStandardItemModel
{
    Q_OBJECT
public:
    enum : int {
        // quintptr: the TkvlCompareItem of a node (column 0).
        ItemRole = Qt::UserRole + 1,
        // quintptr: the TkvlRenamedItem of a node (column 0).
        PairRole,
        // int: the image index of a node; groups are found by it.
        ImageRole,
        // QString: what the item or pair of a node stood for when it was
        // filled in.
        IdentityRole,
    };
    static constexpr int CheckColumn = 2;

    explicit TWizardCheckModel(QObject *parent = nullptr);

    // The group of the image index, made (top level, checked) when none
    // exists.
    QStandardItem *FindOrAddGroup(int image, const QString &caption);
    // A child row under `parent`: the two names, the check state and the
    // image; answers its column-0 item.
    QStandardItem *AddNode(QStandardItem *parent, const QString &sourceName, const QString &targetName,
                           bool checked, int image);
    static Qt::CheckState CheckOf(const QStandardItem *column0);
    QStandardItem *CheckItem(const QStandardItem *column0) const;
    static TkvlCompareItem *ItemOf(const QStandardItem *column0);
    static TkvlRenamedItem *PairOf(const QStandardItem *column0);
    // Every column-0 item, depth first.
    QList<QStandardItem *> AllNodes() const;
    // Clears the rows and keeps the header.
    void ClearNodes();
};

// Draws a node with children in column 0 as its caption followed by one
// blank and "(n)" in blue, n the number of its children.
class TWizardGroupDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // " (n)" of a group node; empty for other cells.
    static QString CountMark(const QModelIndex &index);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// A page: the wizard-info panel with the page's comment above its content.
class TCompareWizardPage : public QWizardPage
{
    Q_OBJECT
public:
    TCompareWizardPage(int index, QWidget *parent = nullptr);
    TWizardInfoPanel *InfoPanel = nullptr;
    QWidget *Content = nullptr;
};

using TCompareWizardBase = TBaseFormOn<TQuenFormOn<QWizard>>;

class TfmCompareWizard : public TCompareWizardBase, public IProjectWizard
{
    Q_OBJECT
public:
    // The pages, the compare options page and the side picture; the
    // project's state is shown by InitWizard.
    TfmCompareWizard(QWidget *owner, TCompareProjectModel *project);
    ~TfmCompareWizard() override;
    QString DesignClassName() const override { return QStringLiteral("TfmCompareWizard"); }

    // Run by the project's window list right after creation: caption, page
    // 0, the two connection frames, the compare options, the linked
    // definition views and the base window's start-up.
    void InitWizard();
    // "Compare Project Wizard" and the project's caption part.
    void UpdateCaption();
    void Localized() override { UpdateCaption(); }
    void InitHelpContext() override;

    // The comment and help context of each page.
    static QString PageComment(int page);
    static int PageHelpContext(int page);

    // ---- IProjectWizard ----
    int GetActivePage() const override;
    void SetActivePage(int page) override;
    void SetWizardHelpContext(int context) override { HelpContext = context; }
    void FillSummaryPage() override;
    void StoreSummaryChoices() override;
    void FillRenamedPage() override { FillRenamedObjects(); }
    void StoreRenamedChoices() override;
    void LoadTunnelSettings(TMetaDatabase *source, TMetaDatabase *target) override;
    void CloseAfterComparison() override;

    void FillObjectSummary(TkvlDatabaseItem *root);
    void FillRenamedObjects();
    bool IsBothOnSameServer() const;
    // Whether the Object Summary lists were filled in this run.
    bool IsSummaryFilled() const { return m_summaryFilled; }

    // The Connection page's reactions to the frames.
    void OnConnectionChanged(QObject *sender);
    void ApplySameServer(bool copyFromSource);

    // The enabled states and texts of the buttons, from the project.
    void UpdateActions();
    // The height the window needs, which becomes its minimum height when
    // it is shown.
    int ComputeMinimumHeight() const;

    // The buttons.
    QAbstractButton *BackButton() const { return button(QWizard::CustomButton2); }
    QAbstractButton *NextButton() const { return button(QWizard::CustomButton3); }
    QAbstractButton *SaveProjectButton() const { return button(QWizard::CustomButton1); }
    QAbstractButton *HelpButton() const { return button(QWizard::HelpButton); }

    TCompareProjectModel *Project() const { return m_project; }

    // Set by the project just before it closes the wizard after a
    // successful comparison: the closing asks nothing.
    bool ClosingAfterCompare = false;

    TCompareWizardPage *tsConnection = nullptr;
    TCompareWizardPage *tsCompareOptions = nullptr;
    TCompareWizardPage *tsObjectSummary = nullptr;
    TCompareWizardPage *tsRenamedObjects = nullptr;
    QWidget *paConnectionSource = nullptr;
    QWidget *paConnectionTarget = nullptr;
    QWidget *paBothConnect = nullptr;
    QCheckBox *cbBothDbsSameServer = nullptr;
    IWizardConnectionFrame *SourceConnection = nullptr;
    IWizardConnectionFrame *TargetConnection = nullptr;
    TCompareOptionsFrm *CompareOptionsFrm = nullptr;
    QTreeView *tlIdent = nullptr;
    QTreeView *tlOnlyTarget = nullptr;
    QTreeView *tlOnlySource = nullptr;
    QTreeView *tlRenamed = nullptr;
    TWizardCheckModel *IdentModel = nullptr;
    TWizardCheckModel *OnlyTargetModel = nullptr;
    TWizardCheckModel *OnlySourceModel = nullptr;
    TWizardCheckModel *RenamedModel = nullptr;
    QSplitter *spRenamed = nullptr;
    QSplitter *spDefinitions = nullptr;
    TfrmTextDiff *frmSourceTextDiff = nullptr;
    TfrmTextDiff *frmTargetTextDiff = nullptr;
    QWidget *paWizardPic = nullptr;

public slots:
    // The project asks its windows to show its state again.
    void RefreshView();

protected:
    // Next and Compare: the summary choices (Object Summary page), the
    // required fields, then the project's next step. The wizard moves only
    // where the project moved it, so the answer is false unless the
    // project itself is moving the wizard.
    bool validateCurrentPage() override;
    int nextId() const override;
    // Closing asks the project (unless a comparison has just ended).
    void done(int result) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildPages();
    void BuildConnectionPage();
    void BuildSummaryPage();
    void BuildRenamedPage();
    void BuildSidePicture();
    QTreeView *MakeCheckTree(TWizardCheckModel *model, QWidget *parent);
    void CreateConnectionFrames();
    void GoNext();
    void GoBack();
    void SaveProjectClicked();
    void PageChanged(int page);
    void CheckChanged(TWizardCheckModel *model, QStandardItem *item);
    // The boxes of the summary lists into their items' excluded flags.
    void ApplySummaryFlags();
    void RenamedFocusChanged(const QModelIndex &current);
    void DivideDefinitions();
    bool IsSummaryModel(const TWizardCheckModel *model) const;
    // The items of the project's root collections now, and its pairs:
    // nodes are used only while what they refer to still exists.
    QSet<const TkvlCompareItem *> CurrentItems() const;
    QSet<const TkvlRenamedItem *> CurrentPairs() const;

    TCompareProjectModel *m_project = nullptr;
    bool m_checkBusy = false;
    bool m_summaryFilled = false;
    bool m_navigating = false;
    int m_navigationTarget = -1;
};

// Registers the wizard as window kind 1 of every project.
void RegisterCompareWizardClass();
