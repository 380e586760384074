/*
 * Supplies report records from the project view through cursors that store just a position and a
 * record count. Values are looked up in the view at the moment they are read, through
 * TReportDataSets::View. DifferenceObjects and ObjectProperties work as master and detail: a move
 * in the first resets the second to the properties of the new row's item. The counts are stored
 * rather than worked out on each move, so RenewRangeEnds has to run after the view or its script
 * list changes and before the records are walked.
 */
#include "app/ReportDataSets.h"

#include "app/KVL_GUI_CommonFunx.h"
#include "app/ProjectViewF.h"
#include "app/uMainF.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "compare/DbKelvaneTypes.h"

// ---- the cursor ----------------------------------------------------------------------

void TReportDataSource::First()
{
    // With no records, position 0 is already the end. OnMoved runs even then, so a dependent
    // dataset does not keep the state of an earlier row.
    m_recNo = 0;
    OnMoved();
}

void TReportDataSource::Next()
{
    // The cursor may stand one past the last record, which is what Eof tests: with 3 records it
    // goes 0, 1, 2, 3 and then stays at 3. OnMoved runs even when the position did not change.
    if (m_recNo < m_count)
        ++m_recNo;
    OnMoved();
}

void TReportDataSource::Prior()
{
    if (m_recNo > 0)
        --m_recNo;
    OnMoved();
}

namespace
{

const TScriptRow *ReportRowAt(TfmProjectView *view, int recNo)
{
    // Just the lower bound is tested here; a position past the last row is passed on to the view.
    if (!view || recNo < 0)
        return nullptr;
    return view->ReportScriptRow(recNo);
}

} // namespace

// ---- DifferenceObjects ---------------------------------------------------------------

QStringList TDifferenceObjectsDataSet::FieldNames() const
{
    return {QStringLiteral("Object"),
            QStringLiteral("Object Type"),
            QStringLiteral("Difference Type"),
            QStringLiteral("Different Properties List"),
            QStringLiteral("Info"),
            QStringLiteral("Owner"),
            QStringLiteral("Script")};
}

TkvlCompareItem *TDifferenceObjectsDataSet::CurrentItem() const
{
    const TScriptRow *row = ReportRowAt(m_owner->View(), RecNo());
    return row ? row->Object : nullptr;
}

void TDifferenceObjectsDataSet::OnMoved()
{
    // A row without an item passes null, which leaves ObjectProperties with a range end of 1.
    m_owner->ResetObjectProperties(CurrentItem());
}

void TDifferenceObjectsDataSet::GetValue(const QString &name, QVariant &value)
{
    const TScriptRow *row = ReportRowAt(m_owner->View(), RecNo());
    if (!row || !FieldNames().contains(name))
        return;
    // The script belongs to the row and not to the item, so it is read before the item is tested
    // and a row without an item still delivers it.
    if (name == QLatin1String("Script")) {
        value = row->Script;
        return;
    }
    TkvlCompareItem *item = row->Object;
    if (!item)
        return;
    if (name == QLatin1String("Object Type")) {
        value = GetObjectTypeCaption(item->GetObjectType());
    } else if (name == QLatin1String("Object")) {
        value = item->GetFullName();
    } else if (name == QLatin1String("Difference Type")) {
        value = item->GetStateCaption();
    } else if (name == QLatin1String("Different Properties List")) {
        value = item->GetDifferentPropertiesText();
    } else if (name == QLatin1String("Info")) {
        value = item->GetStateText();
    } else if (name == QLatin1String("Owner")) {
        // Set first, so an item without a collection or an owner yields an empty text instead of
        // leaving the caller's value unchanged.
        value = QString();
        // A top-level collection is owned by the root item, a child
        // collection by the table (or other object) it belongs to.
        if (TkvlCompareItemsCollection *collection = item->GetItemsCollection(); collection && collection->Owner)
            value = collection->Owner->GetFullName();
    }
}

// ---- ObjectProperties ----------------------------------------------------------------

QStringList TObjectPropertiesDataSet::FieldNames() const
{
    return {QStringLiteral("Property Name"), QStringLiteral("Source Value"), QStringLiteral("Target Value"),
            QStringLiteral("Equal")};
}

void TObjectPropertiesDataSet::GetValue(const QString &name, QVariant &value)
{
    if (!FieldNames().contains(name))
        return;
    // The item comes from the master's cursor at every read, so a record here is a property of
    // whichever difference is current.
    TkvlCompareItem *item = m_owner->DifferenceObjects.CurrentItem();
    TkvlCompareOptionsCollection *options = item ? m_owner->TypeOptionsOf(item) : nullptr;
    // ResetObjectProperties leaves one record even when there are no options. That record passes
    // Eof but has no values, and this test catches it.
    if (!options || RecNo() >= options->Count())
        return;
    const TkvlCompareOption *option = options->GetItems(RecNo());
    // The names were checked above, so the last branch can only be "Equal".
    if (name == QLatin1String("Property Name"))
        value = option->GetCaption();
    else if (name == QLatin1String("Source Value"))
        value = item->GetPropertyText(option->PropertyId, 0);
    else if (name == QLatin1String("Target Value"))
        value = item->GetPropertyText(option->PropertyId, 1);
    else
        value = item->IsPropertyEqual(option->PropertyId);
}

// ---- SummaryInfo ---------------------------------------------------------------------

QStringList TSummaryInfoDataSet::FieldNames() const
{
    // "Only target" is written with a small "t" in every report.
    return {QStringLiteral("Element"),     QStringLiteral("Count"),     QStringLiteral("Only Source"),
            QStringLiteral("Only target"), QStringLiteral("Different"), QStringLiteral("Identical")};
}

void TSummaryInfoDataSet::GetValue(const QString &name, QVariant &value)
{
    TfmProjectView *view = m_owner->View();
    TkvlDatabaseItem *root = view ? view->GetRootItem() : nullptr;
    // At the end of the data the position equals the number of collections, so the upper bound is
    // needed as well as the null tests.
    if (!root || !root->Collections || RecNo() < 0 || RecNo() >= root->Collections->GetCount())
        return;
    const TkvlCompareItemsCollection *collection = root->Collections->GetItems(RecNo());
    if (name == QLatin1String("Element"))
        value = collection->GetCaption();
    else if (name == QLatin1String("Count"))
        value = collection->GetTotalCount();
    else if (name == QLatin1String("Only Source"))
        value = collection->SourceOnlyCount;
    else if (name == QLatin1String("Only target"))
        value = collection->TargetOnlyCount;
    else if (name == QLatin1String("Different"))
        value = collection->DifferentCount;
    else if (name == QLatin1String("Identical"))
        value = collection->IdenticalCount;
}

// ---- the three together --------------------------------------------------------------

TReportDataSets::TReportDataSets(TViewProvider provider) : m_provider(std::move(provider)) {}

TReportDataSets::~TReportDataSets() = default;

IReportDataSource *TReportDataSets::Find(const QString &userName)
{
    // The datasets are members, so the pointer returned is valid as long as this object and must
    // not be deleted. Names are compared with regard to case.
    for (IReportDataSource *source : std::initializer_list<IReportDataSource *>{&DifferenceObjects, &ObjectProperties,
                                                                                &SummaryInfo}) {
        if (source->UserName() == userName)
            return source;
    }
    return nullptr;
}

TfmProjectView *TReportDataSets::View() const
{
    // A provider's answer is final: when it returns null, neither the main window nor the
    // remembered view is tried.
    if (m_provider)
        return m_provider();
    if (TfmQUENDbKelvaneMain *main = MainForm()) {
        if (TfmProjectView *view = main->GetActiveProjectView())
            return view;
    }
    // Reached without a main window and also when the main window has no active view. The QPointer
    // turns null when the view is destroyed.
    return m_lastView.data();
}

void TReportDataSets::RenewRangeEnds(TfmProjectView *view)
{
    if (view)
        m_lastView = view;
    // The counts come from the view the datasets will read, which need not be the one passed in: a
    // provider or an active view takes precedence over it.
    TfmProjectView *active = View();
    DifferenceObjects.SetRangeEndCount(active ? active->ReportScriptRowCount() : 0);
    TkvlDatabaseItem *root = active ? active->GetRootItem() : nullptr;
    SummaryInfo.SetRangeEndCount(root && root->Collections ? root->Collections->GetCount() : 0);
}

TkvlCompareOptionsCollection *TReportDataSets::TypeOptionsOf(TkvlCompareItem *item) const
{
    if (!item)
        return nullptr;
    TfmProjectView *view = View();
    TkvlCompareOptions *options = view ? view->GetCompareOptions() : nullptr;
    // The view's options come first; the options at the item's root serve when there is no view or
    // it has none.
    if (!options)
        options = item->GetRootOptions();
    if (!options)
        return nullptr;
    // The database item is looked up by its own type, so it needs no collection. Other items use
    // the type of the collection that holds them.
    if (item->GetObjectType() == otDatabase)
        return options->GetOptionsByType(otDatabase);
    TkvlCompareItemsCollection *collection = item->GetItemsCollection();
    return collection ? options->GetOptionsByType(collection->ObjectType) : nullptr;
}

void TReportDataSets::ResetObjectProperties(TkvlCompareItem *item)
{
    ObjectProperties.Rewind();
    // Without options the single record stays, so a band over the properties still runs once with
    // empty values. Options with a count of 0 give no record at all.
    ObjectProperties.SetRangeEndCount(1);
    if (TkvlCompareOptionsCollection *options = TypeOptionsOf(item))
        ObjectProperties.SetRangeEndCount(options->Count());
}

TReportDataSets &MainReportDataSets()
{
    // Built on the first call without a provider, so it follows the main window, and kept until
    // the program ends.
    static TReportDataSets dataSets;
    return dataSets;
}
