#pragma once

// The result tree of a comparison: the groups by difference type, one node
// per object kind, compared object and child collection, the branch by
// schema and the node of the database's own properties. The tree is a
// model of our own; object kinds below "All objects" and below schema nodes
// are built when they are first opened. The delegate draws the suffixes,
// the state colours and the bold kind nodes; DrawResultCell is its print
// variant.

#include <QAbstractItemModel>
#include <QHash>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

class TkvlCompareItem;
class TkvlCompareItemsCollection;
class TkvlCompareOptions;
class TkvlDatabaseItem;
class QPainter;

// Columns of the result tree.
enum : int { clmnSource = 0, clmnTarget = 1, clmnChecked = 2, clmnCount = 3 };

// Node kinds of TDbTreeInfo.
enum : quint8 {
    nkObject = 0,
    nkObjectKind = 1,
    nkChildCollection = 2,
    nkGroup = 3,
    nkOther = 4,
    nkSchema = 5,
};

// Load states of TDbTreeInfo.
enum : quint8 { tlsLoaded = 0, tlsPending = 1, tlsLoading = 2 };

// Groups of the difference types.
enum : int { grDifferent = 0, grOnlySource = 1, grOnlyTarget = 2, grIdentical = 3, grAllObjects = 4 };

// The record of a node: what it shows and how far its children are built.
// The data object is a compare item or a compare collection, which outlive
// the tree.
class TDbTreeInfo
{
public:
    TDbTreeInfo(TkvlCompareItem *item, quint8 loadState, const QString &suffix, quint8 nodeKind, int group);
    TDbTreeInfo(TkvlCompareItemsCollection *collection, quint8 loadState, const QString &suffix, quint8 nodeKind,
                int group);

    quint8 LoadState;
    QString Suffix;
    quint8 NodeKind;
    int Group;
    int SuffixPosition = 0;
    QString Schema;

    bool IsObjectNode() const { return NodeKind == nkObject; }
    bool IsObjectKindNode() const { return NodeKind == nkObjectKind; }
    bool IsChildCollectionNode() const { return NodeKind == nkChildCollection; }
    bool IsGroupNode() const { return NodeKind == nkGroup || NodeKind == nkSchema; }
    bool IsOtherNode() const { return NodeKind == nkOther; }
    bool IsSchemaNode() const { return NodeKind == nkSchema; }
    bool IsLoaded() const { return LoadState == tlsLoaded; }
    bool IsLoading() const { return LoadState == tlsLoading; }
    TkvlCompareItem *GetItem() const { return m_item; }
    TkvlCompareItemsCollection *GetCollection() const { return m_collection; }
    // The item of an object node, the collection of an object-kind node,
    // null for every other node.
    const void *GetNodeObject() const;
    void SetSuffix(const QString &value) { Suffix = value; }
    void SetGroup(const QString &suffix, const QString &schema, int group);
    void MarkLoading(bool flag);
    void MarkLoaded(bool flag);

private:
    TkvlCompareItem *m_item = nullptr;
    TkvlCompareItemsCollection *m_collection = nullptr;
};

// The group of a compare state (-1 for none) and the state of a group
// (csNotClassified, any state, for "All objects" and anything else).
int StateToGroupIndex(int state);
int GroupToStateFilter(int group);

// A node of the result tree; it owns its record and its children.
struct TResultNode {
    TResultNode *Parent = nullptr;
    std::vector<std::unique_ptr<TResultNode>> Children;
    int ImageIndex = -1;
    int StateImageIndex = -1;
    QString SourceText;
    QString TargetText;
    bool Checked = true;
    std::unique_ptr<TDbTreeInfo> Info;

    int Row() const;
};

class TResultTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // The state image of a node (an index into the menu images, -1 none).
    static constexpr int StateImageRole = Qt::UserRole + 1;
    // The node's record as a pointer (TDbTreeInfo *), null without one.
    static constexpr int InfoRole = Qt::UserRole + 2;

    explicit TResultTreeModel(QObject *parent = nullptr);
    ~TResultTreeModel() override;

    // ---- the model ----
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The captions of the Source and Target columns (empty: "Source",
    // "Target").
    void SetColumnCaptions(const QString &source, const QString &target);

    TResultNode *NodeOf(const QModelIndex &index) const;
    QModelIndex IndexOf(const TResultNode *node, int column = 0) const;
    // The top-level nodes ("Database objects", "Database Properties").
    const std::vector<std::unique_ptr<TResultNode>> &TopNodes() const { return m_invisible.Children; }

    // ---- building ----
    // Rebuilds the whole tree from the root's collections.
    void BuildResultTree(TkvlDatabaseItem *root, bool showGroupsLevel1, bool showGroupsLevel2, bool showAllNode,
                         bool showIdentical, TkvlCompareOptions *options);
    // Adds the object nodes of one collection under a node with a record.
    void FillCollectionNode(TResultNode *node, TkvlCompareItemsCollection *collection, bool withGroups,
                            bool showIdentical, int groupFilter, bool showAll);
    // Adds the group nodes under a node; counts: identical, different, only
    // in the source, only in the target, all.
    void AddStateGroups(TResultNode *node, const int counts[5], bool withIdentical, bool withAll);
    // Builds the children of a pending node (load state 1).
    void FillPendingNode(TResultNode *node);
    // Clears the tree; the records refer to a root that goes away.
    void ClearTree();
    TkvlDatabaseItem *Root() const { return m_root; }

    // ---- checks ----
    // The node takes the check of the first node, in node order, that
    // shows its object.
    void CopyCheckFromTwin(TResultNode *node) const;
    // The nodes that show an object (item or collection), in node order.
    QList<TResultNode *> NodesOfObject(const void *object) const { return m_nodeObjects.value(object); }
    // Refreshes the index from objects to their nodes.
    void RefreshNodeObjects();

    // One line per node, indented by depth: Source | Target | suffix |
    // check | kind | load state ("-" for nodes without record).
    QString DumpTree() const;

signals:
    // The builder opens a node one level.
    void ExpandRequested(const QModelIndex &index);

private:
    TResultNode *AddNode(TResultNode *parent, int image, const QString &source, int stateImage,
                         const QString &target, std::unique_ptr<TDbTreeInfo> info);
    void DeleteChildren(TResultNode *node);
    void FillStateGroup(TResultNode *top, int state);
    void AddKindNode(TResultNode *parent, TkvlCompareItemsCollection *collection, const QString &suffix,
                     const QString &schema, bool withPlaceholder);
    void AddObjectNode(TResultNode *parent, TkvlCompareItem *item, bool captions, int image);
    bool IsKindEnabled(const TkvlCompareItemsCollection *collection) const;

    TResultNode m_invisible;
    QString m_captions[2];
    QHash<const void *, QList<TResultNode *>> m_nodeObjects;
    // Inside a model reset or a build: no row signals.
    int m_updating = 0;
    TkvlDatabaseItem *m_root = nullptr;
    TkvlCompareOptions *m_options = nullptr;
    bool m_showGroupsLevel2 = false;
    bool m_showIdentical = true;
    bool m_showAll = false;
};

// An object image number (counted within the object images) as an index
// into the menu images.
int ObjectImage(int number);

// How a cell of the result tree is drawn.
struct TResultCellLook {
    QString Text;
    QString Suffix;
    bool DrawSuffix = false;
    QColor TextColor;
    QColor SuffixColor;
    bool Bold = false;
    // False: the tree draws the cell itself.
    bool Custom = false;
};

// The look of a cell by the drawing rules; focused is the focused row,
// printing the print variant (an object node keeps its state colour on
// the focused row).
TResultCellLook ResultCellLook(const QModelIndex &index, bool focused, bool selected, bool printing);

// Draws one cell of the printed tree into rect: background, text inset by
// a third of the font height horizontally and a fifth vertically, suffix.
void DrawResultCell(QPainter *painter, const QRect &rect, const QModelIndex &index, const QFont &font);

// The tree as an HTML table for the quick report: a header row with the
// column captions, then one row per node in node order with its Source and
// Target cells, indented by depth and coloured by the rules of the printed
// tree (`DrawResultCell`); a kind node's cell spans both columns, so that its
// summary runs on. Every text is escaped.
QString ResultTreeHtml(const TResultTreeModel &model);

class TResultTreeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where the state image of a Source cell is drawn.
    static QRect StateImageRect(const QRect &cell);

private:
    // The cell without its state image.
    void PaintCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
};
