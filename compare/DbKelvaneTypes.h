#pragma once

// The vocabulary of the comparison engine: the object types it compares,
// small containers of types, and the caption tables that turn a type or a
// property id into a resource key, a localized caption, an option-section
// name and image indexes.
//
// The tables are filled once at start-up by InitCompareCaptions, before any
// compare options exist and before a comparison thread runs, so readers on
// any thread find them complete. A type or id that the captions class does
// not describe stays empty; its first use fails, and every later use asks
// the captions class again (under a lock).

#include "platform/Exception.h"

#include <QList>
#include <QString>
#include <QVector>

#include <initializer_list>

// The kinds of compared objects, shared by several database engines. The
// numbers are part of stored settings (the key-store subkeys of the default
// options are named by them) and never change.
enum TkvlObjectType : int {
    otUnknown = 0,
    otDatabase = 1,
    otTableList = 2,
    otFieldList = 3,
    otIndexList = 4,
    otTriggerList = 5,
    otForeignKeyList = 6,
    otViewList = 7,
    otProcedureList = 8,
    otFunctionList = 9,
    otUDFList = 10,
    otDatabaseTriggerList = 11,
    otContextList = 12,
    otProfileList = 13,
    otConsumerGroupList = 14,
    otDirectoryList = 15,
    otTableSpaceList = 16,
    otResourcePlanList = 17,
    otRollbackSegmentList = 18,
    otRedoLogGroupList = 19,
    otPackageList = 20,
    otPackageBodyList = 21,
    otClusterList = 22,
    otMaterializedViewList = 23,
    otObjectTypeBodyList = 24,
    otDatabaseLinkList = 25,
    otObjectTypeList = 26,
    otArrayTypeList = 27,
    otLibraryList = 28,
    otJavaSourceList = 29,
    otJavaClassList = 30,
    otIndexTypeList = 31,
    otDimensionList = 32,
    otJavaResourceList = 33,
    otMaterializedViewLogList = 34,
    otUserList = 35,
    otAssemblyList = 36,
    otDDLTriggerList = 37,
    otSynonymList = 38,
    otPartitionFuncList = 39,
    otPartitionSchemaList = 40,
    otRuleList = 41,
    otViewRuleList = 42,
    otSequenceList = 43,
    otTypeList = 44,
    otAggregateList = 45,
    otOperatorList = 46,
    otLanguageList = 47,
    otDomainList = 48,
    otSchemaList = 49,
    otGeneratorList = 50,
    otExceptionList = 51,
    otRoleList = 52,
    otConstraintList = 53,
    otViewConstraintList = 54,
    otUDTList = 55,
    otDefaultList = 56,
    otCheckList = 57,
    otEventList = 58,
    otXMLSchemaCollList = 59,
    otBlobFilterList = 60,
    otViewFieldList = 61,
    otViewIndexList = 62,
    otViewTriggerList = 63,
    otCompositeTypeList = 64,
    otEnumTypeList = 65,
    otContainerList = 66,
    otDataPartitionList = 67,
    otBufferPoolList = 68,
    otPartitionGroupList = 69,
    otEventMonitorList = 70,
    otEventTableList = 71,
    otUserMappingList = 72,
    otServerList = 73,
    otWrapperList = 74,
    otAuditPolicyList = 75,
    otSecurityLabelList = 76,
    otSecurityPolicyList = 77,
    otSecurityLabelComponentList = 78,
    otTrustedContextList = 79,
    otSurrogateAuthIDList = 80,
    otTableGrantList = 81,
    otMQTableGrantList = 82,
    otTablespaceGrantList = 83,
    otSequenceGrantList = 84,
    otNicknameGrantList = 85,
    otProcedureGrantList = 86,
    otFunctionGrantList = 87,
    otPackageGrantList = 88,
    otViewGrantList = 89,
    otIndexGrantList = 90,
    otSchemaGrantList = 91,
    otSQLVariableGrantList = 92,
    otSecurityLabelGrantList = 93,
    otModuleGrantList = 94,
    otGroupList = 95,
    otParameterList = 96,
    otMQTableList = 97,
    otNickNameOptionList = 98,
    otNicknameList = 99,
    otRowFieldList = 100,
    otMQTableIndexList = 101,
    otMQTableFieldList = 102,
    otNickNameFieldList = 103,
    otNickNameCheckList = 104,
    otNickNameForeignKeyList = 105,
    otFunctionParameterList = 106,
    otSQLVarRowFieldList = 107,
    otSQLVariableList = 108,
    otUDSTypeList = 109,
    otAttributeList = 110,
    otMethodList = 111,
    otMethodParameterList = 112,
    otTempTableFieldList = 113,
    otTempTableIndexList = 114,
    otTempTableTriggerList = 115,
    otTempTableList = 116,
    otModuleList = 117,
    otModuleProcedureList = 118,
    otModuleFunctionList = 119,
    otConditionList = 120,
    otModuleTypeList = 121,
    otModuleSQLVariableList = 122,
    otModuleParameterList = 123,
    otModuleFunctionParameterList = 124,
    otModuleSQLVarRowFieldList = 125,
    otModuleRowFieldList = 126,
    otRoleTableGrantList = 127,
    otRoleMQTableGrantList = 128,
    otRoleTablespaceGrantList = 129,
    otRoleSequenceGrantList = 130,
    otRoleNicknameGrantList = 131,
    otRoleProcedureGrantList = 132,
    otRoleFunctionGrantList = 133,
    otRolePackageGrantList = 134,
    otRoleViewGrantList = 135,
    otRoleIndexGrantList = 136,
    otRoleSchemaGrantList = 137,
    otRoleSQLVariableGrantList = 138,
    otRoleSecurityLabelGrantList = 139,
    otRoleModuleGrantList = 140,
    otUserTableGrantList = 141,
    otUserMQTableGrantList = 142,
    otUserTablespaceGrantList = 143,
    otUserSequenceGrantList = 144,
    otUserNicknameGrantList = 145,
    otUserProcedureGrantList = 146,
    otUserFunctionGrantList = 147,
    otUserPackageGrantList = 148,
    otUserViewGrantList = 149,
    otUserIndexGrantList = 150,
    otUserSchemaGrantList = 151,
    otUserSQLVariableGrantList = 152,
    otUserSecurityLabelGrantList = 153,
    otUserModuleGrantList = 154,
    otSchedulerScheduleList = 155,
    otSchedulerProgramList = 156,
    otSchedulerChainList = 157,
    otSchedulerJobClassList = 158,
    otSchedulerJobList = 159,
    otSchedulerWindowList = 160,
    otSchedulerWindowGroupsList = 161,
    otQueueList = 162,
    otQueueTableList = 163,
    otDomainCheckList = 164,
    otCollationList = 165,
    otRangeTypeList = 166,
    otCompositeTypeFieldList = 167,
    otFullTextCatalogList = 168,
    otSymmetricKeyList = 169,
    otAsymmetricKeyList = 170,
    otCertificateList = 171,
    otEventTriggerList = 172,
    otSysPrivilegeList = 173,
    otRoleGrantList = 174,
    otUserTsQuotaList = 175,
    otContractList = 176,
    otServiceList = 177,
    otRouteList = 178,
    otRemoteServiceBindingList = 179,
    otMessageTypeList = 180,
};

constexpr int kvlObjectTypeCount = 181;
// Property ids are 0 .. kvlPropertyIdCount - 1.
constexpr int kvlPropertyIdCount = 774;

// The property id of an object's name; every type compares it.
constexpr quint16 kvlNamePropertyId = 120;

// A list of object types without duplicates, in the order they were added.
class TkvlObjectTypeSet
{
public:
    TkvlObjectTypeSet() = default;
    TkvlObjectTypeSet(std::initializer_list<TkvlObjectType> types) { Add(types); }

    // Adds the types that are not yet present.
    void Add(TkvlObjectType type);
    void Add(std::initializer_list<TkvlObjectType> types);
    void Add(const TkvlObjectTypeSet &types);
    bool Contains(TkvlObjectType type) const { return m_items.contains(int(type)); }
    bool IsEmpty() const { return m_items.isEmpty(); }
    void Clear() { m_items.clear(); }
    int Count() const { return int(m_items.size()); }
    TkvlObjectType Items(int index) const { return TkvlObjectType(m_items.at(index)); }
    // The localized captions of the types in list order, joined by ", ".
    QString GetDisplayText() const;
    bool operator==(const TkvlObjectTypeSet &other) const = default;

private:
    QList<int> m_items;
};

// The types one statement touches.
using TkvlObjectTypeArr = QVector<TkvlObjectType>;
// Appends a type unless the array holds it already.
void AddTouchedType(TkvlObjectTypeArr &types, TkvlObjectType type);

// The answers of a captions class. One instance per class is enough: it
// has no state and is used like a class.
class TBaseCompareConsts
{
public:
    virtual ~TBaseCompareConsts() = default;
    // Key, image kind, option-section name (empty: the caption) and English
    // caption of a type; an undescribed type leaves the key empty.
    virtual void GetObjectTypeInfo(TkvlObjectType type, QString &key, int &imageKind, QString &name,
                                   QString &caption) const;
    // Key and English caption of a property id; an undescribed id leaves
    // the key empty.
    virtual void GetPropertyInfo(int propertyId, QString &key, QString &caption) const;

    // The shared instance of the base class.
    static const TBaseCompareConsts *Instance();
};

// The description of one object type.
class TdbObjectInfo
{
public:
    // Filled through the installed type callback; without one key and
    // caption are empty and both image numbers -1. The name takes the
    // caption when it came back empty. The callback's exception passes on.
    explicit TdbObjectInfo(TkvlObjectType type);

    TkvlObjectType ObjectType;
    int ImageKind = -1;
    QString Caption; // English
    QString ResourceKey;
    QString Name; // option-section name
    int TreeImageIndex = -1;

    // The localized caption.
    QString GetCaption() const;
};

// The description of one property id.
class TkvlPropertyInfo
{
public:
    explicit TkvlPropertyInfo(int propertyId);

    int PropertyId;
    QString ResourceKey;
    QString Caption; // English; also the key of its compared flag in option files

    QString GetCaption() const;
};

KV_DECLARE_EXCEPTION(ECompareCaptionError, Exception)

using TObjectTypeInfoProc = void (*)(const TBaseCompareConsts *consts, TkvlObjectType type, QString &key,
                                     int &imageKind, QString &name, QString &caption, int &treeImageIndex);
using TPropertyInfoProc = void (*)(const TBaseCompareConsts *consts, int propertyId, QString &key,
                                   QString &caption);

// Asks the captions class, fails with "AObjType is not initialized" when it
// gives no key, and sets the tree image index from the image kind.
void GetObjectTypeInfoChecked(const TBaseCompareConsts *consts, TkvlObjectType type, QString &key,
                              int &imageKind, QString &name, QString &caption, int &treeImageIndex);
// The same for property ids, failing with "APropType is not initialized".
void GetPropertyInfoChecked(const TBaseCompareConsts *consts, int propertyId, QString &key, QString &caption);

// Installs the callbacks with the captions class each is called with, frees
// what the tables held, and fills every slot that the captions class
// describes. Called once at start-up, before any comparison runs.
void InitCompareCaptions(TPropertyInfoProc propertyCallback, const TBaseCompareConsts *propertyConsts,
                         TObjectTypeInfoProc typeCallback, const TBaseCompareConsts *typeConsts);
// The usual installation: the checked lookups over one captions class.
void InitCompareCaptions(const TBaseCompareConsts *consts);
// Frees every description and removes the callbacks.
void FreeCompareCaptions();

// The description of a type or id; a missing one is asked for again and
// the lookup's failure passes on. A type outside 0..180 or an id outside
// 0..773 fails with ECompareCaptionError.
const TdbObjectInfo &EnsureObjectInfo(TkvlObjectType type);
const TkvlPropertyInfo &EnsurePropertyInfo(int propertyId);

// Shorthands.
QString GetObjectTypeCaption(TkvlObjectType type);
QString GetObjectTypeName(TkvlObjectType type);
QString GetPropertyCaption(int propertyId);
QString GetPropertyEnglishCaption(int propertyId);

// The small-tree image of an image kind; -1 for a kind without one.
int GetTreeImageIndex(int imageKind);
// Actions of GetObjectImageIndex.
enum : int { oiaObject = 0, oiaCreate = 1, oiaEdit = 2, oiaDelete = 3 };
// The image of an image kind for an action; -1 when the pair has none.
int GetObjectImageIndex(int imageKind, int action);
