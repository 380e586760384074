#pragma once

// The compare options page: which object kinds a comparison covers, which
// scripts are made per kind, which properties of a kind are compared and
// which objects of a kind are filtered out by name. It edits a compare
// options object in place (every edit changes the options at once) and
// reports each edit through OnChange. Across its top it hosts the
// additional options frame of the server kind, made by the window-class
// factory.
//
// The page keeps pointers to the options' per-kind collections: after the
// options' kinds were replaced (Assign, a load that rebuilds them), bind
// the options again with SetCompareOptions.

#include "compare/DbKelvaneTypes.h"
#include "gui/LocFm.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QTreeView;
class TBaseAddOptionsFrame;
class TkvlCompareOptions;
class TkvlCompareOptionsCollection;

// The kind tree of the page: column 0 the kind's caption and image, column
// 1 ("Compare") its check box. A kind shows checked only when it and every
// kind it depends on are enabled.
class TCompareKindModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum : int {
        // bool: the kind has a filter text or excluded names.
        KindFilteredRole = Qt::UserRole + 1,
        // int: the kind's TkvlObjectType.
        KindTypeRole,
    };

    explicit TCompareKindModel(QObject *parent = nullptr);
    ~TCompareKindModel() override;

    // Replaces the tree: kinds are added in order, each under the node of
    // `parent` (nullptr: a root). Captions and images are taken at once.
    void BeginBuild();
    void AddKind(TkvlCompareOptionsCollection *kind, TkvlCompareOptionsCollection *parent);
    void EndBuild();
    void Clear();

    TkvlCompareOptionsCollection *KindAt(const QModelIndex &index) const;
    QModelIndex IndexOfKind(TkvlObjectType type, int column = 0) const;
    // Whether the kind has a node.
    bool Lists(TkvlObjectType type) const { return m_byType.contains(int(type)); }
    // The kind and every kind below it in the tree, in tree order.
    QVector<TkvlCompareOptionsCollection *> Subtree(const QModelIndex &index) const;
    QVector<TkvlCompareOptionsCollection *> AllKinds() const;

    // Shows the check boxes and the filter marks anew from the options.
    void RefreshChecks();
    void RefreshKind(TkvlCompareOptionsCollection *kind);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A change of the check column raises KindCheckEdited; the page does
    // the edit.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void KindCheckEdited(const QModelIndex &index, bool checked);

private:
    struct TNode {
        TkvlCompareOptionsCollection *Kind = nullptr;
        TNode *Parent = nullptr;
        int Row = 0;
        QString Caption;
        int Image = -1;
        std::vector<std::unique_ptr<TNode>> Children;
    };
    TNode *NodeAt(const QModelIndex &index) const;
    QModelIndex IndexOfNode(const TNode *node, int column) const;
    void CollectSubtree(const TNode *node, QVector<TkvlCompareOptionsCollection *> &kinds) const;

    std::vector<std::unique_ptr<TNode>> m_roots;
    QHash<int, TNode *> m_byType;
    // The tree being built; it replaces the shown one in EndBuild.
    std::vector<std::unique_ptr<TNode>> m_building;
    QHash<int, TNode *> m_buildingByType;
};

// Draws the caption of a filtered kind followed by the blue "(Filtered)"
// mark; other cells are drawn as usual.
class TKindTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // " (Filtered)", localized.
    static QString FilteredMark();
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class TCompareOptionsFrm : public TLocalizedFrame
{
    Q_OBJECT
public:
    // Makes the additional options frame through the window-class factory;
    // EWindowsClassesError passes on when none is installed or registered.
    explicit TCompareOptionsFrm(QWidget *owner = nullptr);
    ~TCompareOptionsFrm() override;
    QString DesignClassName() const override { return QStringLiteral("TCompareOptionsFrm"); }

    QWidget *paAddOptions = nullptr;
    // The server kind's additional options frame (owned through
    // paAddOptions); nullptr when the factory made another kind of widget.
    TBaseAddOptionsFrame *AddOptionsFrame = nullptr;
    QTreeView *tlDbObjects = nullptr;
    TCompareKindModel *KindModel = nullptr;
    QLabel *laCompareItem = nullptr;
    QTabWidget *pcOpts = nullptr;
    QWidget *tsCompareOpts = nullptr;
    QWidget *tsFilterOpts = nullptr;
    QGroupBox *gbScripts = nullptr;
    QListWidget *clbScripts = nullptr;
    QGroupBox *gbProperties = nullptr;
    QListWidget *clbProperties = nullptr;
    QGroupBox *gbFilter = nullptr;
    QLineEdit *teFilter = nullptr;
    QCheckBox *chRegExp = nullptr;
    QCheckBox *chCaseSense = nullptr;
    QLabel *laAlwaysExclude = nullptr;
    QPlainTextEdit *mAlwaysExclude = nullptr;

    QMenu *pmDbObjects = nullptr;
    QAction *actSelectAllKinds = nullptr;
    QAction *actUnselectAllKinds = nullptr;
    QAction *actClearFilter = nullptr;
    QMenu *pmProperties = nullptr;
    QAction *actSelectAllProperties = nullptr;
    QAction *actUnselectAllProperties = nullptr;
    QAction *actInvertProperties = nullptr;

    // Binds the options the page edits (not owned; nullptr unbinds): the
    // additional options frame loads them, the kind tree is built and the
    // first kind shown.
    void SetCompareOptions(TkvlCompareOptions *options);
    TkvlCompareOptions *CompareOptions() const { return m_options; }

    // Builds the kind tree anew. In schema-to-schema mode only the schema
    // kind and the kinds below it are listed; the schema kind is enabled
    // and, when the additional options frame asks for it, every kind not
    // listed is disabled in the options.
    void RebuildKindTree();
    // Fills the option controls from the focused kind.
    void ShowKindOptions();
    // Fits the lists to their panels and shows the "Compare Options" tab.
    void FitControls();

    // The kind whose options the controls show; nullptr for none.
    TkvlCompareOptionsCollection *ShownKind() const { return m_shownKind; }
    // Focuses the kind's node; false when it is not listed.
    bool FocusKind(TkvlObjectType type);

    // The property option behind an item of clbProperties.
    static constexpr int PropertyIdRole = Qt::UserRole + 1;

signals:
    // After every edit; false when only the script flags changed.
    void OnChange(QObject *sender, bool compareSettingsChanged);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildControls();
    void BuildActions();
    void BuildKindNodes();
    void CurrentKindChanged(const QModelIndex &current);
    void KindCheckEdited(const QModelIndex &index, bool checked);
    void SetAllKinds(bool enabled);
    void ScriptItemChanged(QListWidgetItem *item);
    void StoreProperties();
    void ApplyToProperties(int action);
    void FilterEdited();
    void CommitFilterText();
    void CaseSenseToggled(bool checked);
    void RegExpToggled(bool checked);
    void ExclusionsEdited();
    void ClearFilter();
    void UpdateFilterTabCaption();
    void UpdatePropertyColumns();

    TkvlCompareOptions *m_options = nullptr;
    TkvlCompareOptionsCollection *m_shownKind = nullptr;
};
