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
        const char16_t c = ch.unicode();
        if (c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029)
            ch = QLatin1Char(' ');
    }
    // Block comments nest: no "*/" may end the comment the text stands in,
    // and no "/*" may open one that swallows what follows.
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        const QChar a = line.at(i), b = line.at(i + 1);
        if ((a == u'/' && b == u'*') || (a == u'*' && b == u'/'))
            line.insert(++i, QLatin1Char(' '));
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
