/*
 * Turns an object's modification list into readable script lines and builds databases that start
 * out loaded and unmodified.
 */
#include "MetaModelFixture.h"

QString DescribeModifications(const TMetaObject &object)
{
    QStringList lines;
    const TModifyList &list = object.ModifyList();
    for (int i = 0; i < list.Count(); ++i) {
        const TModifyItem &entry = list.Item(i);
        switch (entry.Kind) {
        case mkCreated:
            lines << QStringLiteral("CREATE %1").arg(object.GetName());
            break;
        case mkDropped:
            lines << QStringLiteral("DROP %1").arg(entry.Text);
            break;
        case mkRename:
            lines << QStringLiteral("RENAME %1 TO %2").arg(entry.Text, object.GetName());
            // The entry holds the old name and the object the new one, so renaming a to b gives
            // "RENAME a TO b".
            break;
        case mkChanged:
            lines << QStringLiteral("ALTER %1").arg(entry.Text);
            break;
        case mkScript:
            lines << entry.Text;
            break;
        // Other kinds of modification add no line.
        default:
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

TMetaObjectPtr<TTestDatabase> MakeLoadedDatabase(const QStringList &tables, const QStringList &columns)
{
    auto database = NewMetaObject<TTestDatabase>();
    // Clears the new state, so that later changes are recorded against an existing database.
    database->ResetModifications(false);
    TTestTables *list = database->TestTables();
    list->Loader = [&](TTestTables &self) {
        for (const QString &name : tables) {
            TTestTable *table = self.AddTable(name);
            for (const QString &column : columns)
                table->Columns()->AddColumn(column);
        }
    };
    list->Refresh();
    // The loader refers to this function's parameters, so it must be removed before they go out of
    // scope; a later refresh would otherwise read dangling references.
    list->Loader = nullptr;
    return database;
}
