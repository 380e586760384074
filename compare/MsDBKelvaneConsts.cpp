/*
 * Supplies the keys, captions, image numbers and names by which SQL Server object types and
 * properties are presented in a comparison. Two constant tables hold the data, one row per object
 * type and one per property id. Each lookup tries its own table first and passes an unknown number
 * on to TBaseCompareConsts, so a row here takes precedence over the base class. The object types
 * are searched row by row, the far longer property table through a hash built on first use.
 * Instance hands out one shared, constant object.
 */
#include "compare/MsDBKelvaneConsts.h"

#include <QHash>

namespace
{

// One row of the object type table. The texts are plain character pointers, so the table is
// constant data, and QStrings are made only for the row that is found.
struct TMsTypeCaption {
    // Compared with the integer value of TkvlObjectType, so the numbers must follow that enum.
    int type;
    const char *key;
    const char *caption;
    int imageKind;
    // Null when the type has no separate name; GetObjectTypeInfo then returns an empty one.
    const char *name;
};

// Each type has one row; the scan stops at the first match, so a second row for a type would never
// be reached. Types 62 and 63 carry a name besides the caption: "Indices" goes with "View Indexes"
// and "Triggers" with "View Triggers". The doubled backslash in the first caption is a single one
// in the text.
const TMsTypeCaption kMsTypes[] = {
    {35, "sUserRoleList", "Users\\Roles", 83, nullptr},
    {36, "sAssemblyList", "Assemblies", 104, nullptr},
    {37, "sDDLTriggerList", "DDL Triggers", 112, nullptr},
    {39, "sPartitionFuncList", "Partition Functions", 113, nullptr},
    {40, "sPartitionSchemaList", "Partition Schemas", 114, nullptr},
    {43, "sSequenceList", "Sequences", 73, nullptr},
    {59, "sXMLSchemaColls", "XML Schema Collections", 106, nullptr},
    {62, "sIndices", "Indices", 44, "View Indexes"},
    {63, "sTriggerList", "Triggers", 74, "View Triggers"},
    {162, "sQueueList", "Queues", 320, nullptr},
    {168, "sFullTextCatalogList", "Full-Text Catalogs", 286, nullptr},
    {169, "sSymmetricKeyList", "Symmetric Keys", 288, nullptr},
    {170, "sAsymmetricKeyList", "Asymmetric Keys", 290, nullptr},
    {171, "sCertificateList", "Certificates", 292, nullptr},
    {176, "sContractList", "Contracts", 318, nullptr},
    {177, "sServiceList", "Services", 322, nullptr},
    {178, "sRouteList", "Routes", 324, nullptr},
    {179, "RemoteServiceBindingList", "Remote Service Bindings", 326, nullptr},
    {180, "sMessageTypeList", "Message Types", 316, nullptr},
};

struct TMsPropCaption {
    // The number the compare items switch on in CompareProperty: 760, "Message Types" here, is the
    // list that TMsContractItem compares.
    int id;
    const char *key;
    const char *caption;
};

// The ids must stay unique, since the hash keeps the last row inserted for an id. Captions may
// repeat: 108 and 280 both read "File Group" under different keys. The order of the rows has no
// effect on the lookup.
const TMsPropCaption kMsProps[] = {
    {45, "sParameterCollation", "Parameter Collation"},
    {53, "sIncrement", "Increment"},
    {54, "sMinValue", "Min Value"},
    {55, "sMaxValue", "Max Value"},
    {56, "sCycle", "Cycle"},
    {90, "sEnabled", "Enabled"},
    {108, "sFileGroup", "File Group"},
    {109, "sFileGroups", "File Groups"},
    {111, "sRowGuid", "RowGuid"},
    {113, "sIdentity", "Identity"},
    {115, "sDefaultConstrName", "Default Constraint Name"},
    {118, "sIgnoreDuplicate", "Ignore Duplicate"},
    {119, "sRecomputeStatistic", "Recompute Statistic"},
    {121, "sWithCheck", "With Check"},
    {122, "sEncrypted", "Encrypted"},
    {123, "sParameterType", "Parameter Type"},
    {127, "sRolesMembers", "Role's Members"},
    {128, "sMemberofRoles", "Member of Roles"},
    {130, "sInfo", "Info"},
    {131, "sVisibility", "Visibility"},
    {132, "sFiles", "Files"},
    {133, "sParameterName", "Parameter Name"},
    {134, "sParameterPrecision", "Parameter Precision"},
    {135, "sParameterSize", "Parameter Size"},
    {136, "sReturnPrecizion", "Return Precizion"},
    {137, "sReturnSize", "Return Size"},
    {138, "sAssemblyClass", "Assembly Class"},
    {139, "sSQL", "SQL"},
    {140, "sCLR", "CLR"},
    {142, "sIsUsed", "Is Used"},
    {143, "sDefault", "Default"},
    {144, "sFunctionName", "Function Name"},
    {145, "sOwner", "Owner"},
    {147, "sModifyDate", "Modify Date"},
    {148, "sRanges", "Ranges"},
    {149, "sRightRange", "Right Range"},
    {150, "sXMLDocument", "XML Document"},
    {151, "sXMLSchemaColl", "XML Schema Collection"},
    {152, "sUserType", "User Type"},
    {153, "sIdentityInc", "Identity Increment"},
    {154, "sIdentitySeed", "Identity Seed"},
    {155, "sNotForRepl", "Not For Replication"},
    {156, "sPersisted", "Persisted"},
    {157, "sFormula", "Formula"},
    {158, "sRuleObject", "Rule Object"},
    {159, "sDefaultObject", "Default Object"},
    {160, "sDefaultWithValues", "Default With Values"},
    {162, "sSysUserType", "System User Type"},
    {164, "sIsAnsiPadding", "Ansi Padding"},
    {175, "sExecAsUser", "Exec As User"},
    {176, "sExecAs", "Exec As"},
    {177, "sPartitionColumn", "Partition Column"},
    {178, "sGrants", "Grants"},
    {179, "sCreateDate", "Create Date"},
    {180, "sBodyHeader", "Body Header"},
    {181, "sWithAppend", "With Append"},
    {182, "sAssemblyMethod", "Assembly Method"},
    {183, "sAssemblyName", "Assembly Name"},
    {184, "sRuleFutureOnly", "Rule Future Only"},
    {185, "sDefFutureOnly", "Def Future Only"},
    {186, "sDefObject", "Def Object"},
    {187, "sIsSchemaBinding", "Is Schema Binding"},
    {188, "sNullOnNull", "Null On Null"},
    {189, "sDefaultSchema", "Default Schema"},
    {190, "sExecuteAs", "Execute as"},
    {192, "sCrDatabasePermissions", "Create Database Permission"},
    {193, "sCrDefaultPermission", "Create Default Permission"},
    {194, "sCrFunctionPermission", "Create Function Permission"},
    {195, "sCrProcedurePermission", "Create Procedure Permission"},
    {196, "sCrRulePermission", "Create Rule Permission"},
    {197, "sCrTablePermission", "Create Table Permission"},
    {198, "sUpdateDate", "Update Date"},
    {199, "sCrViewPermission", "Create View Permission"},
    {200, "sBkLogPermission", "Backup Log Permission"},
    {201, "sBkDatabasePermission", "Backup Database Permission"},
    {213, "sSubject", "Subject"},
    {214, "sStartValue", "Start Value"},
    {235, "sLargeValueTypesOutOfRow", "Store text in data rows"},
    {236, "sMaxReaders", "Max Readers Count"},
    {237, "sTableLockOnBulkLoad", "Use table lock on bulk load"},
    {238, "sTextInRowLimit", "Text length limit in data row"},
    {241, "sProcedureName", "Procedure Name"},
    {244, "sActivationEnabled", "Activation enabled"},
    {245, "sCache", "Cache"},
    {253, "sCompression", "Compression"},
    {280, "sDataSpace", "File Group"},
    {305, "sObjectName", "Object Name"},
    {313, "sCacheSize", "Cache Size"},
    {316, "sDataType", "Data Type"},
    {354, "sPathName", "Path"},
    {372, "sUser", "User"},
    {374, "sServiceName", "Service Name"},
    {408, "sParamUserType", "Parameter User Type"},
    {409, "sReturnUserType", "Return User Type"},
    {410, "sPermission", "Permission"},
    {421, "sAlgorithmType", "Algorithm Type"},
    {509, "sFilter", "Index Filter"},
    {526, "sDBOptions", "Database Options"},
    {549, "sAuthType", "Authorization Type"},
    {662, "sStartDate", "Start Date"},
    {663, "sEndDate", "End Date"},
    {697, "sQueueName", "Queue Name"},
    {706, "sRetention", "Retention"},
    {744, "sIsAccentSensitivityOn", "Accent Sensitivity"},
    {745, "sIsDefault", "Set As Default"},
    {746, "sFullTextIndices", "Full-Text Indices"},
    {747, "sIsMasterKey", "Is Master Key"},
    {748, "sEncryptionList", "Encryption List"},
    {749, "sEncryptionType", "Encryption Type"},
    {750, "sActiveForBeginDialog", "Active For Begin Dialog"},
    {752, "sAnsiNulls", "Ansi Nulls"},
    {753, "sQuotedIdent", "Quoted Identifier"},
    {754, "sSparse", "Sparse"},
    {756, "sAuthorization", "Authorization"},
    {757, "sDefaultLanguage", "Default Language"},
    {758, "sAsymmetricKey", "Asymmetric Key"},
    {759, "sCertificate", "Certificate"},
    {760, "sMessageTypes", "Message Types"},
    {761, "sContractList", "Contracts"},
    {762, "sAddress", "Address"},
    {763, "sBrokerInstance", "Broker Instance"},
    {764, "sLifeTime", "Life Time"},
    {765, "sMirrorAddress", "Mirror Address"},
    {766, "sIsAnonymous", "Is Anonymous"},
    {767, "sValidation", "Validation"},
    {768, "sXmlCollName", "Xml Name"},
    {769, "sTableTypeDefinition", "Table Definition"},
    {773, "sCompatibilityLevel", "Compatibility Level"},
};

} // namespace

// The output parameters are not in the order of the row's fields: name comes before caption. Both
// are QString references, so swapping them in a call compiles without complaint.
void TMsCompareConsts::GetObjectTypeInfo(TkvlObjectType type, QString &key, int &imageKind, QString &name,
                                         QString &caption) const
{
    // Cleared up front because a row without a name does not touch it. A caller reusing its string
    // for type 62 and then 36 would otherwise still see "View Indexes" for the assemblies.
    name.clear();
    for (const TMsTypeCaption &row : kMsTypes) {
        if (row.type == int(type)) {
            // Latin-1 turns each byte into one character, so a text with UTF-8 sequences added to
            // the tables would come out garbled.
            key = QString::fromLatin1(row.key);
            caption = QString::fromLatin1(row.caption);
            imageKind = row.imageKind;
            if (row.name)
                name = QString::fromLatin1(row.name);
            return;
        }
    }
    // Reached when no row matches. The key, image number and caption are still as the caller
    // passed them, and the name is already empty.
    TBaseCompareConsts::GetObjectTypeInfo(type, key, imageKind, name, caption);
}

void TMsCompareConsts::GetPropertyInfo(int propertyId, QString &key, QString &caption) const
{
    // Filled on the first call; as a function-local static it is initialized once even when
    // several threads arrive together. It stores pointers to the rows, which stay valid because
    // kMsProps lives as long as the program; a temporary or resizable table would break that.
    static const QHash<int, const TMsPropCaption *> index = [] {
        QHash<int, const TMsPropCaption *> h;
        for (const TMsPropCaption &row : kMsProps)
            h.insert(row.id, &row);
        return h;
    }();
    // An id without a row gives a null pointer, which leads to the base class below. Id 90 is
    // found and gives the key "sEnabled" and the caption "Enabled".
    if (const TMsPropCaption *row = index.value(propertyId)) {
        key = QString::fromLatin1(row->key);
        caption = QString::fromLatin1(row->caption);
        return;
    }
    TBaseCompareConsts::GetPropertyInfo(propertyId, key, caption);
}

// The object is created on the first call and shared by all callers, who must not delete it. It is
// const, so no caller can change what another one reads through it.
const TMsCompareConsts *TMsCompareConsts::Instance()
{
    static const TMsCompareConsts instance;
    return &instance;
}
