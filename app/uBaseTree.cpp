/*
 * Holds a database comparison result as an item model and draws its rows on screen, in print and
 * as HTML. BuildResultTree lays out groups, schemas and kinds inside one model reset; kinds left
 * with a placeholder child are filled later by FillPendingNode. Filling goes through
 * FillCollectionNode, which filters items and calls AddObjectNode, and the two recurse into child
 * collections. An index from compared objects to nodes lets a new node take over the check mark of
 * an earlier one. ResultCellLook decides text and colours for the delegate, the print routine and
 * the report alike.
 */
#include "app/uBaseTree.h"

#include "app/KVL_GUI_CommonFunx.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "compare/DifferenceImages.h"
#include "gui/GuiColors.h"
#include "gui/GuiHooks.h"
#include "gui/ImagesDm.h"
#include "gui/OptClasses.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

// ---- the record ---------------------------------------------------------------

TDbTreeInfo::TDbTreeInfo(TkvlCompareItem *item, quint8 loadState, const QString &suffix, quint8 nodeKind,
                         int group)
    : LoadState(loadState), Suffix(suffix), NodeKind(nodeKind), Group(group), m_item(item)
{
}

// The two constructors differ in which pointer they set. NodeKind has to agree with it, because
// GetNodeObject picks the pointer by kind alone.
TDbTreeInfo::TDbTreeInfo(TkvlCompareItemsCollection *collection, quint8 loadState, const QString &suffix,
                         quint8 nodeKind, int group)
    : LoadState(loadState), Suffix(suffix), NodeKind(nodeKind), Group(group), m_collection(collection)
{
}

// Gives the key under which RefreshNodeObjects files the node: the item for an object node, the
// collection for a kind node. Null keeps other nodes out of the index.
const void *TDbTreeInfo::GetNodeObject() const
{
    if (NodeKind == nkObject)
        return m_item;
    if (NodeKind == nkObjectKind)
        return m_collection;
    return nullptr;
}

void TDbTreeInfo::SetGroup(const QString &suffix, const QString &schema, int group)
{
    Suffix = suffix;
    Schema = schema;
    Group = group;
}

// MarkLoading and MarkLoaded act on true alone; passing false leaves the state as it is and does
// not take it back.
void TDbTreeInfo::MarkLoading(bool flag)
{
    if (flag)
        LoadState = tlsLoading;
}

void TDbTreeInfo::MarkLoaded(bool flag)
{
    if (flag)
        LoadState = tlsLoaded;
}

// The result doubles as a child position: FillStateGroup and FillCollectionNode use it to find a
// group among the nodes AddStateGroups made. An unclassified item falls in with the identical
// ones, and an unknown state gives -1, which the callers treat as no group.
int StateToGroupIndex(int state)
{
    switch (state) {
    case csDifferent:
        return grDifferent;
    case csSourceOnly:
        return grOnlySource;
    case csTargetOnly:
        return grOnlyTarget;
    case csIdentical:
    case csNotClassified:
        return grIdentical;
    default:
        return -1;
    }
}

// Not a full inverse of StateToGroupIndex: csNotClassified maps to grIdentical, which comes back
// as csIdentical. A group without a state of its own, such as grAllObjects, gives csNotClassified.
int GroupToStateFilter(int group)
{
    switch (group) {
    case grDifferent:
        return csDifferent;
    case grOnlySource:
        return csSourceOnly;
    case grOnlyTarget:
        return csTargetOnly;
    case grIdentical:
        return csIdentical;
    default:
        return csNotClassified;
    }
}

// Searches the parent's children, so the cost grows with the number of siblings. A node without a
// parent is row 0; -1 means the parent does not list this node.
int TResultNode::Row() const
{
    if (!Parent)
        return 0;
    for (size_t i = 0; i < Parent->Children.size(); ++i) {
        if (Parent->Children[i].get() == this)
            return int(i);
    }
    return -1;
}

// A negative number means no image and gives -1. A negative offset counts as 0: number 63 gives
// 163 with an offset of 100 and stays 63 with an offset of -1.
int ObjectImage(int number)
{
    if (number < 0)
        return -1;
    return number + std::max(ObjectImagesOffset, 0);
}

namespace
{

QString CountSuffix(int count)
{
    return LocalizedFormat(QStringLiteral("sCountSuffix"), QStringLiteral("(%d)"), {count});
}

int DiffImage(int action)
{
    return DifferenceImageTable[size_t(action)];
}

} // namespace

// ---- the model ------------------------------------------------------------------

TResultTreeModel::TResultTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

TResultTreeModel::~TResultTreeModel() = default;

// An invalid index stands for the hidden root, so top-level rows can be handled like other
// children. The const_cast lets one accessor serve both reading and changing callers.
TResultNode *TResultTreeModel::NodeOf(const QModelIndex &index) const
{
    if (!index.isValid())
        return const_cast<TResultNode *>(&m_invisible);
    return static_cast<TResultNode *>(index.internalPointer());
}

// The hidden root maps to an invalid index, as Qt expects for the parent of top-level rows. The
// index carries the plain node pointer, so it must not be used after its node is deleted.
QModelIndex TResultTreeModel::IndexOf(const TResultNode *node, int column) const
{
    if (!node || node == &m_invisible)
        return {};
    return createIndex(node->Row(), column, const_cast<TResultNode *>(node));
}

QModelIndex TResultTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const TResultNode *node = NodeOf(parent);
    if (row < 0 || column < 0 || column >= clmnCount || size_t(row) >= node->Children.size())
        return {};
    return createIndex(row, column, node->Children[size_t(row)].get());
}

QModelIndex TResultTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return IndexOf(NodeOf(child)->Parent);
}

int TResultTreeModel::rowCount(const QModelIndex &parent) const
{
    // By Qt convention children hang under column 0 alone, so the other columns report none.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(NodeOf(parent)->Children.size());
}

int TResultTreeModel::columnCount(const QModelIndex &) const
{
    return clmnCount;
}

QVariant TResultTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const TResultNode *node = NodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == clmnSource)
            return node->SourceText;
        if (index.column() == clmnTarget)
            return node->TargetText;
        return {};
    case Qt::CheckStateRole:
        if (index.column() == clmnChecked)
            return node->Checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::DecorationRole:
        // The image number can be -1 or lie past the end of the list, so both bounds are checked
        // before the icon is taken.
        if (index.column() == clmnSource && dmImages() && node->ImageIndex >= 0 &&
            node->ImageIndex < dmImages()->MenuImages.size())
            return dmImages()->MenuImages.at(node->ImageIndex);
        return {};
    case StateImageRole:
        return node->StateImageIndex;
    case InfoRole:
        // The record goes out as a void pointer and ResultCellLook casts it back. The node keeps
        // ownership, and the pointer is null for rows without a record, such as the top node.
        return QVariant::fromValue(static_cast<void *>(node->Info.get()));
    default:
        return {};
    }
}

bool TResultTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != clmnChecked)
        return false;
    TResultNode *node = NodeOf(index);
    // Only a full check counts: Qt::PartiallyChecked would be stored as unchecked.
    node->Checked = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TResultTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == clmnChecked)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant TResultTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Captions given to SetColumnCaptions win over the localized defaults. The array is indexed by
    // column here and by 0 and 1 there, so clmnSource and clmnTarget must keep those values.
    if ((section == clmnSource || section == clmnTarget) && !m_captions[section].isEmpty())
        return m_captions[section];
    if (section == clmnSource)
        return LocalizedString(QStringLiteral("sSource"), QStringLiteral("Source"));
    if (section == clmnTarget)
        return LocalizedString(QStringLiteral("sTarget"), QStringLiteral("Target"));
    return {};
}

void TResultTreeModel::SetColumnCaptions(const QString &source, const QString &target)
{
    m_captions[0] = source;
    m_captions[1] = target;
    emit headerDataChanged(Qt::Horizontal, clmnSource, clmnTarget);
}

// Appends a node under parent, checked by default, and returns a pointer that the parent's child
// list owns. Row signals are sent only while m_updating is 0, since BuildResultTree wraps its
// additions in a model reset, where separate row notices do not belong.
TResultNode *TResultTreeModel::AddNode(TResultNode *parent, int image, const QString &source, int stateImage,
                                       const QString &target, std::unique_ptr<TDbTreeInfo> info)
{
    auto node = std::make_unique<TResultNode>();
    node->Parent = parent;
    node->ImageIndex = image;
    node->StateImageIndex = stateImage;
    node->SourceText = source;
    node->TargetText = target;
    node->Checked = true;
    node->Info = std::move(info);
    TResultNode *result = node.get();
    const int row = int(parent->Children.size());
    if (m_updating == 0)
        beginInsertRows(IndexOf(parent), row, row);
    parent->Children.push_back(std::move(node));
    if (m_updating == 0)
        endInsertRows();
    return result;
}

void TResultTreeModel::DeleteChildren(TResultNode *node)
{
    // With no children the call below would announce rows 0 to -1, which is not a valid range for
    // beginRemoveRows.
    if (node->Children.empty())
        return;
    if (m_updating == 0)
        beginRemoveRows(IndexOf(node), 0, int(node->Children.size()) - 1);
    node->Children.clear();
    if (m_updating == 0)
        endRemoveRows();
    // No entry of the index may point at a deleted node.
    RefreshNodeObjects();
}

// Lets go of the compared database and the options without deleting them. The index is emptied
// together with the nodes because it holds plain pointers to them.
void TResultTreeModel::ClearTree()
{
    beginResetModel();
    m_invisible.Children.clear();
    m_nodeObjects.clear();
    m_root = nullptr;
    m_options = nullptr;
    endResetModel();
}

// Walks the tree with an explicit stack instead of recursion. Children are pushed in reverse so
// that they pop in display order; the first entry of each list is therefore the topmost node for
// that object, the one CopyCheckFromTwin reads.
void TResultTreeModel::RefreshNodeObjects()
{
    m_nodeObjects.clear();
    std::vector<TResultNode *> stack;
    for (auto it = m_invisible.Children.rbegin(); it != m_invisible.Children.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        TResultNode *node = stack.back();
        stack.pop_back();
        if (node->Info) {
            if (const void *object = node->Info->GetNodeObject())
                m_nodeObjects[object].append(node);
        }
        for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it)
            stack.push_back(it->get());
    }
}

// A new node starts out checked; this replaces the mark with that of the first indexed node for
// the same object. AddNode does not touch the index, so the lookup sees the nodes present at the
// last refresh. Without a twin the mark stays as it is.
void TResultTreeModel::CopyCheckFromTwin(TResultNode *node) const
{
    if (!node->Info)
        return;
    const void *object = node->Info->GetNodeObject();
    if (!object)
        return;
    const auto it = m_nodeObjects.constFind(object);
    if (it == m_nodeObjects.constEnd() || it->isEmpty())
        return;
    node->Checked = it->first()->Checked;
}

// Project options, when given, decide over the collection's own flag: a type without an entry
// there counts as disabled.
bool TResultTreeModel::IsKindEnabled(const TkvlCompareItemsCollection *collection) const
{
    if (!m_options)
        return collection->IsTypeEnabled();
    TkvlCompareOptionsCollection *typeOptions = m_options->GetOptionsByType(collection->ObjectType);
    return typeOptions && typeOptions->IsEnabled();
}

// The counts come in the order identical, different, source only, target only, total, which is not
// the order of the groups. The nodes are added as different, source only, target only, then
// identical and all objects if wanted. Lookups by StateToGroupIndex and the callers' use of
// Children.back() depend on that order.
void TResultTreeModel::AddStateGroups(TResultNode *node, const int counts[5], bool withIdentical, bool withAll)
{
    struct TGroup {
        const char *key;
        const char *text;
        int count;
        int image;
        int group;
    };
    std::vector<TGroup> groups = {
        {"sDifferent", "Different", counts[1], DiffImage(saAlter), grDifferent},
        {"sOnlySource", "Only source", counts[2], DiffImage(saCreate), grOnlySource},
        {"sOnlyTarget", "Only target", counts[3], DiffImage(saDrop), grOnlyTarget},
    };
    if (withIdentical)
        groups.push_back({"sIdentical", "Identical", counts[0], DiffImage(saNone), grIdentical});
    if (withAll)
        groups.push_back({"sAllObjects", "All objects", counts[4], ObjectImage(0), grAllObjects});
    for (const TGroup &g : groups) {
        // The cast picks the item constructor; a bare nullptr would fit both constructors and not
        // compile.
        auto info = std::make_unique<TDbTreeInfo>(static_cast<TkvlCompareItem *>(nullptr), tlsLoaded, QString(),
                                                  nkGroup, -1);
        info->SetGroup(CountSuffix(g.count), QString(), g.group);
        AddNode(node, g.image,
                LocalizedString(QString::fromLatin1(g.key), QString::fromLatin1(g.text)), -1, QString(),
                std::move(info));
    }
}

// A null suffix keeps the collection's summary text, a given one replaces it. The schema is stored
// in the record, where FillCollectionNode later reads it as its filter.
void TResultTreeModel::AddKindNode(TResultNode *parent, TkvlCompareItemsCollection *collection,
                                   const QString &suffix, const QString &schema, bool withPlaceholder)
{
    auto info = std::make_unique<TDbTreeInfo>(collection, tlsPending, collection->GetSummaryText(), nkObjectKind, -1);
    info->Schema = schema;
    if (!suffix.isNull())
        info->Suffix = suffix;
    TDbTreeInfo *record = info.get();
    TResultNode *node =
        AddNode(parent, ObjectImage(collection->GetImageKind()), collection->GetCaption(), -1, QString(),
                std::move(info));
    // The placeholder child makes the node expandable before its objects are added. An empty or
    // disabled kind has nothing to fetch, so it is marked loaded at once and FillPendingNode will
    // skip it.
    if (withPlaceholder && collection->Count() > 0 && IsKindEnabled(collection))
        AddNode(node, -1, LocalizedString(QStringLiteral("sFetching"), QStringLiteral("Fetching...")), -1,
                QString(), nullptr);
    else
        record->MarkLoaded(true);
}

// Replaces the whole tree inside one model reset. Without level 1 groups the enabled kinds sit
// directly under the top node and are filled at once. With them the state groups are filled at
// once, while kinds under the first-level All objects node stay pending. Kinds under a schema stay
// pending either way.
void TResultTreeModel::BuildResultTree(TkvlDatabaseItem *root, bool showGroupsLevel1, bool showGroupsLevel2,
                                       bool showAllNode, bool showIdentical, TkvlCompareOptions *options)
{
    beginResetModel();
    ++m_updating;
    m_invisible.Children.clear();
    m_nodeObjects.clear();
    // These members are set before the first node is added, because IsKindEnabled, FillStateGroup
    // and later FillPendingNode read them.
    m_root = root;
    m_options = options;
    m_showGroupsLevel2 = showGroupsLevel2;
    m_showIdentical = showIdentical;
    m_showAll = showAllNode;
    TResultNode *top = nullptr;
    try {
        top = AddNode(&m_invisible, ObjectImage(0),
                      LocalizedString(QStringLiteral("sDbObjects"), QStringLiteral("Database objects")), -1,
                      QString(), nullptr);
        TResultNode *kindParent = top;
        if (root && showGroupsLevel1) {
            const int counts[5] = {root->GetIdenticalCount(), root->GetDifferentCount(), root->GetSourceOnlyCount(),
                                   root->GetTargetOnlyCount(), root->GetObjectCount()};
            AddStateGroups(top, counts, showIdentical, showAllNode);
            // AddStateGroups adds All objects last, so it is the last child here, and the full
            // list of kinds goes under it.
            if (showAllNode)
                kindParent = top->Children.back().get();
        }
        const int collections = root && root->Collections ? root->Collections->GetCount() : 0;
        // With state groups but no All objects group there is no place for an unfiltered list of
        // kinds, so none is made.
        if (showAllNode || !showGroupsLevel1) {
            for (int i = 0; i < collections; ++i)
                AddKindNode(kindParent, root->Collections->GetItems(i), QString(), QString(), true);
        }
        if (root && showGroupsLevel1) {
            for (int state : {csDifferent, csSourceOnly, csTargetOnly})
                FillStateGroup(top, state);
            // Without an identical group, its position under the top node could belong to another
            // node such as All objects, so the state must be left out.
            if (showIdentical)
                FillStateGroup(top, csIdentical);
        }
        if (root && !root->SchemaNames.isEmpty()) {
            auto info = std::make_unique<TDbTreeInfo>(static_cast<TkvlCompareItem *>(nullptr), tlsLoaded,
                                                      CountSuffix(int(root->SchemaNames.size())), nkOther, -1);
            TResultNode *schemas = AddNode(
                top, ObjectImage(77),
                QLatin1Char('(') + LocalizedString(QStringLiteral("sSchemas"), QStringLiteral("Schemas")) +
                    QLatin1Char(')'),
                -1, QString(), std::move(info));
            for (const QString &schema : root->SchemaNames) {
                auto schemaInfo = std::make_unique<TDbTreeInfo>(static_cast<TkvlCompareItem *>(nullptr), tlsLoaded,
                                                                QString(), nkSchema, -1);
                schemaInfo->Schema = schema;
                schemaInfo->Suffix =
                    CountSuffix(root->CountItemsByState(schema, csNotClassified, showIdentical));
                TResultNode *schemaNode = AddNode(schemas, ObjectImage(63), schema, -1, QString(), std::move(schemaInfo));
                for (int i = 0; i < collections; ++i) {
                    TkvlCompareItemsCollection *collection = root->Collections->GetItems(i);
                    const int count = collection->CountItems(schema, csNotClassified, showIdentical);
                    // A kind with no matching objects in this schema gets no node.
                    if (count > 0)
                        AddKindNode(schemaNode, collection, CountSuffix(count), schema, true);
                }
            }
        }
        if (!showGroupsLevel1) {
            // Works by position: without level 1 groups the kinds were the first children of the
            // top node, so child i belongs to collection i. The schemas node was appended behind
            // them and is not reached.
            for (int i = 0; i < collections && size_t(i) < kindParent->Children.size(); ++i) {
                TkvlCompareItemsCollection *collection = root->Collections->GetItems(i);
                TResultNode *node = kindParent->Children[size_t(i)].get();
                if (!IsKindEnabled(collection) || !node->Info || node->Info->IsLoaded())
                    continue;
                // Drops the placeholder before the real objects go in.
                DeleteChildren(node);
                FillCollectionNode(node, collection, showGroupsLevel2, showIdentical, -1, showAllNode);
                node->Info->MarkLoaded(true);
            }
        }
        if (root && options) {
            if (TkvlCompareOptionsCollection *dbOptions = options->GetOptionsByType(otDatabase);
                dbOptions && dbOptions->IsEnabled()) {
                // A second top-level node beside the object tree; its record points at the
                // database itself as the item. It appears only when the options hold an enabled
                // entry for the database type.
                AddNode(&m_invisible, ObjectImage(0),
                        LocalizedString(QStringLiteral("sDatabaseProperties"), QStringLiteral("Database Properties")),
                        -1, QString(), std::make_unique<TDbTreeInfo>(root, tlsPending, QString(), nkObject, -1));
            }
        }
    } catch (...) {
        // The reset has to be closed on failure too, or views would stay in the middle of it. The
        // nodes built so far remain, so the index is rebuilt to match them before the error goes
        // on.
        --m_updating;
        endResetModel();
        RefreshNodeObjects();
        throw;
    }
    --m_updating;
    endResetModel();
    RefreshNodeObjects();
    // Sent after the reset because a tree view forgets its expanded rows when the model is reset.
    if (top)
        emit ExpandRequested(IndexOf(top));
}

// Fills one first-level state group, found by its position under top. It needs m_root, which
// BuildResultTree checks before calling. Kinds are first added with placeholders; then the All
// objects node and each pending kind are filled with the objects of this state. A state that no
// object has leaves its group empty.
void TResultTreeModel::FillStateGroup(TResultNode *top, int state)
{
    if (m_root->GetCountByState(state) == 0)
        return;
    const int groupIndex = StateToGroupIndex(state);
    if (groupIndex < 0 || size_t(groupIndex) >= top->Children.size())
        return;
    TResultNode *groupNode = top->Children[size_t(groupIndex)].get();
    TResultNode *allNode = nullptr;
    if (m_showAll) {
        auto info = std::make_unique<TDbTreeInfo>(static_cast<TkvlCompareItem *>(nullptr), tlsPending,
                                                  CountSuffix(m_root->GetCountByState(state)), nkGroup, grAllObjects);
        allNode = AddNode(groupNode, ObjectImage(0),
                          LocalizedString(QStringLiteral("sAllObjects"), QStringLiteral("All objects")), -1,
                          QString(), std::move(info));
        AddNode(allNode, -1, LocalizedString(QStringLiteral("sFetching"), QStringLiteral("Fetching...")), -1,
                QString(),
                std::make_unique<TDbTreeInfo>(static_cast<TkvlCompareItem *>(nullptr), tlsLoading, QString(), nkOther,
                                              -1));
    }
    const int collections = m_root->Collections ? m_root->Collections->GetCount() : 0;
    for (int i = 0; i < collections; ++i) {
        TkvlCompareItemsCollection *collection = m_root->Collections->GetItems(i);
        if (collection->GetStateCount(state) == 0)
            continue;
        auto info = std::make_unique<TDbTreeInfo>(collection, tlsPending, collection->GetSummaryText(), nkObjectKind, -1);
        // Replaces the summary text with the number of objects in this state, so 3 objects show as
        // (3) in the default wording.
        info->Suffix = CountSuffix(collection->CountItems(QString(), state, m_showIdentical));
        TDbTreeInfo *record = info.get();
        TResultNode *node = AddNode(groupNode, ObjectImage(collection->GetImageKind()), collection->GetCaption(), -1,
                                    QString(), std::move(info));
        if (collection->Count() > 0)
            AddNode(node, -1, LocalizedString(QStringLiteral("sFetching"), QStringLiteral("Fetching...")), -1,
                    QString(), nullptr);
        else
            record->MarkLoaded(true);
    }
    if (allNode) {
        DeleteChildren(allNode);
        // Puts the objects of the collections in one flat list under All objects; groupIndex keeps
        // only those of this state.
        for (int i = 0; i < collections; ++i)
            FillCollectionNode(allNode, m_root->Collections->GetItems(i), false, m_showIdentical, groupIndex, m_showAll);
        allNode->Info->MarkLoaded(true);
    }
    // Filling changes the children of each kind node, not groupNode's own list, so the loop stays
    // valid. All objects is already filled and is passed over.
    for (auto &child : groupNode->Children) {
        TResultNode *node = child.get();
        if (node == allNode || !node->Info || node->Info->IsLoaded() || !node->Info->GetCollection())
            continue;
        DeleteChildren(node);
        FillCollectionNode(node, node->Info->GetCollection(), false, m_showIdentical, groupIndex, m_showAll);
        node->Info->MarkLoaded(true);
    }
}

// Adds one compared object with its names on both sides, then its child collections and their
// objects. FillCollectionNode calls back here, so the recursion goes as deep as the items nest and
// stops at an item without Collections.
void TResultTreeModel::AddObjectNode(TResultNode *parent, TkvlCompareItem *item, bool captions, int image)
{
    auto info = std::make_unique<TDbTreeInfo>(item, tlsLoaded, item->GetStateText(), nkObject, -1);
    TResultNode *node = AddNode(parent, image, item->GetSideObjectName(0, captions), GetDiffImageIndex(item, 0),
                                item->GetSideObjectName(1, captions), std::move(info));
    CopyCheckFromTwin(node);
    if (!item->Collections)
        return;
    for (int i = 0; i < item->Collections->GetCount(); ++i) {
        TkvlCompareItemsCollection *child = item->Collections->GetItems(i);
        TResultNode *childNode =
            AddNode(node, ObjectImage(child->GetImageKind()), child->GetCaption(), -1, QString(),
                    std::make_unique<TDbTreeInfo>(child, tlsLoaded, child->GetSummaryText(), nkChildCollection, -1));
        CopyCheckFromTwin(childNode);
        // Child objects are shown whatever group they fall in, so the filter is -1; identical ones
        // are still hidden when m_showIdentical is off.
        FillCollectionNode(childNode, child, false, m_showIdentical, -1, m_showAll);
    }
}

// Adds the collection's objects under node if they pass the schema, exclusion, identical and group
// tests. A node without a record gets nothing, since the schema filter comes from the record.
// groupFilter is a group index, not a compare state, and -1 turns it off.
void TResultTreeModel::FillCollectionNode(TResultNode *node, TkvlCompareItemsCollection *collection,
                                          bool withGroups, bool showIdentical, int groupFilter, bool showAll)
{
    if (!node->Info || !collection)
        return;
    const QString schemaFilter = node->Info->Schema;
    // Remembers where the groups will start: if node already has 2 children, the group with index
    // 1 is at position 3.
    const size_t firstGroup = node->Children.size();
    if (withGroups) {
        int counts[5];
        collection->CountStates(schemaFilter, counts[0], counts[1], counts[2], counts[3], counts[4]);
        AddStateGroups(node, counts, showIdentical, showAll);
    }
    TResultNode *allGroup = withGroups && showAll ? node->Children.back().get() : nullptr;
    // "All objects" selects no state: it filters nothing.
    const bool filtered = groupFilter >= 0 && groupFilter != grAllObjects;
    for (int i = 0; i < collection->Count(); ++i) {
        TkvlCompareItem *item = collection->GetItems(i);
        if (!schemaFilter.isEmpty() && item->GetObjectSchema() != schemaFilter)
            continue;
        if (item->IsExcluded())
            continue;
        if (item->State == csIdentical && !showIdentical)
            continue;
        const int itemGroup = StateToGroupIndex(item->State);
        if (filtered && itemGroup != groupFilter)
            continue;
        TResultNode *parent = node;
        // The allGroup test matters when the identical group is absent. An unclassified item maps
        // to grIdentical, whose position All objects can then occupy; such an item stays directly
        // under node instead of being filed there as if it were a state group.
        if (withGroups && itemGroup >= 0 && firstGroup + size_t(itemGroup) < node->Children.size() &&
            node->Children[firstGroup + size_t(itemGroup)].get() != allGroup)
            parent = node->Children[firstGroup + size_t(itemGroup)].get();
        AddObjectNode(parent, item, schemaFilter.isEmpty(), ObjectImage(item->GetImageIndex()));
        // With an All objects group each object gets a second node there, with the kind's image in
        // place of its own.
        if (allGroup)
            AddObjectNode(allGroup, item, true, ObjectImage(collection->GetImageKind()));
    }
    // Makes the new nodes findable for CopyCheckFromTwin when the same objects are added elsewhere
    // later.
    RefreshNodeObjects();
}

// Swaps the placeholder of a pending node for its real children, once per node: the guard turns
// away nodes that are loading or loaded, and also those without a record. A pending node that fits
// neither branch below ends up loaded with no children.
void TResultTreeModel::FillPendingNode(TResultNode *node)
{
    if (!node || !node->Info || node->Info->IsLoading() || node->Info->IsLoaded() || node->Info->IsOtherNode())
        return;
    TDbTreeInfo *info = node->Info.get();
    // Marked before the signal goes out, so that a handler which asks to fill this node again
    // returns at the guard.
    info->MarkLoading(true);
    emit ExpandRequested(IndexOf(node));
    try {
        DeleteChildren(node);
        TDbTreeInfo *parentInfo = node->Parent ? node->Parent->Info.get() : nullptr;
        // This is All objects inside another group: the parent's group index becomes the filter
        // for the objects of each enabled kind.
        if (m_root && info->IsGroupNode() && info->Group == grAllObjects && parentInfo && parentInfo->IsGroupNode()) {
            const int collections = m_root->Collections ? m_root->Collections->GetCount() : 0;
            for (int i = 0; i < collections; ++i) {
                TkvlCompareItemsCollection *collection = m_root->Collections->GetItems(i);
                if (IsKindEnabled(collection))
                    FillCollectionNode(node, collection, false, m_showIdentical, parentInfo->Group, m_showAll);
            }
        } else if (info->IsObjectKindNode() && info->GetCollection() && IsKindEnabled(info->GetCollection())) {
            // A kind inside a state group shows that group's objects only and gets no level 2
            // groups. Under All objects or a schema the other branch applies.
            if (parentInfo && parentInfo->IsGroupNode() && !parentInfo->IsSchemaNode() &&
                parentInfo->Group != grAllObjects) {
                FillCollectionNode(node, info->GetCollection(), false, m_showIdentical, parentInfo->Group, m_showAll);
            } else {
                // If the ancestor three levels up is a group, its index becomes the filter;
                // otherwise -1 lets objects of each group through.
                int filter = -1;
                const TResultNode *great =
                    node->Parent && node->Parent->Parent ? node->Parent->Parent->Parent : nullptr;
                if (great && great->Info && great->Info->IsGroupNode())
                    filter = great->Info->Group;
                FillCollectionNode(node, info->GetCollection(), m_showGroupsLevel2, m_showIdentical, filter, m_showAll);
            }
        }
    } catch (...) {
        // A failed fill still counts as loaded, so the node does not stay in the loading state and
        // is not tried again.
        info->MarkLoaded(true);
        throw;
    }
    info->MarkLoaded(true);
    const QModelIndex index = IndexOf(node);
    // Repaints the row up to the check column, since the bold type of a kind depends on its load
    // state.
    emit dataChanged(index, IndexOf(node, clmnChecked));
}

// Writes one line per node, indented by depth, with the fields depth and source text, target text,
// suffix, check mark, kind and load state. In the default wording the top node gives: 0 Database
// objects |  |  | x | - | -
QString TResultTreeModel::DumpTree() const
{
    // Indexed by NodeKind, so the order must follow the nk constants.
    static const char *const kinds[] = {"object", "kind", "child", "group", "other", "schema"};
    QStringList lines;
    std::function<void(const TResultNode *, int)> walk = [&](const TResultNode *node, int depth) {
        QString line = QString(depth * 2, QLatin1Char(' ')) + QString::number(depth) + QStringLiteral(" ") +
                       node->SourceText + QStringLiteral(" | ") + node->TargetText + QStringLiteral(" | ");
        if (node->Info) {
            line += node->Info->Suffix + QStringLiteral(" | ") + (node->Checked ? QStringLiteral("x") : QStringLiteral("-")) +
                    QStringLiteral(" | ") +
                    QString::fromLatin1(node->Info->NodeKind < 6 ? kinds[node->Info->NodeKind] : "?") +
                    QStringLiteral(" | ") + QString::number(node->Info->LoadState);
        } else {
            // Leaves the suffix empty and puts dashes for kind and load state, so that a line has
            // six fields with or without a record.
            line += QStringLiteral(" | ") + (node->Checked ? QStringLiteral("x") : QStringLiteral("-")) +
                    QStringLiteral(" | - | -");
        }
        lines << line;
        for (const auto &child : node->Children)
            walk(child.get(), depth + 1);
    };
    for (const auto &child : m_invisible.Children)
        walk(child.get(), 0);
    return lines.join(QLatin1Char('\n'));
}

// ---- drawing ----------------------------------------------------------------------

namespace
{

// Takes the colours from the settings; while there are none, the palette's text colour stands in.
// A state outside the four cases is drawn grey.
QColor StateColor(int state)
{
    if (!AppSettings)
        return QApplication::palette().color(QPalette::Text);
    switch (state) {
    case csIdentical:
        return kv::ColorToQColor(AppSettings->GetEqualObjectsColor());
    case csDifferent:
        return kv::ColorToQColor(AppSettings->GetNotEqualObjectsColor());
    case csSourceOnly:
        return kv::ColorToQColor(AppSettings->GetNewObjectsInEtalonColor());
    case csTargetOnly:
        return kv::ColorToQColor(AppSettings->GetNewObjectsInTargetColor());
    default:
        return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    }
}

QColor GreyText()
{
    return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
}

} // namespace

// Decides what a cell shows without painting it. Custom stays false for cells the callers should
// draw from the plain model text. Both the record and a TResultTreeModel must be found behind the
// index, otherwise the default look comes back.
TResultCellLook ResultCellLook(const QModelIndex &index, bool focused, bool selected, bool printing)
{
    TResultCellLook look;
    const auto *info = static_cast<const TDbTreeInfo *>(index.data(TResultTreeModel::InfoRole).value<void *>());
    if (!info)
        return look;
    const auto *model = qobject_cast<const TResultTreeModel *>(index.model());
    const TResultNode *node = model ? model->NodeOf(index) : nullptr;
    if (!node)
        return look;
    const int column = index.column();
    if (!info->IsObjectNode()) {
        look.Suffix = info->Suffix;
        // Counted at drawing time instead of taken from the stored suffix, so it follows changes
        // in what is included: 3 included children give (3).
        if (info->IsChildCollectionNode() && info->GetCollection() && info->GetCollection()->Count() > 0)
            look.Suffix = QStringLiteral(" (%1)").arg(info->GetCollection()->GetIncludedCount());
    }
    if ((column == clmnTarget && info->IsObjectKindNode()) || info->IsOtherNode())
        look.Text = node->SourceText;
    else {
        look.Text = index.data(Qt::DisplayRole).toString();
        // A side without text shows the source text, so the row can still be read in that column.
        if (look.Text.isEmpty())
            look.Text = node->SourceText;
    }
    const QPalette palette = QApplication::palette();
    // A focused cell takes the palette's background colour for its text. Printing ignores both
    // focus and selection.
    look.TextColor = focused && !printing ? palette.color(QPalette::Base) : palette.color(QPalette::Text);
    look.SuffixColor = (selected || focused) && !printing ? QColor(Qt::black) : GreyText();
    if (info->NodeKind == nkGroup && column == clmnSource) {
        look.Custom = true;
        look.DrawSuffix = true;
        return look;
    }
    // On screen a focused object skips its state colour and keeps the focus colour set above; in
    // print the state colour is used regardless.
    const bool objectColoured = info->IsObjectNode() && (!focused || printing) &&
                                (column == clmnSource || column == clmnTarget);
    if (objectColoured) {
        TkvlCompareItem *item = info->GetItem();
        // Side 0 is the source and side 1 the target. For an object that exists only in the
        // source, the source cell gets the state colour and the target cell is grey. The database
        // item is exempt from this test.
        const bool missing = item && !item->GetObjects(column == clmnSource ? 0 : 1) && !item->AsDatabaseItem();
        look.TextColor = missing || !item ? GreyText() : StateColor(item->State);
        look.Custom = true;
        return look;
    }
    if (column == clmnSource && (!info->IsObjectNode() || focused) && column != clmnChecked) {
        look.Custom = true;
        look.DrawSuffix = true;
        // A kind turns bold once it is no longer pending, which shows that its objects have been
        // fetched or are on their way.
        look.Bold = info->IsSchemaNode() || (info->IsObjectKindNode() && !(info->LoadState == tlsPending));
        return look;
    }
    if (column == clmnTarget && info->IsObjectKindNode()) {
        // The kind's summary runs on from the Source column.
        look.Custom = true;
        look.DrawSuffix = true;
        return look;
    }
    return look;
}

namespace
{

// The state image of a Source cell (null when the node has none).
QPixmap ResultStatePixmap(const QModelIndex &index)
{
    if (index.column() != clmnSource || !dmImages())
        return {};
    const int state = index.data(TResultTreeModel::StateImageRole).toInt();
    if (state < 0 || state >= dmImages()->MenuImages.size())
        return {};
    return dmImages()->MenuImages.at(state);
}

// The width of the state image's slot, its gap included.
constexpr int kStateSlotWidth = kSmallImageSize + 2;

} // namespace

// Centres the image vertically: a 16 pixel image in a 20 pixel high cell starts 2 pixels below the
// cell's top.
QRect TResultTreeDelegate::StateImageRect(const QRect &cell)
{
    return QRect(cell.left() + 1, cell.top() + (cell.height() - kSmallImageSize) / 2, kSmallImageSize,
                 kSmallImageSize);
}

QSize TResultTreeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The base size does not include the extra slot, so a column sized to its contents would cut
    // off the text without this.
    if (!ResultStatePixmap(index).isNull())
        size.rwidth() += kStateSlotWidth;
    return size;
}

void TResultTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // An object's action image stands in a slot of its own before the
    // node's image; the rest of the cell is drawn to its right.
    const QPixmap state = ResultStatePixmap(index);
    if (state.isNull()) {
        PaintCell(painter, option, index);
        return;
    }
    if (option.rect.width() <= 0)
        return;
    // Draws just the item panel behind the slot, so that the selection background reaches under
    // the state image too.
    QStyleOptionViewItem slot = option;
    initStyleOption(&slot, index);
    slot.rect.setWidth(std::min(kStateSlotWidth, option.rect.width()));
    const QWidget *widget = option.widget;
    painter->save();
    // A column narrower than the indentation leaves no room for the slot.
    painter->setClipRect(option.rect);
    (widget ? widget->style() : QApplication::style())->drawPrimitive(QStyle::PE_PanelItemViewItem, &slot, painter, widget);
    painter->drawPixmap(StateImageRect(option.rect), state);
    painter->restore();
    QStyleOptionViewItem rest = option;
    rest.rect.setLeft(option.rect.left() + kStateSlotWidth);
    PaintCell(painter, rest, index);
}

// Cells without a custom look go to the standard delegate. For the others the style paints the
// item with no text, and the main text and the suffix are drawn on top, each in its own font and
// colour.
void TResultTreeDelegate::PaintCell(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool focused = option.state & QStyle::State_HasFocus;
    const bool selected = option.state & QStyle::State_Selected;
    TResultCellLook look = ResultCellLook(index, focused, selected, false);
    if (!look.Custom) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    auto *info = static_cast<TDbTreeInfo *>(index.data(TResultTreeModel::InfoRole).value<void *>());
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const bool kindTarget = info->IsObjectKindNode() && index.column() == clmnTarget;
    painter->save();
    // Background, selection and icon as the style draws them, without text.
    opt.text.clear();
    opt.widget ? opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget)
               : QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter);
    // Asked from the style so that the text starts after the icon.
    QRect textRect = opt.widget ? opt.widget->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget)
                                : option.rect;
    QFont font = option.font;
    font.setBold(look.Bold);
    painter->setFont(font);
    const QFontMetrics metrics(font);
    // Measured in the font of the main text, bold or not, plus one space; the regular font would
    // place the suffix over the end of a bold caption.
    int suffixX = textRect.left() + 2 + metrics.horizontalAdvance(look.Text + QLatin1Char(' '));
    // A kind's Target cell draws no main text; it only continues the suffix that began in the
    // Source column.
    if (!kindTarget) {
        painter->setPen(selected && !focused ? option.palette.color(QPalette::HighlightedText) : look.TextColor);
        painter->drawText(textRect.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, look.Text);
    }
    if (look.DrawSuffix && !look.Suffix.isEmpty()) {
        QFont regular = option.font;
        regular.setBold(false);
        painter->setFont(regular);
        painter->setPen(look.SuffixColor);
        if (kindTarget) {
            // The position the Source cell remembered, in the Source cell's
            // coordinates: translate it into this cell.
            const int sourceLeft = opt.widget ? static_cast<const QAbstractItemView *>(opt.widget)
                                                    ->visualRect(index.siblingAtColumn(clmnSource))
                                                    .left()
                                              : 0;
            // The suffix is drawn from its true start and the clip cuts it. If it starts at 100 in
            // a Source column 120 wide, the Target cell begins drawing 20 pixels left of its own
            // edge and shows the part past 120. The extra 1000 pixels keep the rectangle itself
            // from cutting the text.
            const int x = sourceLeft + info->SuffixPosition;
            painter->setClipRect(option.rect);
            painter->drawText(QRect(x, option.rect.top() + 1, option.rect.right() - x + 1000, option.rect.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, look.Suffix);
        } else {
            if (info->IsObjectKindNode() && index.column() == clmnSource) {
                const int sourceLeft = opt.widget ? static_cast<const QAbstractItemView *>(opt.widget)
                                                        ->visualRect(index).left()
                                                  : option.rect.left();
                // Stored relative to the Source cell, for the Target cell of the same row to read
                // when it is painted.
                info->SuffixPosition = suffixX - sourceLeft;
            }
            painter->drawText(QRect(suffixX, option.rect.top() + 1, option.rect.right() - suffixX, option.rect.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, look.Suffix);
        }
    }
    painter->restore();
}

// Prints one cell with the look used on screen, but without focus, selection or images. The check
// column prints nothing.
void DrawResultCell(QPainter *painter, const QRect &rect, const QModelIndex &index, const QFont &font)
{
    TResultCellLook look = ResultCellLook(index, false, false, true);
    if (index.column() == clmnChecked)
        return;
    // ResultCellLook may have put the source text in place of an empty target text. A cell without
    // a custom look prints the model's own text instead, so a group's caption is not repeated in
    // the Target column.
    if (!look.Custom) {
        look.Text = index.data(Qt::DisplayRole).toString();
        look.TextColor = QApplication::palette().color(QPalette::Text);
    }
    painter->save();
    painter->fillRect(rect, QApplication::palette().color(QPalette::Base));
    QFont textFont = font;
    textFont.setBold(look.Bold);
    painter->setFont(textFont);
    const QFontMetrics metrics(textFont);
    // The margins follow the font: a text height of 15 gives 5 pixels on the left and 3 above.
    const int dx = std::abs(metrics.height() / 3);
    const int dy = std::abs(metrics.height() / 5);
    painter->setPen(look.TextColor);
    painter->drawText(rect.adjusted(dx, dy, 0, 0), Qt::AlignLeft | Qt::AlignTop, look.Text);
    if (look.DrawSuffix && !look.Suffix.isEmpty()) {
        QFont regular = font;
        regular.setBold(false);
        painter->setFont(regular);
        painter->setPen(look.SuffixColor);
        const int x = rect.left() + dx + metrics.horizontalAdvance(look.Text + QLatin1Char(' '));
        // The clamp keeps the width from going negative when the main text already fills the cell.
        painter->drawText(QRect(x, rect.top() + dy, std::max(0, rect.right() - x), rect.height()),
                          Qt::AlignLeft | Qt::AlignTop, look.Suffix);
    }
    painter->restore();
}

// ---- the quick report ---------------------------------------------------------------

namespace
{

// Escapes the text, so that names with angle brackets or ampersands appear as written and do not
// break the table.
QString QuickReportSpan(const QString &text, const QColor &color, bool bold)
{
    QString style = QStringLiteral("color:") + color.name();
    if (bold)
        style += QStringLiteral("; font-weight:bold");
    return QStringLiteral("<span style=\"") + style + QStringLiteral("\">") + text.toHtmlEscaped() +
           QStringLiteral("</span>");
}

// One cell as the printed tree draws it: its text in the text colour, the
// suffix after it in the suffix colour.
QString QuickReportCell(const QModelIndex &index)
{
    TResultCellLook look = ResultCellLook(index, false, false, true);
    // As in DrawResultCell, this drops a substituted source text, so that an empty Target cell
    // stays empty.
    if (!look.Custom) {
        look.Text = index.data(Qt::DisplayRole).toString();
        look.TextColor = QApplication::palette().color(QPalette::Text);
    }
    QString html = QuickReportSpan(look.Text, look.TextColor, look.Bold);
    if (look.DrawSuffix && !look.Suffix.isEmpty())
        html += QStringLiteral(" ") + QuickReportSpan(look.Suffix, look.SuffixColor, false);
    return html;
}

} // namespace

// Writes one table row per node in the model, parents before children, whether or not a view has
// them expanded. It fills nothing itself, so a pending kind appears with its placeholder row.
QString ResultTreeHtml(const TResultTreeModel &model)
{
    QString html = QStringLiteral("<html><body><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">"
                                  "<tr>");
    for (int column : {clmnSource, clmnTarget})
        html += QStringLiteral("<th align=\"left\">") +
                model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toHtmlEscaped() +
                QStringLiteral("</th>");
    html += QStringLiteral("</tr>\n");
    std::function<void(const TResultNode *, int)> walk = [&](const TResultNode *node, int depth) {
        const QModelIndex source = model.IndexOf(node, clmnSource);
        // Depth becomes left padding: 4 pixels for a top-level node, 36 at depth 2.
        const QString indent = QStringLiteral("<td style=\"padding-left:") + QString::number(4 + depth * 16) +
                               QStringLiteral("px\"");
        html += QStringLiteral("<tr>");
        if (node->Info && node->Info->IsObjectKindNode()) {
            // The kind's summary runs on into the Target column.
            html += indent + QStringLiteral(" colspan=\"2\">") + QuickReportCell(source) + QStringLiteral("</td>");
        } else {
            html += indent + QStringLiteral(">") + QuickReportCell(source) + QStringLiteral("</td><td>") +
                    QuickReportCell(model.IndexOf(node, clmnTarget)) + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>\n");
        for (const auto &child : node->Children)
            walk(child.get(), depth + 1);
    };
    for (const auto &top : model.TopNodes())
        walk(top.get(), 0);
    html += QStringLiteral("</table></body></html>");
    return html;
}
