/*
 * Fills the compare options for SQL Server: each object type gets its ordered property ids, then
 * come the ids that start switched off and the nesting of types. All of it is set through
 * base-class calls in the constructor, so a new object is ready as soon as it exists. Assign, Load
 * and Save let the base do its part first and then carry the two switches of this class. The ids
 * are the numbers that the CompareProperty methods of the compare items switch on, so a number
 * changed here has to change there too.
 */
#include "compare/MsDBKelvaneOptions.h"

#include "platform/IniFile.h"

TnewMsCompareOptions::TnewMsCompareOptions()
{
    // The third argument repeats ids from the second: here 145 is compared and at the same time
    // marked as only reported. An id meant to be reported has to stand in both lists, as it does
    // in the calls below.
    RegisterType(otSchemaList, {1, 145, 178, 120}, {145});
    RegisterType(otTableList, {1, 108, 177, 235, 237, 238, 253, 178, 120}, {});
    RegisterType(otViewList, {1, 37, 752, 753, 178, 120}, {});
    RegisterType(otProcedureList, {1, 37, 104, 105, 122, 752, 753, 138, 182, 183, 178, 120}, {138, 182, 183});
    RegisterType(otUDFList, {1, 104, 105, 37, 122, 187, 188, 182, 138, 183, 140, 752, 753, 178, 120},
                 {188, 182, 138, 183, 140});
    RegisterType(otUDTList, {1, 138, 183, 184, 158, 185, 186, 28, 11, 10, 97, 2, 769, 178, 120}, {2});
    RegisterType(otSequenceList, {1, 316, 214, 53, 55, 54, 56, 245, 313, 178, 120}, {});
    RegisterType(otSynonymList, {1, 305, 178, 120}, {});
    RegisterType(otAggregateList, {1, 123, 133, 134, 135, 408, 38, 136, 137, 409, 183, 138, 178, 120}, {});
    RegisterType(otXMLSchemaCollList, {1, 180, 39, 147, 179, 178, 120}, {147, 179});
    RegisterType(otDefaultList, {1, 37, 120}, {});
    RegisterType(otRuleList, {1, 37, 120}, {});
    RegisterType(otQueueList, {1, 90, 706, 244, 241, 236, 190, 108, 120}, {});
    RegisterType(otFieldList,
                 {1, 145, 150, 151, 152, 10, 11, 153, 154, 111, 28, 113, 155, 156, 157, 27, 2, 158, 115, 160, 159, 161,
                  97, 162, 26, 164, 754, 120},
                 {162, 26, 164});
    RegisterType(otForeignKeyList, {1, 121, 155, 46, 90, 203, 204, 30, 48, 120}, {});
    RegisterType(otCheckList, {1, 121, 155, 90, 85, 120}, {});
    // The same ids as for otViewIndexList, but with 120 in front instead of at the end. The lists
    // are ordered, so the two are not interchangeable.
    RegisterType(otIndexList, {120, 1, 24, 13, 25, 108, 116, 117, 118, 119, 509}, {});
    RegisterType(otTriggerList, {1, 37, 175, 176, 140, 122, 181, 2, 155, 40, 90, 182, 138, 183, 120}, {182, 138, 183});
    RegisterType(otViewIndexList, {1, 24, 13, 25, 108, 116, 117, 118, 119, 509, 120}, {});
    RegisterType(otViewTriggerList, {1, 37, 175, 176, 140, 122, 181, 2, 155, 40, 90, 182, 138, 183, 120},
                 {182, 138, 183});
    RegisterType(otUserList,
                 {1, 189, 191, 192, 193, 194, 195, 196, 197, 199, 200, 201, 127, 128, 198, 179, 549, 757, 758, 759, 120},
                 {198, 179});
    RegisterType(otAssemblyList, {1, 130, 132, 131, 410, 178, 120}, {130, 132});
    RegisterType(otDDLTriggerList, {1, 175, 176, 140, 122, 139, 90, 40, 120}, {40});
    RegisterType(otPartitionFuncList, {1, 149, 142, 135, 148, 134, 45, 123, 120}, {142});
    RegisterType(otPartitionSchemaList, {1, 142, 108, 143, 144, 120}, {142, 143});
    RegisterType(otFullTextCatalogList, {280, 744, 745, 354, 145, 746, 178, 120}, {});
    RegisterType(otSymmetricKeyList, {421, 747, 748, 178, 120}, {});
    RegisterType(otAsymmetricKeyList, {421, 749, 178, 120}, {});
    RegisterType(otCertificateList, {662, 663, 213, 749, 750, 756, 178, 120}, {});
    RegisterType(otContractList, {1, 756, 760, 120}, {});
    RegisterType(otServiceList, {1, 756, 761, 697, 120}, {});
    RegisterType(otRouteList, {1, 756, 374, 762, 763, 764, 765, 120}, {});
    RegisterType(otRemoteServiceBindingList, {1, 756, 374, 372, 766, 120}, {});
    RegisterType(otMessageTypeList, {1, 756, 767, 768, 120}, {});
    RegisterType(otDatabase, {773, 526, 109, 132, 120}, {});

    SetPropertyDefaults(false, otFieldList, {27, 154, 153, 155, 113});
    // Both ids are also in the only-reported list of otUserList, so they start off and stay
    // report-only when switched on.
    SetPropertyDefaults(false, otUserList, {198, 179});
    SetPropertyDefaults(false, otRouteList, {764});
    // These fifteen types are exactly the ones registered with 178 above. A type that gains 178 in
    // its list needs an entry here as well, or the property starts switched on for it.
    for (TkvlObjectType type :
         {otTableList, otProcedureList, otUDFList, otUDTList, otViewList, otSchemaList, otAssemblyList,
          otCertificateList, otAsymmetricKeyList, otSymmetricKeyList, otXMLSchemaCollList, otSynonymList,
          otAggregateList, otSequenceList, otFullTextCatalogList})
        SetPropertyDefaults(false, type, {178});

    // Nesting has two levels for tables and views: a schema holds a table, and the table holds its
    // indexes, fields, keys, checks and triggers. otTableList and otViewList therefore appear both
    // as a parent and, in the last call, as a child.
    SetParentType(otTableList, {otIndexList, otFieldList, otForeignKeyList, otCheckList, otTriggerList});
    SetParentType(otViewList, {otViewIndexList, otViewTriggerList});
    SetParentType(otSchemaList, {otProcedureList, otUDFList, otUDTList, otViewList, otRuleList, otQueueList,
                                 otDefaultList, otSynonymList, otTableList, otAggregateList, otXMLSchemaCollList,
                                 otSequenceList});
}

// Gives a fresh object with the constructor's defaults, not a copy of this one; settings are
// carried over by Assign.
std::unique_ptr<TkvlCompareOptions> TnewMsCompareOptions::NewInstance() const
{
    return std::make_unique<TnewMsCompareOptions>();
}

void TnewMsCompareOptions::Assign(const TPersistent *source)
{
    TkvlCompareOptions::Assign(source);
    // Options of another class fail the cast, so just the base part is taken and both switches
    // keep their present values.
    if (auto *other = dynamic_cast<const TnewMsCompareOptions *>(source)) {
        m_ignoreAutoGen = other->m_ignoreAutoGen;
        m_ignoreFileGroup = other->m_ignoreFileGroup;
    }
}

void TnewMsCompareOptions::Load(kv::TCustomIniFile &ini, const QString &section)
{
    TkvlCompareOptions::Load(ini, section);
    // The switches are read from the fixed section "Options", whatever section the caller passed
    // for the base part. The key texts must stay the same as in Save, or saved settings come back
    // as false.
    m_ignoreAutoGen = ini.ReadBool(QStringLiteral("Options"), QStringLiteral("IgnoreAutoGen"), false);
    m_ignoreFileGroup = ini.ReadBool(QStringLiteral("Options"), QStringLiteral("IgnoreFileGroup"), false);
}

void TnewMsCompareOptions::Save(kv::TCustomIniFile &ini, const QString &section) const
{
    TkvlCompareOptions::Save(ini, section);
    ini.WriteBool(QStringLiteral("Options"), QStringLiteral("IgnoreAutoGen"), m_ignoreAutoGen);
    ini.WriteBool(QStringLiteral("Options"), QStringLiteral("IgnoreFileGroup"), m_ignoreFileGroup);
}
