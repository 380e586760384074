/*
 * Compares two databases and turns their differences into change scripts, one final list for each
 * direction. Analyze loads the collections, CompareAll classifies them and compares the databases'
 * own properties, and BuildScripts then moves the items' scripts into the final lists, which
 * FinalScriptText, LeftOutNotes and RunEndMessage read. They must run in that order, since each
 * step works on what the one before it left. A cancel set during Analyze also stops CompareAll,
 * because only the start of Analyze clears the flag here. While scripts are emitted, m_collected
 * and m_summaries carry state between the stages and are emptied at the end.
 */
#include "compare/BaseDbKelvaneDatabase.h"

#include "compare/BaseClasses.h"
#include "metadata/BaseMetaTypes.h"
#include "metadata/MetaDatabase.h"

#include <algorithm>

TkvlDatabaseItem::TkvlDatabaseItem(TMetaDatabase *source, TkvlCompareOptions *options, TMetaDatabase *target)
    : TkvlCompareItem(nullptr)
{
    SetOptions(options);
    SetObjects(0, source);
    SetObjects(1, target);
    m_finalScripts[0] = std::make_unique<TkvlFinalScriptList>();
    m_finalScripts[1] = std::make_unique<TkvlFinalScriptList>();
}

TkvlDatabaseItem::~TkvlDatabaseItem()
{
    // The options hold a raw pointer back to this item, so it has to be cleared before the item is
    // gone.
    SetOptions(nullptr);
    // The collections go before the final lists' scripts could be read.
    Collections.reset();
}

void TkvlDatabaseItem::AfterConstruction()
{
    if (m_constructed)
        return;
    // Set before the children are created, so a second or nested call returns at once and the
    // children are created once.
    m_constructed = true;
    CreateChildren();
}

// Keeps the link between item and options two-way. Nothing is deleted here: the old options are
// only detached.
void TkvlDatabaseItem::SetOptions(TkvlCompareOptions *options)
{
    // The old options may have been given to another database item since; then their pointer
    // belongs to that item and is left alone.
    if (m_options && m_options->DatabaseItem == this)
        m_options->DatabaseItem = nullptr;
    m_options = options;
    if (m_options)
        m_options->DatabaseItem = this;
}

TMetaDatabase *TkvlDatabaseItem::GetDatabase(int side) const
{
    // Gives null when the side holds no object or one that is not a database.
    return dynamic_cast<TMetaDatabase *>(GetObjects(side));
}

// The caption serves to tell the sides apart, so it is empty when both names are equal or a side
// is missing. With "Sales" and "Archive", each side gives its full name; with "Sales" twice, both
// give an empty string.
QString TkvlDatabaseItem::GetSideCaption(int side) const
{
    TMetaObject *source = GetObjects(0);
    TMetaObject *target = GetObjects(1);
    if (!source || !target || source->GetName() == target->GetName())
        return QString();
    TMetaObject *object = GetObjects(side);
    return object ? object->GetFullName(false, false) : QString();
}

int TkvlDatabaseItem::GetObjectCount() const
{
    int total = 0;
    if (Collections) {
        for (int i = 0; i < Collections->GetCount(); ++i)
            total += Collections->GetItems(i)->GetTotalCount();
    }
    return total;
}

int TkvlDatabaseItem::SumOfCounts(int state) const
{
    int total = 0;
    if (Collections) {
        for (int i = 0; i < Collections->GetCount(); ++i)
            total += Collections->GetItems(i)->GetStateCount(state);
    }
    return total;
}

int TkvlDatabaseItem::CountItemsByState(const QString &schema, int state, bool includeIdentical) const
{
    int total = 0;
    if (Collections) {
        for (int i = 0; i < Collections->GetCount(); ++i)
            total += Collections->GetItems(i)->CountItems(schema, state, includeIdentical);
    }
    return total;
}

// Reloads the collections of the given types; a null or empty set means all types. A cancelled run
// returns without AfterAnalyze, while a run with no collections still calls it.
void TkvlDatabaseItem::Analyze(const TkvlObjectTypeSet *types, const TAnalyzeCallback &callback)
{
    Cancelled = false;
    if (!Collections || Collections->GetCount() == 0) {
        AfterAnalyze();
        return;
    }
    for (int i = 0; i < Collections->GetCount(); ++i) {
        if (Cancelled)
            return;
        TkvlCompareItemsCollection *collection = Collections->GetItems(i);
        // This test comes before the type filter, so a disabled type loses its old items even when
        // it was not asked for. An enabled type outside the filter keeps its items.
        if (!collection->IsTypeEnabled()) {
            collection->ClearItems();
            continue;
        }
        if (types && !types->IsEmpty() && !types->Contains(collection->ObjectType))
            continue;
        collection->ClearItems();
        if (callback) {
            QString message;
            // A caption that cannot be found must not stop the analysis: the message stays empty
            // and the callback is still called.
            try {
                const TdbObjectInfo &info = EnsureObjectInfo(collection->ObjectType);
                message = FormatMetaLocalizedString(QStringLiteral("sAnalyzingObjects"),
                                                    QStringLiteral("Analyzing objects: %s"), {info.GetCaption()}) +
                          QStringLiteral("... ");
            } catch (const Exception &) {
            }
            callback(message);
        }
        // The callback may have set Cancelled, so it is tested again before the load starts.
        if (Cancelled)
            return;
        collection->Load();
    }
    AfterAnalyze();
}

void TkvlDatabaseItem::CompareAll(const TkvlObjectTypeSet *types)
{
    if (Cancelled)
        return;
    // The databases' own properties are compared whatever the type filter says; only the database
    // options decide it.
    if (TkvlCompareOptionsCollection *database = m_options ? m_options->GetOptionsByType(otDatabase) : nullptr;
        database && database->IsEnabled()) {
        CompareDatabaseProperties(0);
        CompareDatabaseProperties(1);
    }
    if (!Collections)
        return;
    for (int i = 0; i < Collections->GetCount(); ++i) {
        TkvlCompareItemsCollection *collection = Collections->GetItems(i);
        if (types && !types->IsEmpty() && !types->Contains(collection->ObjectType))
            continue;
        if (!collection->IsTypeEnabled() || collection->AllExcluded())
            continue;
        if (Cancelled)
            return;
        if (OnCompareProgress)
            OnCompareProgress(collection->ObjectType);
        collection->Classify();
    }
}

// Returns null when no class factory is registered; CompareDatabaseProperties then records
// differences but copies and scripts nothing.
TMetaObjectPtr<TMetaDatabase> TkvlDatabaseItem::CreateSpareDatabase(TMetaDatabase *target)
{
    TBaseClasses *classes = GlobalClasses();
    if (!classes)
        return nullptr;
    TMetaDatabaseClass make = classes->GetDatabaseClass();
    return make ? make() : nullptr;
}

void TkvlDatabaseItem::AssignSpareDatabase(TMetaDatabase *spare, TMetaDatabase *source)
{
    spare->Assign(source);
}

void TkvlDatabaseItem::ResetCopiedProperties(TMetaDatabase *target)
{
    target->ResetModifications(false);
}

void TkvlDatabaseItem::ResetComparedDatabase(TMetaDatabase *target)
{
    target->ResetModifications(false);
}

// Finds the differing properties of the direction's target and scripts them by really changing the
// target for a while. Example: target has X, source has Y. X is kept in the spare, the target is
// set to Y, the change script is made from the target, and X is put back. State and
// DifferentProperties start afresh in each call, so after both directions they describe the later
// one.
void TkvlDatabaseItem::CompareDatabaseProperties(int direction)
{
    if (IsExcluded())
        return;
    GetScripts(direction).Clear();
    DifferentProperties.clear();
    auto *target = dynamic_cast<TMetaDatabase *>(GetDirectionObject(1, direction));
    auto *source = dynamic_cast<TMetaDatabase *>(GetDirectionObject(0, direction));
    if (!target || !source)
        return;
    // Whatever an earlier step left recorded would go into the change script.
    ResetComparedDatabase(target);
    TMetaObjectPtr<TMetaDatabase> spare = CreateSpareDatabase(target);
    if (spare)
        AssignSpareDatabase(spare.get(), source);
    State = csIdentical;
    TkvlCompareOptionsCollection *typeOptions = m_options ? m_options->GetOptionsByType(otDatabase) : nullptr;

    // Put the target's values back on every way out.
    QVector<quint16> saved;
    // Does nothing while saved is empty, which also covers a null spare, as ids are added only
    // when there is one. The modifications are reset after the copying so that putting values back
    // does not count as a change.
    auto restore = [&] {
        QString ignored;
        for (quint16 id : saved)
            CompareProperty(cpmCopy, spare.get(), target, id, ignored);
        if (!saved.isEmpty())
            ResetCopiedProperties(target);
        saved.clear();
    };
    try {
        bool changed = false;
        if (typeOptions) {
            for (int i = 0; i < typeOptions->Count(); ++i) {
                const TkvlCompareOption *option = typeOptions->GetItems(i);
                if (!option->Compared || IsPropertyEqual(option->PropertyId))
                    continue;
                // A compare-only property is still reported as different below, but the target
                // keeps its value and no script comes from it.
                if (!option->CompareOnly && spare) {
                    QString ignored;
                    CompareProperty(cpmCopy, target, spare.get(), option->PropertyId, ignored);
                    // The id is recorded after the old value is in the spare and before the target
                    // changes, so a failure in CopyProperty still gets this property restored.
                    saved.append(option->PropertyId);
                    CopyProperty(option->PropertyId, direction);
                    changed = true;
                }
                State = csDifferent;
                DifferentProperties.append(option->PropertyId);
            }
        }
        AfterCompareProperties();
        // Must run before restore, while the target still holds the new values. The options
        // pointer needs no test of its own: changed is true only if there were options.
        if (changed && typeOptions->GetScriptFlag(sfAlter))
            AddChangeScript(target, direction);
    } catch (...) {
        // A second failure while restoring is swallowed so that the caller gets the first one,
        // rethrown below.
        try {
            restore();
        } catch (...) {
        }
        throw;
    }
    restore();
}

void TkvlDatabaseItem::BuildScripts()
{
    // The dependencies are calculated once and serve both directions.
    std::unique_ptr<TkvlDepsCalculator> calculator = CreateDepsCalculator();
    calculator->CalculateAll();
    // Both directions emit the scripts of the same items: collected once.
    TkvlSortedItems items;
    CollectItems(Collections.get(), items, false, nullptr);
    EmitItemScripts(0, *calculator, items);
    EmitItemScripts(1, *calculator, items);
}

// Reads the final list, so the scripts must have been emitted first. Notes come in order of first
// appearance, without duplicates.
QStringList TkvlDatabaseItem::LeftOutNotes(int direction) const
{
    QStringList notes;
    const TkvlFinalScriptList &list = GetFinalScripts(direction);
    const TkvlCompareItem *previous = nullptr;
    for (int i = 0; i < list.Count(); ++i) {
        const TkvlCompareItem *item = list.GetScriptListItem(i)->Item;
        // Notes belong to the item, not to one script, so a run of scripts from one item is read
        // once. For items A, A, B, A the notes of A are read twice, and the contains test drops
        // the repeats.
        if (!item || item == previous)
            continue;
        previous = item;
        for (const QString &note : item->GetScripts(direction).LeftOutNotes)
            if (!notes.contains(note))
                notes << note;
    }
    return notes;
}

QString TkvlDatabaseItem::FinalScriptHeader(int direction) const
{
    const QStringList notes = LeftOutNotes(direction);
    if (notes.isEmpty())
        return QString();
    // Each note is one line already: its names were kept on it.
    QString header = QStringLiteral("-- This script leaves out what no statement can do; a note stands in "
                                    "its place:\r\n");
    // The leading dashes cover one line only; a line break inside a note would put its rest into
    // the script as a statement.
    for (const QString &note : notes)
        header += QStringLiteral("--   ") + note + QStringLiteral("\r\n");
    return header;
}

QString TkvlDatabaseItem::FinalScriptText(int direction) const
{
    QStringList texts;
    const TkvlFinalScriptList &list = GetFinalScripts(direction);
    for (int i = 0; i < list.Count(); ++i)
        texts << list.GetScriptListItem(i)->Text;
    const QString header = FinalScriptHeader(direction);
    const QString body = texts.join(QStringLiteral("\r\n\r\n"));
    // The header already ends with a line break, so one more leaves a blank line before the body,
    // as between two scripts.
    return header.isEmpty() ? body : header + QStringLiteral("\r\n") + body;
}

// Errors take precedence: with any error the left-out notes are not mentioned.
QString TkvlDatabaseItem::RunEndMessage(int direction, int errorCount) const
{
    if (errorCount > 0)
        return QStringLiteral("The script ran with %1 error(s).").arg(errorCount);
    const QStringList notes = LeftOutNotes(direction);
    if (notes.isEmpty())
        return QStringLiteral("The script ran successfully.");
    QString message = QStringLiteral("The script ran, but it left out what no statement can do:");
    for (const QString &note : notes)
        message += QStringLiteral("\n") + note;
    return message;
}

// Builds one direction only. Unlike BuildScripts it does not run the calculation, so the
// calculator must come ready for use.
void TkvlDatabaseItem::BuildItemScripts(int direction, TkvlDepsCalculator &calculator)
{
    TkvlSortedItems items;
    CollectItems(Collections.get(), items, false, nullptr);
    EmitItemScripts(direction, calculator, items);
}

void TkvlDatabaseItem::EmitItemScripts(int direction, TkvlDepsCalculator &calculator, TkvlSortedItems &items)
{
    // Keeps the index within the two lists: 2 becomes 0 and 3 becomes 1.
    direction &= 1;
    GetFinalScripts(direction).Clear();

    // Every script of this emission starts unemitted, the root's own too:
    // each list starts an emission of its own number. Most items (the
    // identical pairs) have no scripts in the direction: the stages walk
    // only those that have, in the same order.
    // The walk keeps what the stages ask of each list (its stages, whether
    // it has order codes), so that a stage visits only the items that have
    // scripts in it. Nothing between the walk and the last stage changes a
    // list.
    const quint32 emission = NewEmissionNumber();
    GetScripts(direction).StartEmission(emission);
    TkvlSortedItems scripted;
    m_summaries.clear();
    for (int i = 0; i < items.Count(); ++i) {
        // Only a hint to load the list early; the bound keeps the index in range and the result is
        // the same without it.
        if (i + 8 < items.Count())
            __builtin_prefetch(&items.GetItems(i + 8)->GetScripts(direction));
        TkvlCompareItem *item = items.GetItems(i);
        TkvlItemScriptList &list = item->GetScripts(direction);
        if (list.Count() == 0)
            continue;
        list.StartEmission(emission);
        scripted.Add(item);
        // Entry i of m_summaries describes item i of scripted, so both must grow together.
        m_summaries.push_back({list.GetStageMask(), list.HasOrderCodes()});
    }
    m_summarized = &scripted;
    // scripted is a local list, so the pointer to it must be dropped on every way out, an
    // exception included.
    struct TForget {
        TkvlDatabaseItem *self;
        ~TForget()
        {
            self->m_summarized = nullptr;
            self->m_summaries.clear();
        }
    } forget{this};
    // Runs after m_summarized is set, so that it can use the summaries, and before the stages,
    // which leave scripts with an order code to m_collected.
    CollectOrderedScripts(scripted, direction);

    if (m_options && m_options->GetUseDependency()) {
        // The hooks and the ordered step get the full item list, not just the items that have
        // scripts.
        BeforeEmitScripts(direction, items);
        EmitStage(scripted, 0, direction);
        EmitOrderedScripts(direction, items, calculator);
        EmitStage(scripted, 2, direction);
        AfterEmitScripts(direction, items);
    } else {
        EmitUnorderedScripts(direction, items);
    }
    m_collected.clear();
}

void TkvlDatabaseItem::CollectCandidates(TkvlSortedItems &items, bool includeAll) const
{
    CollectItems(Collections.get(), items, includeAll, nullptr);
}

// Without dependencies, stage and order code are ignored: the root's scripts come first, then each
// item's in list order.
void TkvlDatabaseItem::EmitUnorderedScripts(int direction, TkvlSortedItems &items)
{
    TkvlItemScriptList &own = GetScripts(direction);
    for (int s = 0; s < own.Count(); ++s)
        EmitScript(own.GetItems(s), direction);
    for (int i = 0; i < items.Count(); ++i) {
        TkvlItemScriptList &list = items.GetItems(i)->GetScripts(direction);
        for (int s = 0; s < list.Count(); ++s)
            EmitScript(list.GetItems(s), direction);
    }
}

void TkvlDatabaseItem::CollectOrderedScripts(TkvlSortedItems &items, int direction)
{
    m_collected.clear();
    TkvlItemScriptList &own = GetScripts(direction);
    // The root's own scripts are collected whatever their order code; those of the items only if
    // the code is not 0.
    for (int s = 0; s < own.Count(); ++s)
        m_collected.push_back(own.GetItems(s));
    const bool summarized = &items == m_summarized;
    for (int i = 0; i < items.Count(); ++i) {
        if (summarized && !m_summaries[size_t(i)].OrderCodes)
            continue;
        TkvlItemScriptList &list = items.GetItems(i)->GetScripts(direction);
        if (!list.HasOrderCodes())
            continue;
        for (int s = 0; s < list.Count(); ++s) {
            if (list.GetItems(s)->Order != 0)
                m_collected.push_back(list.GetItems(s));
        }
    }
}

void TkvlDatabaseItem::EmitStage(TkvlSortedItems &items, int stage, int direction)
{
    // Stages are bits of a mask, hence the range: stage 2 is tested with 1u << 2, which is 4.
    if (stage < 0 || stage > 7)
        return;
    // The summaries fit this one list only, compared by address. Any other list takes the slower
    // path below, which asks each script list for its mask.
    if (&items == m_summarized) {
        for (int i = 0; i < items.Count(); ++i) {
            if (!(m_summaries[size_t(i)].Stages & (1u << stage)))
                continue;
            TkvlItemScriptList &list = items.GetItems(i)->GetScripts(direction);
            for (int s = 0; s < list.Count(); ++s) {
                TkvlItemScript *script = list.GetItems(s);
                // Scripts with an order code wait in m_collected for EmitScriptsWithOrder, even if
                // their stage matches.
                if (script->Stage == stage && script->Order == 0)
                    EmitScript(script, direction);
            }
        }
        return;
    }
    for (int i = 0; i < items.Count(); ++i) {
        if (i + 16 < items.Count())
            __builtin_prefetch(items.GetItems(i + 16));
        if (i + 8 < items.Count())
            __builtin_prefetch(&items.GetItems(i + 8)->GetScripts(direction));
        TkvlItemScriptList &list = items.GetItems(i)->GetScripts(direction);
        if (!(list.GetStageMask() & (1u << stage)))
            continue;
        for (int s = 0; s < list.Count(); ++s) {
            TkvlItemScript *script = list.GetItems(s);
            if (script->Stage == stage && script->Order == 0)
                EmitScript(script, direction);
        }
    }
}

void TkvlDatabaseItem::EmitScriptsWithOrder(int direction, qint32 order)
{
    // Emitted from the last collected script to the first; the scripts that
    // stay keep their order, and the list is compacted once per order code
    // (erasing each match from the middle made a large stage quadratic).
    bool any = false;
    // The index is tested before it is lowered, so an empty list ends the loop at once although
    // size_t cannot go below 0. With codes 5, 3, 5 and order 5, the third script is emitted, then
    // the first, and 3 stays.
    for (size_t i = m_collected.size(); i-- > 0;) {
        TkvlItemScript *script = m_collected[i];
        if (script->Order == order) {
            EmitScript(script, direction);
            any = true;
        }
    }
    if (any)
        m_collected.erase(std::remove_if(m_collected.begin(), m_collected.end(),
                                         [order](const TkvlItemScript *script) { return script->Order == order; }),
                          m_collected.end());
}

void TkvlDatabaseItem::EmitScript(TkvlItemScript *script, int direction)
{
    // A script may be reached by more than one step; the flag lets it into the final list once per
    // emission.
    if (!script || script->IsEmitted())
        return;
    GetFinalScripts(direction).AddNew(script->Item)->SetText(script->Text);
    script->SetEmitted(true);
}

TkvlCompareItem *TkvlDatabaseItem::FindSortedItem(const TkvlSortedItems &items, TMetaObject *object) const
{
    if (!object)
        return nullptr;
    TMetaDatabase *database = nullptr;
    if (auto *item = dynamic_cast<TMetaItem *>(object))
        database = item->GetDatabase();
    // An object counts as the target's only if its database is known and is not the source.
    // Without a known database it is looked up on side 0.
    const int side = database && database != GetObjects(0) ? 1 : 0;
    const int index = items.IndexOfObject(side, object);
    return index >= 0 ? items.GetItems(index) : nullptr;
}

QString TkvlDatabaseItem::GetQualifiedName(const TMetaObject *object) const
{
    if (!object)
        return QString();
    QString name = object->GetFullName(true, true);
    // Owners are put in front until the database is reached, which stays out of the name: C owned
    // by B, owned by A, becomes A.B.C.
    for (const TMetaObject *owner = object->GetOwner(); owner && !dynamic_cast<const TMetaDatabase *>(owner);
         owner = owner->GetOwner())
        name = owner->GetFullName(true, false) + QLatin1Char('.') + name;
    return name;
}

QString TkvlDatabaseItem::GetSideCaptionWithSchema(int side) const
{
    QString caption = GetSideCaption(side);
    const QString schema = m_options ? m_options->RelSchema(side) : QString();
    if (!schema.isEmpty())
        caption += QLatin1Char('.') + schema;
    return caption;
}
