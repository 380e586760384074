#include "compare/BaseDbKelvaneDatabase.h"

#include "metadata/MetaDatabase.h"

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
    SetOptions(nullptr);
    // The collections go before the final lists' scripts could be read.
    Collections.reset();
}

void TkvlDatabaseItem::AfterConstruction()
{
    if (m_constructed)
        return;
    m_constructed = true;
    CreateChildren();
}

void TkvlDatabaseItem::SetOptions(TkvlCompareOptions *options)
{
    if (m_options && m_options->DatabaseItem == this)
        m_options->DatabaseItem = nullptr;
    m_options = options;
    if (m_options)
        m_options->DatabaseItem = this;
}

TMetaDatabase *TkvlDatabaseItem::GetDatabase(int side) const
{
    return dynamic_cast<TMetaDatabase *>(GetObjects(side));
}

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
