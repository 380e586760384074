#include "mssql/MSSQLScriptBlocks.h"

#include "metadata/BaseMeta.h"
#include "platform/Collection.h"

void AppendScriptBlock(QString &script, const QString &statement)
{
    if (statement.isEmpty())
        return;
    if (!script.isEmpty())
        script += QStringLiteral("\r\n\r\n");
    script += statement;
}

TCollectionUpdateScope::TCollectionUpdateScope(TCollection *collection) : m_collection(collection)
{
    m_collection->BeginUpdate();
}

TCollectionUpdateScope::~TCollectionUpdateScope()
{
    m_collection->EndUpdate();
}

TMetaCollection *SubCollectionOfClass(const TCollectionItemClass &itemClass,
                                      std::initializer_list<TMetaCollection *> collections)
{
    for (TMetaCollection *collection : collections) {
        if (collection && &itemClass == &collection->ItemClass())
            return collection;
    }
    return nullptr;
}
