#include "metadata/BaseMeta.h"

#include "metadata/MetaDatabase.h"
#include "metadata/MetaEnumerators.h"
#include "platform/Clock.h"

#include <limits>

namespace
{

constexpr qint32 kBaseRefreshInterval = 50000000;
constexpr qint32 kBaseDetailRefreshInterval = std::numeric_limits<qint32>::max();

// Sets a collection's assign mode for one call.
class TAssignModeScope
{
public:
    TAssignModeScope(TMetaCollection *collection, quint8 mode) : m_collection(collection)
    {
        if (m_collection)
            m_collection->SetAssignMode(mode);
    }
    ~TAssignModeScope()
    {
        if (m_collection)
            m_collection->SetAssignMode(amNone);
    }
    TAssignModeScope(const TAssignModeScope &) = delete;
    TAssignModeScope &operator=(const TAssignModeScope &) = delete;

private:
    TMetaCollection *m_collection;
};

} // namespace

bool IsStampStale(quint32 stamp, qint32 intervalMs)
{
    return IsTickStampStale(stamp, intervalMs);
}

// ---- TMetaObject ----

TMetaObject::TMetaObject(TCollection *collection) : TMetaNamedItem(collection)
{
    // A list exists from the start so that nothing needs to test for it;
    // AfterConstruction replaces it by the class's own list.
    m_modifyList = std::make_unique<TModifyList>();
    m_modifyList->FollowEntries(&m_hasModifications);
}

quint32 TMetaDestroyEvent::Subscribe(THandler handler)
{
    const quint32 id = m_nextId++;
    if (m_nextId == 0)
        m_nextId = 1;
    m_handlers.emplace_back(id, std::move(handler));
    return id;
}

void TMetaDestroyEvent::Unsubscribe(quint32 id)
{
    for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it) {
        if (it->first == id) {
            m_handlers.erase(it);
            return;
        }
    }
}

void TMetaDestroyEvent::Fire(TMetaObject *object)
{
    // Handlers may unsubscribe while the event fires: take each one out
    // before calling it, so removed or already called handlers never run.
    while (!m_handlers.empty()) {
        THandler handler = std::move(m_handlers.front().second);
        m_handlers.erase(m_handlers.begin());
        if (handler)
            handler(object);
    }
}

TMetaObject::~TMetaObject()
{
    // An object freed without BeforeDestroy (by its collection's destructor)
    // still tells its subscribers, so that none keeps a dangling reference.
    OnDestroy.Fire(this);
}

void TMetaObject::AfterConstruction()
{
    if (m_constructed)
        return;
    m_constructed = true;
    m_modifyList = CreateModifyList();
    m_modifyList->FollowEntries(&m_hasModifications);
    if (!IsLoading()) {
        m_modifyList->Add(mkCreated, GetName());
        if (auto *named = dynamic_cast<TMetaNamedItemCollection *>(GetCollection()))
            named->IncChangeCount();
    }
    CreateSubCollections();
}

void TMetaObject::BeforeDestroy()
{
    OnDestroy.Fire(this);
    if (m_markedDropped) {
        AddModification(mkDropped);
        if (m_owner && PassDropToOwner())
            m_owner->AddModificationNamed(mkScript, GetModificationSQL());
    }
    FreeSubCollections();
}

TMetaClassRef TMetaObject::ClassRef() const
{
    return TMetaClassRef(typeid(*this), dynamic_cast<const TMetaDatabase *>(this) != nullptr);
}

std::unique_ptr<TModifyList> TMetaObject::CreateModifyList() const
{
    return std::make_unique<TModifyList>();
}

bool TMetaObject::IsModified() const
{
    return m_hasModifications;
}

void TMetaObject::Refresh()
{
    m_formerNameSpace.clear();
    auto *refreshable = dynamic_cast<IRefreshableObject *>(this);
    if (!refreshable)
        return;
    std::unique_ptr<TRefreshRows> rows = refreshable->GetRefreshQuery();
    if (rows) {
        if (!rows->IsActive())
            rows->Open();
        if (rows->First()) {
            auto items = std::make_shared<TMetaEnumeratorObjectWrapper>(this);
            auto rowEnumerator = std::make_shared<TRefreshQueryEnumerator>(m_ownerCollection, rows.get());
            TMetaRefresher refresher(items, false, GetObjectId(), rowEnumerator);
            refresher.Refresh();
        }
        rows.reset();
        for (TMetaCollection *sub : m_subCollections)
            sub->Refresh();
    }
}

void TMetaObject::ApplyChanges()
{
    AddModification(mkApplied);
}

void TMetaObject::CancelChanges()
{
    if (!IsNew()) {
        RevertRename();
        DoRefresh();
    }
    AddModification(mkCancelled);
}

void TMetaObject::AddModification(quint8 kind)
{
    if (!IsLoading())
        m_modifyList->Add(kind, GetName());
}

void TMetaObject::AddModificationNamed(quint8 kind, const QString &name)
{
    if (!IsLoading())
        m_modifyList->Add(kind, name);
}

void TMetaObject::ResetModifications(bool keep)
{
    if (!keep)
        ClearModificationLists();
}

void TMetaObject::ClearModificationLists()
{
    // Walks over whole models clear objects that hold nothing: their lists
    // stay unvisited.
    if (m_hasModifications)
        m_modifyList->Clear();
    if (!m_droppedIdentities.isEmpty())
        m_droppedIdentities.clear();
}

void TMetaObject::SetComment(const QString &value)
{
    if (value != m_comment)
        m_comment = value;
}

qint32 TMetaObject::GetRefreshInterval() const
{
    return m_owner ? m_owner->GetRefreshInterval() : kBaseRefreshInterval;
}

qint32 TMetaObject::GetDetailRefreshInterval() const
{
    return m_owner ? m_owner->GetDetailRefreshInterval() : kBaseDetailRefreshInterval;
}

void TMetaObject::SetRefreshed(bool value)
{
    m_refreshedAt = value ? TickStamp() : 0;
}

void TMetaObject::FreeSubCollections()
{
    for (TMetaCollection *sub : m_subCollections)
        sub->Clear();
}

IObjectIdentifyingInfo TMetaObject::GetIdentifyingInfo() const
{
    QString nameSpace = GetNameSpace();
    TMetaClassRef ownerClass;
    QString ownerName;
    if (m_owner) {
        if (nameSpace.isEmpty())
            nameSpace = m_owner->GetNameSpace();
        ownerClass = m_owner->ClassRef();
        if (!ownerClass.IsDatabase())
            ownerName = m_owner->GetName();
    }
    auto info =
        TObjectIdentifyingInfo::CreateWithInfo(GetName(), ClassRef(), ownerName, ownerClass, nameSpace);
    info->SetSystemObject(IsSystemObject());
    return info;
}

IObjectIdentifyingInfo TMetaObject::GetFormerIdentifyingInfo() const
{
    IObjectIdentifyingInfo info = GetIdentifyingInfo();
    const QString formerName = GetFormerName();
    if (!formerName.isEmpty())
        info->SetName(formerName);
    const bool ownerIsObject = m_owner && !m_owner->ClassRef().IsDatabase();
    if (ownerIsObject)
        info->SetOwnerName(m_owner->GetFormerName());
    if (!m_formerNameSpace.isEmpty())
        info->SetNameSpace(m_formerNameSpace);
    else if (ownerIsObject && !m_owner->m_formerNameSpace.isEmpty())
        info->SetNameSpace(m_owner->m_formerNameSpace);
    return info;
}

quint8 TMetaObject::CollectionAssignMode() const
{
    return m_ownerCollection ? m_ownerCollection->AssignMode() : quint8(amNone);
}

bool TMetaObject::IsFullAssign() const
{
    return CollectionAssignMode() == amFull;
}

bool TMetaObject::IsStructureAssign() const
{
    return CollectionAssignMode() == amStructure;
}

bool TMetaObject::CanAssignState(const TMetaObject &source) const
{
    // C++ cannot ask whether an object is of this object's dynamic class or
    // a descendant of it; the same dynamic class is what the model assigns.
    return typeid(source) == typeid(*this) && CollectionAssignMode() != amIdentities;
}

void TMetaObject::AssignMetaState(const TMetaObject &source)
{
    const quint8 mode = CollectionAssignMode();
    if (mode == amStructure)
        SetSystemObject(source.IsSystemObject());
    else
        m_systemObject = source.m_systemObject;
    if (mode == amFull) {
        m_modifyList->AssignFrom(*source.m_modifyList);
        m_markedDropped = source.m_markedDropped;
    }
    if (!m_ownerCollection || mode == amNone)
        SetRefreshed(source.IsRefreshed());
}

bool TMetaObject::IsLoading() const
{
    if (m_flags & mofRefreshing)
        return true;
    if (m_ownerCollection && m_ownerCollection->IsLoading())
        return true;
    if (m_owner && m_owner->IsLoading())
        return true;
    return m_repository && m_repository->IsLoadingRegistrations();
}

void TMetaObject::Assign(const TPersistent *source)
{
    TMetaNamedItem::Assign(source);
    if (auto *object = dynamic_cast<const TMetaObject *>(source)) {
        if (CanAssignState(*object))
            AssignMetaState(*object);
    }
}

void TMetaObject::AssignFull(const TMetaObject &source)
{
    TAssignModeScope scope(m_ownerCollection, amFull);
    Assign(&source);
}

void TMetaObject::AssignStructure(const TMetaObject &source)
{
    TAssignModeScope scope(m_ownerCollection, amStructure);
    Assign(&source);
}

void TMetaObject::Reload(const TMetaObject &source)
{
    TAssignModeScope scope(m_ownerCollection, amReload);
    ResetState();
    Assign(&source);
    SetRefreshed(false);
}

void TMetaObject::AssignIfIdentityDiffers(const TMetaObject &source)
{
    TAssignModeScope scope(m_ownerCollection, amIdentities);
    if (source.GetName() != GetName() || source.GetNameSpace() != GetNameSpace() ||
        source.GetObjectId() != GetObjectId()) {
        ResetState();
        Assign(&source);
        SetRefreshed(false);
    }
}

void TMetaObject::ResetState()
{
    m_refreshedAt = 0;
    ClearModificationLists();
}

bool TMetaObject::IsRenamed() const
{
    return m_modifyList->HasModification(mkRename) && GetFormerName() != GetName();
}

bool TMetaObject::IsNameSpaceChanged() const
{
    const bool recorded =
        m_modifyList->HasModification(mkNameSpaceChanged) || m_modifyList->HasModification(mkChanged);
    return recorded && !m_formerNameSpace.isEmpty() && m_formerNameSpace != GetNameSpace();
}

void TMetaObject::RevertRename()
{
    if (IsNew())
        return;
    const QString former = GetFormerName();
    if (m_modifyList->HasModification(mkRename) && !former.isEmpty() && former != GetName())
        SetName(former);
    if (IsNameSpaceChanged())
        SetNameSpace(m_formerNameSpace);
}

QString TMetaObject::GetModificationSQL()
{
    struct Flag {
        bool &value;
        explicit Flag(bool &v) : value(v) { value = true; }
        ~Flag() { value = false; }
    } flag(m_generatingSQL);
    return GetAlterSQL();
}

QString TMetaObject::GetCreateScript()
{
    AddModification(mkCreated);
    QString script = GetModificationSQL();
    ResetModifications(false);
    return script;
}

QString TMetaObject::GetDropScript(const QString &name)
{
    ResetModifications(false);
    AddModification(mkDropped);
    QString script = GetModificationSQL();
    ResetModifications(false);
    return script;
}

QString TMetaObject::GetChangeScript()
{
    AddModification(mkChanged);
    QString script = GetModificationSQL();
    ResetModifications(false);
    return script;
}

QString TMetaObject::GetFormerName() const
{
    if (const TModifyItem *rename = m_modifyList->Find(mkRename))
        return rename->Text;
    return GetName();
}

void TMetaObject::SetName(const QString &value)
{
    const QString old = GetName();
    if (value == old)
        return;
    TMetaNamedItem::SetName(value);
    AddModificationNamed(mkRename, old);
}

void TMetaObject::SetNameSpace(const QString &value)
{
    if (value == GetNameSpace())
        return;
    if (m_formerNameSpace.isEmpty())
        m_formerNameSpace = GetNameSpace();
    TMetaNamedItem::SetNameSpace(value);
}

void TMetaObject::SetIdentity(const QString &name, const QString &nameSpace, int objectId)
{
    QString oldName;
    const bool renamed = name != GetName();
    if (renamed)
        oldName = GetName();
    if (nameSpace != GetNameSpace() && m_formerNameSpace.isEmpty())
        m_formerNameSpace = GetNameSpace();
    TMetaNamedItem::SetIdentity(name, nameSpace, objectId);
    if (renamed)
        AddModificationNamed(mkRename, oldName);
}

void TMetaObject::AddSubCollection(TMetaCollection *collection)
{
    if (collection)
        m_subCollections.push_back(collection);
}

bool TMetaObject::IsRefreshLocked() const
{
    return m_ownerCollection && m_ownerCollection->RefreshLocked();
}

void TMetaObject::MarkDropped(bool value)
{
    m_markedDropped = value;
    if (value && m_owner)
        CollectDroppedIdentities(m_owner);
}

void TMetaObject::CollectDroppedIdentities(TMetaObject *owner)
{
    owner->m_droppedIdentities.append(GetIdentifyingInfo());
    for (TMetaCollection *sub : m_subCollections) {
        for (int i = 0; i < sub->Count(); ++i)
            sub->GetItem(i)->CollectDroppedIdentities(owner);
    }
}

void TMetaObject::DoRefresh()
{
    if (IsNew() || IsRefreshLocked())
        return;
    m_flags |= mofRefreshing;
    try {
        Refresh();
    } catch (...) {
        m_flags &= quint8(~mofRefreshing);
        throw;
    }
    m_flags &= quint8(~mofRefreshing);
    m_refreshedAt = TickStamp();
}

void TMetaObject::RefreshIfStale()
{
    if (m_refreshedAt == 0 || IsStampStale(m_refreshedAt, GetDetailRefreshInterval()))
        DoRefresh();
}

void TMetaObject::SetSubTreeRefreshed(TMetaObject *object, bool value)
{
    TTickStampScope stamp;
    for (TMetaCollection *sub : object->m_subCollections) {
        // A loaded collection marks its items refreshed itself (unless it
        // copies another's state): each item's own mark is left to it.
        const bool collectionMarks = value && !sub->IsCopyingState();
        for (int i = 0; i < sub->Count(); ++i) {
            TMetaObject *item = sub->GetItem(i);
            if (collectionMarks)
                SetSubTreeRefreshed(item, value);
            else
                SetTreeRefreshed(item, value);
        }
        sub->SetLoaded(value);
    }
}

void TMetaObject::SetTreeRefreshed(TMetaObject *object, bool value)
{
    SetSubTreeRefreshed(object, value);
    object->SetRefreshed(value);
}

void TMetaObject::CollectionChanged(TCollection *collection)
{
    TMetaNamedItem::CollectionChanged(collection);
    m_owner = nullptr;
    m_repository = nullptr;
    // The joined collection's named view was found as it joined.
    TMetaNamedItemCollection *named = collection ? GetNamedCollection() : nullptr;
    m_ownerCollection = named ? named->AsMetaCollection() : nullptr;
    if (!m_ownerCollection)
        return;
    m_owner = m_ownerCollection->GetOwnerObject();
    const TMetaObject *root = this;
    while (root->m_owner)
        root = root->m_owner;
    if (root->m_ownerCollection)
        m_repository = root->m_ownerCollection->GetOwnerRepository();
}

// ---- TMetaCollection ----

TMetaCollection::TMetaCollection(TMetaObject *owner, bool noAutoRefresh, const TMetaNamedItemClass &itemClass)
    : TRefreshableMetaCollection(itemClass), m_noAutoRefresh(noAutoRefresh), m_ownerObject(owner)
{
}

TMetaCollection::TMetaCollection(IMetaRepository *owner, bool noAutoRefresh,
                                 const TMetaNamedItemClass &itemClass)
    : TRefreshableMetaCollection(itemClass), m_noAutoRefresh(noAutoRefresh), m_ownerRepository(owner)
{
}

void TMetaCollection::AssignWithMode(const TPersistent *source, quint8 mode)
{
    TAssignModeScope scope(this, mode);
    Assign(source);
}

void TMetaCollection::AssignFull(const TPersistent *source)
{
    AssignWithMode(source, amFull);
}
void TMetaCollection::AssignIdentities(const TPersistent *source)
{
    AssignWithMode(source, amIdentities);
}
void TMetaCollection::AssignReload(const TPersistent *source)
{
    AssignWithMode(source, amReload);
}
void TMetaCollection::AssignStructure(const TPersistent *source)
{
    AssignWithMode(source, amStructure);
}

TMetaObject *TMetaCollection::FindByIdentity(const TObjectIdentifyingInfo &info)
{
    const QString nameSpace = UsesNameSpaces() ? info.GetNameSpace() : QString();
    return static_cast<TMetaObject *>(FindItem(info.GetName(), nameSpace, -1));
}

TMetaObject *TMetaCollection::Add(const QString &name, int id)
{
    TMetaObject *item = nullptr;
    if (id == -1) {
        item = static_cast<TMetaObject *>(TCollection::Add());
    } else {
        auto *withSubtype = dynamic_cast<IItemsWithSubtype *>(this);
        if (!withSubtype)
            return nullptr;
        item = withSubtype->CreateItem(id);
        if (!item)
            return nullptr;
    }
    item->SetName(name);
    item->SetObjectId(id);
    return item;
}

TMetaObject *TMetaCollection::AddAt(int index, const QString &name, int id)
{
    TMetaObject *item = Add(name, id);
    if (item)
        Move(item->GetIndex(), index);
    return item;
}

void TMetaCollection::DeleteItem(int index, bool asDropped)
{
    if (index >= 0 && index < Count()) {
        GetItem(index)->MarkDropped(asDropped);
        if (asDropped)
            SetDropped(true);
    }
    Delete(index);
}

void TMetaCollection::SetCollectionTreeRefreshed(TMetaCollection *collection, bool value)
{
    for (int i = 0; i < collection->Count(); ++i)
        TMetaObject::SetTreeRefreshed(collection->GetItem(i), value);
    collection->SetLoaded(value);
}

void TMetaCollection::Assign(const TPersistent *source)
{
    // Clearing first would empty the source too.
    if (source == this)
        return;
    auto *meta = dynamic_cast<const TMetaCollection *>(source);
    if (!meta) {
        TRefreshableMetaCollection::Assign(source);
        return;
    }
    BeginUpdate();
    try {
        AssignItems(meta);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    switch (m_assignMode) {
    case amFull:
        ResetChanged();
        for (int i = 0; i < meta->ChangeCount(); ++i)
            IncChangeCount();
        SetDropped(meta->Dropped());
        break;
    case amStructure:
        break;
    default:
        ResetChanged();
        break;
    }
    struct CopyingState {
        bool &flag;
        explicit CopyingState(bool &f) : flag(f) { flag = true; }
        ~CopyingState() { flag = false; }
    } copying(m_copyingState);
    if (m_assignMode == amIdentities || m_assignMode == amReload)
        SetLoaded(false);
    else
        SetLoaded(meta->IsListLoaded());
    SetNamesLoaded(meta->IsNamesLoaded());
}

void TMetaCollection::AssignItems(const TPersistent *source)
{
    if (source == this)
        return;
    auto *meta = dynamic_cast<const TMetaCollection *>(source);
    if (!meta) {
        TRefreshableMetaCollection::AssignItems(source);
        return;
    }
    ClearItems();
    for (int i = 0; i < meta->Count(); ++i)
        TCollection::Add()->Assign(meta->GetItem(i));
}

namespace
{

// The first bytes of a model object, its class and whether it holds
// modifications among them, asked for ahead of a walk.
inline void PrefetchMetaObjectHead(const TMetaObject *object)
{
    const char *p = reinterpret_cast<const char *>(object);
    for (int offset = 0; offset < 320; offset += 64)
        __builtin_prefetch(p + offset);
}

} // namespace

bool TMetaCollection::IsModified() const
{
    if (IsChanged())
        return true;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        // A walk over the whole model: the next items are asked for ahead,
        // then their lists of modifications.
        if (i + 8 < count)
            PrefetchMetaObjectHead(GetItem(i + 8));
        if (GetItem(i)->IsModified())
            return true;
    }
    return false;
}

void TMetaCollection::ResetModifications(bool keep)
{
    TRefreshableMetaCollection::ResetModifications(keep);
    if (keep)
        return;
    for (int i = 0; i < Count(); ++i) {
        // A walk over a whole collection: the next items are asked for
        // ahead, then their lists of modifications.
        if (i + 8 < Count())
            PrefetchMetaObjectHead(GetItem(i + 8));
        TMetaObject *item = GetItem(i);
        if (item->IsModified())
            item->ResetModifications(false);
    }
}

TMetaNamedItem *TMetaCollection::FindItem(const QString &name, const QString &nameSpace, int objectId)
{
    if (AutoRefresh() && m_ownerObject && !m_ownerObject->IsLoading() && !m_ownerObject->IsNew())
        RefreshIfStale();
    return TRefreshableMetaCollection::FindItem(name, nameSpace, objectId);
}

void TMetaCollection::LoadItems()
{
    if (!dynamic_cast<IRefreshableCollection *>(this))
        return;
    LoadThroughQuery(this, this, -1, false, -1);
    SetCollectionTreeRefreshed(this, true);
}

void TMetaCollection::LoadNames()
{
    if (dynamic_cast<IRefreshableCollection *>(this))
        LoadThroughQuery(this, this, -1, true, -1);
}

void TMetaCollection::SetLoaded(bool loaded)
{
    TRefreshableMetaCollection::SetLoaded(loaded);
    if (loaded && !IsCopyingState()) {
        for (int i = 0; i < Count(); ++i)
            GetItem(i)->SetRefreshed(true);
    }
}

qint32 TMetaCollection::GetRefreshInterval() const
{
    return m_ownerObject ? m_ownerObject->GetRefreshInterval()
                         : TRefreshableMetaCollection::GetRefreshInterval();
}

qint32 TMetaCollection::GetDetailRefreshInterval() const
{
    return m_ownerObject ? m_ownerObject->GetDetailRefreshInterval()
                         : TRefreshableMetaCollection::GetDetailRefreshInterval();
}

void TMetaCollection::Notify(TCollectionItem *item, TCollectionNotification action)
{
    TRefreshableMetaCollection::Notify(item, action);
    if (action == cnAdded) {
        // A named collection holds named items only (AddItem checks the class).
        if (TMetaObject *object = static_cast<TMetaNamedItem *>(item)->AsMetaObject())
            object->AfterConstruction();
    }
}

bool TMetaCollection::IsOwnerCreated() const
{
    return m_ownerObject && m_ownerObject->IsNew();
}

bool TMetaCollection::CanRefreshOnFindAll() const
{
    if (!AutoRefresh() || !m_ownerObject || m_ownerObject->IsLoading())
        return false;
    TMetaCollection *ownerCollection = m_ownerObject->GetOwnerCollection();
    return ownerCollection && !ownerCollection->IsLoading() && !ownerCollection->IsLoadingNames();
}

void TMetaCollection::MarkItemsRefreshed()
{
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->SetRefreshed(true);
}

void TMetaCollection::CollectionLoaded(bool firstLoad, bool namesOnly)
{
    IMetaRepository *repository = m_ownerRepository;
    if (!repository && m_ownerObject)
        repository = m_ownerObject->GetRepository();
    if (repository)
        repository->CollectionLoaded(this, firstLoad, namesOnly);
}

void TMetaCollection::LoadThroughQuery(TMetaCollection *root, TMetaCollection *target, int objectId,
                                       bool namesOnly, int position)
{
    auto *refreshable = dynamic_cast<IRefreshableCollection *>(target);
    if (!refreshable)
        return;
    std::unique_ptr<TRefreshRows> rows = refreshable->GetRefreshQuery(root, namesOnly, objectId);
    if (rows) {
        {
            auto items = std::make_shared<TMetaEnumeratorComplex>(root, objectId, target);
            auto rowEnumerator = std::make_shared<TRefreshQueryEnumerator>(root, rows.get(), target);
            TMetaRefresher refresher(items, namesOnly, objectId, rowEnumerator);
            refresher.Refresh();
        }
        rows.reset();
        if (!namesOnly) {
            TMetaEnumeratorComplex pattern(root, objectId, target);
            if (pattern.Next()) {
                TMetaObject *first = pattern.Current();
                for (int i = 0; i < first->GetSubCollectionCount(); ++i)
                    LoadThroughQuery(root, first->GetSubCollection(i), objectId, false, i);
            }
        }
        return;
    }
    if (target == root)
        return;
    // This level has no query of its own: each of its collections loads alone.
    TMetaObject *targetOwner = target->GetOwnerObject();
    if (!targetOwner || !targetOwner->GetOwnerCollection() || position < 0)
        return;
    TMetaEnumeratorComplex owners(root, objectId, targetOwner->GetOwnerCollection());
    while (owners.Next()) {
        TMetaObject *owner = owners.Current();
        if (position < owner->GetSubCollectionCount()) {
            TMetaCollection *collection = owner->GetSubCollection(position);
            LoadThroughQuery(collection, collection, objectId, false, -1);
        }
    }
}

// ---- TMetaItem ----

void TMetaItem::CollectionChanged(TCollection *collection)
{
    TMetaObject::CollectionChanged(collection);
    if (TMetaItemsCollection *items = GetOwnerCollection() ? GetOwnerCollection()->AsItemsCollection() : nullptr)
        m_database = items->GetDatabase();
    for (int i = 0; i < GetSubCollectionCount(); ++i) {
        TMetaCollection *sub = GetSubCollection(i);
        if (TMetaItemsCollection *items = sub ? sub->AsItemsCollection() : nullptr)
            items->SetDatabase(m_database);
    }
}

void TMetaItem::SetName(const QString &value)
{
    if (value == GetName())
        return;
    TMetaObject::SetName(value);
    if (m_database && m_database->OnObjectRenamed)
        m_database->OnObjectRenamed(this);
}

void TMetaItem::SetNameSpace(const QString &value)
{
    if (value == GetNameSpace())
        return;
    TMetaObject::SetNameSpace(value);
    if (m_database && (m_database->IsConnected() || IsRefreshLocked()) && m_database->CanChangeNameSpace())
        AddModification(mkNameSpaceChanged);
}

void TMetaItem::AssignMetaState(const TMetaObject &source)
{
    if (auto *item = dynamic_cast<const TMetaItem *>(&source)) {
        ServerId = item->ServerId;
        if (IsStructureAssign())
            SetComment(item->GetComment());
        else
            TMetaObject::SetComment(item->GetComment());
    }
    TMetaObject::AssignMetaState(source);
}

// ---- TMetaItemsCollection ----

namespace
{
TMetaDatabase *DatabaseOfOwner(TMetaObject *owner)
{
    // An item is never a database: its answer needs no cast.
    if (TMetaItem *item = owner ? owner->AsMetaItem() : nullptr)
        return item->GetDatabase();
    return dynamic_cast<TMetaDatabase *>(owner);
}
} // namespace

TMetaItemsCollection::TMetaItemsCollection(TMetaObject *owner, bool noAutoRefresh,
                                           const TMetaNamedItemClass &itemClass)
    : TMetaCollection(owner, noAutoRefresh, itemClass), m_database(DatabaseOfOwner(owner))
{
}

bool TMetaItemsCollection::IsItemUnmodified(int index) const
{
    return !GetItem(index)->IsModified();
}

void TMetaItemsCollection::FillFullNames(QStringList &strings, bool reloadNames, bool formatted,
                                         QList<TMetaItem *> *objects)
{
    if (reloadNames)
        RefreshNames();
    else
        RefreshIfStale();
    strings.clear();
    if (objects)
        objects->clear();
    for (int i = 0; i < Count(); ++i) {
        TMetaItem *item = GetItem(i);
        strings.append(item->GetFullName(formatted, false));
        if (objects)
            objects->append(item);
    }
}

TMetaCollection *TMetaItemsCollection::GetItemSubCollection(int index,
                                                            const TCollectionItemClass &itemClass) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return GetItem(index)->GetSubCollection(itemClass);
}

TMetaItem *TMetaItemsCollection::FindFrom(int index, const QString &name, const QString &nameSpace)
{
    if (IsLoadingNames()) {
        for (int p = qMax(index, 0); p < Count(); ++p) {
            TMetaItem *item = GetItem(p);
            if (item->GetName() == name && item->GetNameSpace() == nameSpace) {
                for (int d = p - 1; d >= index; --d)
                    Delete(d);
                return item;
            }
        }
    }
    TMetaItem *item = index >= Count() ? static_cast<TMetaItem *>(TCollection::Add())
                                       : static_cast<TMetaItem *>(Insert(index));
    item->SetName(name);
    item->SetNameSpace(nameSpace);
    return item;
}

bool TMetaItemsCollection::UsesNameSpaces() const
{
    if (!m_database)
        return false;
    if (m_nameSpacesOf != m_database || m_nameSpacesEpoch != m_database->NameSpaceRulesEpoch()) {
        m_usesNameSpaces = m_database->UsesSchemaNamespace(this);
        m_nameSpacesOf = m_database;
        m_nameSpacesEpoch = m_database->NameSpaceRulesEpoch();
    }
    return m_usesNameSpaces;
}

QString TMetaItemsCollection::GetNameFormat() const
{
    return m_database ? m_database->GetNameFormat() : TMetaCollection::GetNameFormat();
}

void TMetaItemsCollection::AssignItems(const TPersistent *source)
{
    if (source == this)
        return;
    auto *items = dynamic_cast<const TMetaItemsCollection *>(source);
    if (!items) {
        TMetaCollection::AssignItems(source);
        return;
    }
    ClearItems();
    for (int i = 0; i < items->Count(); ++i)
        TCollection::Add()->Assign(items->GetItem(i));
}

// ---- The generic table model ----

void TMetaField::SetFieldAttr1(int value)
{
    if (value == m_attr1)
        return;
    m_attr1 = value;
    AddModification(mkChanged);
}

void TMetaField::SetFieldAttr2(int value)
{
    if (value == m_attr2)
        return;
    m_attr2 = value;
    AddModification(mkChanged);
}

void TMetaField::AssignMetaState(const TMetaObject &source)
{
    if (auto *field = dynamic_cast<const TMetaField *>(&source)) {
        if (IsStructureAssign()) {
            SetFieldAttr1(field->m_attr1);
            SetFieldAttr2(field->m_attr2);
        } else {
            m_attr1 = field->m_attr1;
            m_attr2 = field->m_attr2;
        }
        FieldFlag = field->FieldFlag;
    }
    TMetaItem::AssignMetaState(source);
}

void TMetaIndex::SetIndexFlag(bool value)
{
    if (value == m_flag)
        return;
    m_flag = value;
    AddModification(mkChanged);
}

void TMetaIndex::AssignMetaState(const TMetaObject &source)
{
    if (auto *index = dynamic_cast<const TMetaIndex *>(&source)) {
        if (IsStructureAssign())
            SetIndexFlag(index->m_flag);
        else
            m_flag = index->m_flag;
    }
    TMetaItem::AssignMetaState(source);
}

TMetaFields::TMetaFields(TMetaObject *owner, bool noAutoRefresh)
    : TMetaItemsCollection(owner, noAutoRefresh, TMetaNamedItemClassOf<TMetaField>::Get())
{
}

TMetaIndices::TMetaIndices(TMetaObject *owner, bool noAutoRefresh)
    : TMetaItemsCollection(owner, noAutoRefresh, TMetaNamedItemClassOf<TMetaIndex>::Get())
{
}

TMetaTables::TMetaTables(TMetaObject *owner, bool noAutoRefresh)
    : TMetaItemsCollection(owner, noAutoRefresh, TMetaNamedItemClassOf<TMetaTable>::Get())
{
}

std::unique_ptr<TMetaFields> TMetaTable::CreateFields()
{
    return std::make_unique<TMetaFields>(this);
}

std::unique_ptr<TMetaIndices> TMetaTable::CreateIndices()
{
    return std::make_unique<TMetaIndices>(this);
}

void TMetaTable::CreateSubCollections()
{
    m_fields = CreateFields();
    m_indices = CreateIndices();
    AddSubCollection(m_fields.get());
    AddSubCollection(m_indices.get());
}

QString TMetaTable::GetFieldList() const
{
    QStringList names;
    if (m_fields) {
        for (int i = 0; i < m_fields->Count(); ++i)
            names.append(m_fields->GetItem(i)->GetName());
    }
    return names.join(QStringLiteral(", "));
}

void TMetaTable::RefreshFields()
{
    if (m_fields)
        m_fields->Refresh();
}

void TMetaTable::RefreshIndices()
{
    if (m_indices)
        m_indices->Refresh();
}

void TMetaTable::Refresh()
{
    TMetaItem::Refresh();
    RefreshFields();
    RefreshIndices();
}

bool TMetaTable::IsModified() const
{
    return TMetaItem::IsModified() || (m_fields && m_fields->IsModified()) ||
           (m_indices && m_indices->IsModified());
}

void TMetaTable::ResetModifications(bool keep)
{
    TMetaItem::ResetModifications(keep);
    if (!keep) {
        if (m_fields)
            m_fields->ResetModifications(false);
        if (m_indices)
            m_indices->ResetModifications(false);
    }
}

TMetaCollection *TMetaTable::GetSubCollection(const TCollectionItemClass &itemClass) const
{
    if (m_fields && &itemClass == &m_fields->ItemClass())
        return m_fields.get();
    if (m_indices && &itemClass == &m_indices->ItemClass())
        return m_indices.get();
    return nullptr;
}

void TMetaTable::AssignMetaState(const TMetaObject &source)
{
    auto *table = dynamic_cast<const TMetaTable *>(&source);
    if (table && m_fields && m_indices && table->m_fields && table->m_indices) {
        const quint8 mode = CollectionAssignMode();
        const quint8 subMode = mode == amReload ? quint8(amNone) : mode;
        m_fields->SetAssignMode(subMode);
        m_indices->SetAssignMode(subMode);
        try {
            m_fields->Assign(table->m_fields.get());
            m_indices->Assign(table->m_indices.get());
        } catch (...) {
            m_fields->SetAssignMode(amNone);
            m_indices->SetAssignMode(amNone);
            throw;
        }
        m_fields->SetAssignMode(amNone);
        m_indices->SetAssignMode(amNone);
    }
    TMetaItem::AssignMetaState(source);
}
