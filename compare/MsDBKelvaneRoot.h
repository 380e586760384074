#pragma once

// The root compare item of a comparison of two SQL Server databases: the
// database-level properties (compatibility level, options, filegroups,
// files), the SQL Server order of each direction's final script, and the
// identity-changing column scripts moved to its front.

#include "compare/MsDBKelvaneBase.h"

#include <QSet>
#include <QVector>

#include <vector>

class TMSDatabase;
class TMSFileGroups;
class TMSFiles;

constexpr quint16 msFileGroupsPropertyId = 109;
constexpr quint16 msFilesPropertyId = 132;
constexpr quint16 msDatabaseOptionsPropertyId = 526;
constexpr quint16 msCmptLevelPropertyId = 773;

// ---- the compared object kinds ------------------------------------------------

// Which servers a compared kind needs; every gate must hold for both.
enum TMsRootGate : quint8 {
    mrgAlways,
    mrgUserFunctions,
    mrgSchemas,
    mrgSynonyms,
    mrgServer2005,
    mrgServer2012,
};

// One compared kind of the root: its gate, its object type, the compare
// item class (null while the kind has no compare item), the metadata
// collection of a database and the compare collection class (empty for the
// default, TMsCompareItemsCollection).
struct TMsRootKind {
    TMsRootGate Gate;
    TkvlObjectType ObjectType;
    const TCollectionItemClass *ItemClass;
    TMetaCollection *(*MetaCollection)(TMSDatabase &database);
    TkvlCompareItemsCollectionClass CollectionClass;
};

// Every compared kind, in the order of the comparison, of the result tree
// and of the collected scripts before dependency ordering.
const std::vector<TMsRootKind> &MsRootKinds();
bool MsRootGateHolds(TMsRootGate gate, int serverVersion);
// The order in which the scripts of the kinds are emitted where no
// dependency orders them: each kind after the kinds its objects may need
// (types and XML schema collections before tables; partition functions,
// schemes, tables; message types, contracts, queues, services). Creations
// follow it, drops go in reverse.
const QVector<TkvlObjectType> &MsEmissionKinds();
// The object types compared between servers of these major versions, in order.
QVector<TkvlObjectType> MsRootObjectTypes(int sourceVersion, int targetVersion);

// Filegroups and files compared position by position.
bool FileGroupsEqual(TMSFileGroups *a, TMSFileGroups *b);
// Without comparePaths the files' physical names are left out.
bool FilesEqual(TMSFiles *a, TMSFiles *b, bool comparePaths = true);
// Makes target's filegroups (files) like source's through the recording
// setters; files of PRIMARY and log files are left alone, and so are the
// physical names of the target's files without movePaths.
void SyncFileGroups(TMSFileGroups *target, TMSFileGroups *source);
void SyncFiles(TMSFiles *target, TMSFiles *source, bool movePaths = true);
// Whether both databases are on one server instance, as the servers named
// themselves when connecting.
bool SameServerInstance(const TMSDatabase *a, const TMSDatabase *b);
// Splits the database's change script into the removals of files and
// filegroups (files first) and the rest, each in recorded order.
void SplitStorageRemovals(const QString &script, QString &rest, QString &removals);
// The order code of the removals: with the schema drops, after every
// object has left the files.
constexpr qint32 kStorageRemovalOrder = 5;

class TMsDatabaseItem : public TkvlDatabaseItem
{
public:
    TMsDatabaseItem(TMetaDatabase *source, TkvlCompareOptions *options, TMetaDatabase *target);
    ~TMsDatabaseItem() override;

    TMSDatabase *GetSourceDatabase() const;
    TMSDatabase *GetTargetDatabase() const;

    // Per direction, the indexes whose drop the column type change of their
    // table already covers, keyed by table and index.
    bool IsTypeChangeIndex(int direction, const TMetaObject *table, const QString &indexName) const;
    void AddTypeChangeIndex(int direction, const TMetaObject *table, const QString &indexName);
    void ClearTypeChangeIndexNames();

    qint32 GetChangeOrder() const override { return 2147483647; }
    QString GetSideCaption(int side) const override;
    std::unique_ptr<TkvlCompareCollectionsList> CreateCollectionsList() override;
    // One collection per kind that both servers support, over the two
    // databases' collections of that kind; none unless both are connected.
    void CreateChildren() override;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
    void EmitOrderedScripts(int direction, TkvlSortedItems &items, TkvlDepsCalculator &calculator) override;
    bool EmitsBeforeBody(quint8 stage, qint32 order) const override;
    std::unique_ptr<TkvlDepsCalculator> CreateDepsCalculator() override;
    // The collections in the order of MsEmissionKinds.
    void CollectCandidates(TkvlSortedItems &items, bool includeAll) const override;
    // As the dependency ordering with no dependencies: the kinds' order.
    void EmitUnorderedScripts(int direction, TkvlSortedItems &items) override;
    void AfterLoad() override;
    // Each side's schema list is read once for the whole load: the names
    // the other kinds look up and the schemas kind come from one query.
    void Analyze(const TkvlObjectTypeSet *types, const TAnalyzeCallback &callback = {}) override;
    void CancelQueries(TMetaDatabase *database) override;
    void RefuseQueries(TMetaDatabase *database) override;
    void AllowQueries(TMetaDatabase *database) override;
    void CompareAll(const TkvlObjectTypeSet *types) override;
    void AfterBuildScripts() override;
    void AddChangeScript(TMetaObject *object, int direction) override;
    TMetaObjectPtr<TMetaDatabase> CreateSpareDatabase(TMetaDatabase *target) override;
    // The database's own values, filegroups and files: not a copy of every
    // object of the source.
    void AssignSpareDatabase(TMetaDatabase *spare, TMetaDatabase *source) override;
    // The database's own properties reach its own record, its filegroups and
    // its files: only those are walked.
    void ResetCopiedProperties(TMetaDatabase *target) override;
    // Notes whether the reset left every object of the target unmodified:
    // the change script of its properties then needs no walk over them.
    void ResetComparedDatabase(TMetaDatabase *target) override;
    void CompareDatabaseProperties(int direction) override;

protected:
    // The scripts of the items in the given order: the order codes that go
    // before, the creations and changes in order, the drops in reverse, then
    // the order codes that go after.
    void EmitInOrder(int direction, TkvlSortedItems &sorted);
    // Reads the permissions of every loaded object of both databases in one
    // query per side, when any compared type compares Grants.
    virtual void PreloadPermissions();

private:
    QSet<QString> m_typeChangeIndexNames[2];
    // The target of the database property comparison running now, when
    // its reset left all of its objects unmodified: copying database
    // properties changes only the database's own values, options,
    // filegroups and files.
    TMSDatabase *m_unmodifiedTarget = nullptr;
};
