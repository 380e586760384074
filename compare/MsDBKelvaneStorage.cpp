/*
 * Compares partition functions, partition schemes and full-text catalogs between two databases and
 * writes the scripts that bring the target in line. For each property id, CompareProperty runs the
 * base handling first and then displays, compares or copies the value according to the mode, with
 * object1 as the side copied from and object2 as the side written to. Whether a difference leads
 * to a drop and create or to a change in place is decided by MustRecreate. Functions and schemes
 * are tied together by name: before change scripts are built, the target schemes are told which
 * filegroup each source boundary belongs to.
 */
#include "compare/MsDBKelvaneStorage.h"

#include "compare/MsDBKelvanePropertyModes.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLFullText.h"
#include "mssql/MSSQLPartitions.h"
#include "mssql/MSSQLTypes.h"

using namespace mspm;

namespace
{

// Joins the names in column order, such as "Title, Body"; a catalog without a column list gives an
// empty string.
QString FullTextColumnNames(TMSFullTextCatalog *catalog)
{
    QStringList names;
    if (TMSFullTextIndexColumns *columns = catalog->GetColumns())
        for (int i = 0; i < columns->Count(); ++i)
            names << columns->GetItems(i)->GetName();
    return names.join(QStringLiteral(", "));
}

// Indexes are compared through their CREATE texts, so a difference counts only if it shows in that
// text. Two missing lists are equal, a missing and an existing one are not, even when the existing
// one is empty.
bool SameFullTextIndices(TMSFullTextCatalog *a, TMSFullTextCatalog *b)
{
    TMSFullTextIndices *x = a->GetIndices();
    TMSFullTextIndices *y = b->GetIndices();
    if (!x || !y)
        return x == y;
    return x->Count() == y->Count() && x->GetCreateSQL() == y->GetCreateSQL();
}

} // namespace

// Records on the target scheme, for each boundary of the source's function, the filegroup the
// source keeps that boundary's partition on. With ranges 10, 20 and filegroups A, B, C, RANGE LEFT
// gives 10 to A and 20 to B, RANGE RIGHT gives 10 to B and 20 to C. Entries already in the map are
// not cleared first.
void FillNextUsedFilegroups(TMSPartitionScheme *target, TMSPartitionScheme *source,
                            TMSDatabase *sourceDatabase)
{
    if (!target || !source || !sourceDatabase || !sourceDatabase->PartitionFuncs)
        return;
    // The scheme holds only the name of its function, so the function is looked up in the source
    // database, never in the target.
    TMSPartitionFunc *function = sourceDatabase->PartitionFuncs->FindObject(source->GetFuncName());
    if (!function)
        return;
    const QStringList &ranges = function->GetRanges();
    const QStringList &filegroups = source->GetFilegroups();
    // Partition n lies on the scheme's n-th filegroup; boundary i ends
    // partition i (RANGE LEFT) or starts partition i + 1 (RANGE RIGHT).
    const int shift = function->GetIsRightRange() ? 1 : 0;
    for (int i = 0; i < ranges.size(); ++i) {
        const int index = i + shift;
        // A boundary with no filegroup at its position gets no entry: with RANGE RIGHT and a
        // single filegroup, the first boundary already asks for index 1 and is left out.
        if (index < filegroups.size())
            target->NextUsedFilegroups.insert(ranges[i], filegroups[index]);
    }
}

// ---- partition functions ---------------------------------------------------------------

bool TMSPartitionFuncItem::MustRecreate(int direction)
{
    // SQL Server refuses to drop a partition function that a scheme is built on, so only an unused
    // one is dropped and created again; one in use is changed in place. Without a target the
    // answer is false.
    auto *target = dynamic_cast<TMSPartitionFunc *>(GetDirectionObject(1, direction));
    return target && !target->IsUsed();
}

// SPLIT RANGE puts the new partition on the filegroup marked NEXT USED in each scheme of the
// function. The filegroups are therefore filled in for the target's schemes before the base method
// adds the change script.
void TMSPartitionFuncItem::AddChangeScript(TMetaObject *object, int direction)
{
    auto *target = dynamic_cast<TMSPartitionFunc *>(object);
    auto *source = dynamic_cast<TMSPartitionFunc *>(GetDirectionObject(0, direction));
    TMSDatabase *targetDatabase = target ? target->GetMSDatabase() : nullptr;
    TMSDatabase *sourceDatabase = source ? source->GetMSDatabase() : nullptr;
    if (targetDatabase && sourceDatabase && targetDatabase->PartitionSchemes &&
        sourceDatabase->PartitionSchemes) {
        TMSPartitionSchemes *schemes = targetDatabase->PartitionSchemes;
        for (int i = 0; i < schemes->Count(); ++i) {
            TMSPartitionScheme *scheme = schemes->GetItems(i);
            if (scheme->GetFuncName() != target->GetName())
                continue;
            // Schemes are paired by name. If the source has no scheme of that name, the null
            // result makes the helper return without adding entries.
            FillNextUsedFilegroups(scheme, sourceDatabase->PartitionSchemes->FindObject(scheme->GetName()),
                                   sourceDatabase);
        }
    }
    TMsCompareItem::AddChangeScript(object, direction);
}

void TMSPartitionFuncItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                           quint16 propertyId, QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    auto *f1 = dynamic_cast<TMSPartitionFunc *>(object1);
    auto *f2 = dynamic_cast<TMSPartitionFunc *>(object2);
    switch (propertyId) {
    case 45:
        Value(
            mode, f1, f2, text, [](TMSPartitionFunc *f) { return f->GetParamCollation(); }, Same,
            [](TMSPartitionFunc *f, const QString &v) { f->SetParamCollation(v); });
        break;
    case 123:
        Value(
            mode, f1, f2, text, [](TMSPartitionFunc *f) { return f->GetParamType(); },
            [](TMSFieldType type) { return FieldTypeName(type); },
            [](TMSPartitionFunc *f, TMSFieldType v) { f->SetParamType(v); });
        break;
    case 134:
        Value(
            mode, f1, f2, text, [](TMSPartitionFunc *f) { return f->GetParamPrecision(); }, Number,
            [](TMSPartitionFunc *f, int v) { f->SetParamPrecision(v); });
        break;
    case 135:
        Value(
            mode, f1, f2, text, [](TMSPartitionFunc *f) { return f->GetParamSize(); }, Number,
            [](TMSPartitionFunc *f, int v) { f->SetParamSize(v); });
        break;
    // Being in use follows from other objects, so it is shown and compared but has no setter to
    // copy it.
    case 142:
        Value(
            mode, f1, f2, text, [](TMSPartitionFunc *f) { return f->IsUsed(); }, YesNo, NoCopy());
        break;
    // The list is taken from f1 and not from the joined text, which could not be split back
    // reliably if a boundary value contained a comma.
    case 148:
        // Through the setter: a function in use turns the recorded change
        // into SPLIT and MERGE.
        Value(
            mode, f1, f2, text, [](TMSPartitionFunc *f) { return f->GetRanges().join(QStringLiteral(", ")); },
            Same, [f1](TMSPartitionFunc *f, const QString &) { f->SetRanges(f1->GetRanges()); });
        break;
    case 149:
        Value(
            mode, f1, f2, text, [](TMSPartitionFunc *f) { return f->GetIsRightRange(); }, YesNo,
            [](TMSPartitionFunc *f, bool v) { f->SetIsRightRange(v); });
        break;
    default:
        break;
    }
}

// ---- partition schemes -----------------------------------------------------------------

void TMSPartitionSchemeItem::BeforeCompareProperties(int direction)
{
    TMsCompareItem::BeforeCompareProperties(direction);
    auto *source = dynamic_cast<TMSPartitionScheme *>(GetDirectionObject(0, direction));
    auto *target = dynamic_cast<TMSPartitionScheme *>(GetDirectionObject(1, direction));
    // Done before the properties are handled, so the filegroups are known by the time differences
    // are copied to the target. It needs both sides; a scheme present on one side only is left
    // alone.
    if (source && target)
        FillNextUsedFilegroups(target, source, source->GetMSDatabase());
}

void TMSPartitionSchemeItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                             quint16 propertyId, QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    auto *s1 = dynamic_cast<TMSPartitionScheme *>(object1);
    auto *s2 = dynamic_cast<TMSPartitionScheme *>(object2);
    switch (propertyId) {
    case 108:
        // The option affects comparing only: display still shows the filegroups and copying still
        // transfers them. If one side is missing, the normal comparison below applies.
        if (mode == cpmCompare && s1 && s2 && IgnoreFileGroup()) {
            text = Equal(true);
            break;
        }
        Value(
            mode, s1, s2, text,
            [](TMSPartitionScheme *s) { return s->GetFilegroups().join(QStringLiteral(", ")); }, Same,
            [s1](TMSPartitionScheme *s, const QString &) { s->AssignFilegroups(s1->GetFilegroups()); });
        break;
    case 142:
        Value(
            mode, s1, s2, text, [](TMSPartitionScheme *s) { return s->IsUsed(); }, YesNo, NoCopy());
        break;
    // Shown and compared only; a copy leaves the target's flag as it is.
    case 143:
        Value(
            mode, s1, s2, text, [](TMSPartitionScheme *s) { return s->IsDefault; }, YesNo, NoCopy());
        break;
    case 144:
        Value(
            mode, s1, s2, text, [](TMSPartitionScheme *s) { return s->GetFuncName(); }, Same,
            [](TMSPartitionScheme *s, const QString &v) { s->SetFuncName(v); });
        break;
    default:
        break;
    }
}

// ---- full-text catalogs ----------------------------------------------------------------

bool TMsFullTextCatalogItem::MustRecreate(int direction)
{
    // ALTER FULLTEXT CATALOG can change neither the filegroup (280) nor the path (354), so a
    // difference in either forces a drop and create. DifferentProperties must already hold the
    // result of the comparison when this is called.
    Q_UNUSED(direction);
    return DifferentProperties.contains(280) || DifferentProperties.contains(354);
}

void TMsFullTextCatalogItem::AddChangeScript(TMetaObject *object, int direction)
{
    // The indexes the catalog gives up are dropped with the other drops,
    // before the key indexes they use may be dropped or rebuilt; those it
    // gains are created with the change, after the keys.
    if (auto *catalog = dynamic_cast<TMSFullTextCatalog *>(object)) {
        const QString drops = catalog->GetIndices()->TakeDropScript();
        if (!drops.isEmpty())
            GetScripts(direction).AddScript(drops, skDrop, 0, GetDropOrder());
    }
    // Built after the drop statements have been taken out above, so keep this order. A null object
    // gives an empty text.
    const QString text = object ? object->GetModificationSQL() : QString();
    GetScripts(direction).AddScript(text, skChange, quint8(GetScriptStage()), GetChangeOrder());
    // This override does not call the base method, so the grants have to be added here.
    AddGrantsScript(object, direction);
}

// A catalog that stays goes the base way. For a re-created one the text comes from
// GetModificationSQL but is filed as a create script, in create order, so that it runs among the
// creations and not among the changes.
void TMsFullTextCatalogItem::AddApplyScript(TMetaObject *object, int direction, bool recreate)
{
    if (!recreate) {
        TMsCompareItem::AddApplyScript(object, direction, recreate);
        return;
    }
    const QString text = object ? object->GetModificationSQL() : QString();
    GetScripts(direction).AddScript(text, ScriptKind(skCreate, recreate), 0, GetCreateOrder());
}

void TMsFullTextCatalogItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                             quint16 propertyId, QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    auto *c1 = dynamic_cast<TMSFullTextCatalog *>(object1);
    auto *c2 = dynamic_cast<TMSFullTextCatalog *>(object2);
    // From here on c1 is known to exist, while c2 may still be null and is checked where it is
    // used directly.
    if (!c1)
        return;
    switch (propertyId) {
    case 145:
        Value(
            mode, c1, c2, text, [](TMSFullTextCatalog *c) { return c->GetPrincipal(); }, Same,
            [](TMSFullTextCatalog *c, const QString &v) { c->SetPrincipal(v); });
        break;
    case 280:
        Value(
            mode, c1, c2, text, [](TMSFullTextCatalog *c) { return c->FileGroup; }, Same,
            [](TMSFullTextCatalog *c, const QString &v) { c->FileGroup = v; });
        break;
    case 354:
        Value(
            mode, c1, c2, text, [](TMSFullTextCatalog *c) { return c->GetPath(); }, Same,
            [](TMSFullTextCatalog *c, const QString &v) { c->SetPath(v); });
        break;
    case 744:
        Value(
            mode, c1, c2, text, [](TMSFullTextCatalog *c) { return c->GetAccentSensitive(); }, YesNo,
            [](TMSFullTextCatalog *c, bool v) { c->SetAccentSensitive(v); });
        break;
    case 745:
        Value(
            mode, c1, c2, text, [](TMSFullTextCatalog *c) { return c->GetIsDefault(); }, YesNo,
            [](TMSFullTextCatalog *c, bool v) { c->SetIsDefault(v); });
        break;
    // Display and comparison look at different things: the text lists the column names, but
    // equality depends on the indexes. Two catalogs can thus show the same columns and still
    // differ. Copying does nothing unless both sides have an index list.
    case 746:
        if (mode == cpmDisplay)
            text = FullTextColumnNames(c1);
        else if (mode == cpmCompare && c2)
            text = Equal(SameFullTextIndices(c1, c2));
        else if (mode == cpmCopy && c2 && c1->GetIndices() && c2->GetIndices()) {
            c2->GetIndices()->Assign(c1->GetIndices());
            // The indexed columns go with their indexes: the index CREATE
            // texts list them from the catalog's columns.
            if (c1->GetColumns() && c2->GetColumns())
                c2->GetColumns()->Assign(c1->GetColumns());
        }
        break;
    default:
        break;
    }
}
