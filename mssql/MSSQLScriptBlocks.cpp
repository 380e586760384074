#include "mssql/MSSQLScriptBlocks.h"

#include "metadata/BaseMeta.h"
#include "platform/Collection.h"

QString TrimRight(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

QString OneLine(const QString &text)
{
    QString line = text;
    for (QChar &ch : line) {
        if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n'))
            ch = QLatin1Char(' ');
    }
    return line;
}

bool IsBlankSeparator(QChar ch)
{
    return ch == QLatin1Char('\t') || ch == QLatin1Char('\n') || ch == QLatin1Char('\r') ||
           ch == QLatin1Char(' ');
}

qsizetype FindCommaOutsideQuotes(QStringView text)
{
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('\''))
            quoted = !quoted;
        else if (ch == QLatin1Char(',') && !quoted)
            return i;
    }
    return -1;
}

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
