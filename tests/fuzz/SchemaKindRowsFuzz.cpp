// Fuzz target of the rows a load reads from the server for schemas,
// sequences, synonyms, defaults and rules, filegroups and files: rows of any
// shape (the columns their readers look for, under any type, with any
// values and NULLs) read into each collection, then every item writes its
// scripts. A value that does not read as its column's kind may raise an
// error, never more; every row places one item, and every create and change
// script is empty or ends with a GO line.
// Input: the first line names the columns ("name:type" separated by '|',
// type one of int, text, bit, float), each further line is a row of values
// separated by '|' ("NULL" is a null).
// Built as a libFuzzer target with -DKV_FUZZING; otherwise a test replays
// seeds and mutations of them.

#include "FuzzRows.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDefaultsRules.h"
#include "mssql/MSSQLFileGroups.h"
#include "mssql/MSSQLSchemas.h"
#include "mssql/MSSQLSequences.h"
#include "mssql/MSSQLSynonyms.h"
#include "platform/DataAccessFixture.h"

#include <QRandomGenerator>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

using fuzz::ParseRows;

// Queries the objects send on their own (bindings, file reloads) reach a
// fixture server without rules, which fails them.
struct TNoServer {
    TNoServer()
    {
        model = kv::FixtureModel::FromText(QStringLiteral("version 10\nlogin sa pw\ndatabase Fuzz\n"));
        previous = kv::SetDbConnectionFactory([this](const kv::DbConnectionSettings &settings) {
            return std::unique_ptr<kv::DbConnection>(
                std::make_unique<kv::FixtureConnection>(model, settings));
        });
    }
    ~TNoServer() { kv::SetDbConnectionFactory(previous); }
    TNoServer(const TNoServer &) = delete;
    TNoServer &operator=(const TNoServer &) = delete;
    std::shared_ptr<kv::FixtureModel> model;
    kv::DbConnectionFactory previous;
};

template <class C> void FillAll(C &collection, const kv::DbResultSet &set)
{
    collection.RunningPosition = 0;
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        const int before = collection.RunningPosition;
        try {
            collection.FillRow(kv::DbRow(set, row), false);
        } catch (const Exception &) {
        }
        Check(collection.RunningPosition == before + 1);
    }
}

bool EndsWithGo(const QString &script)
{
    return script.isEmpty() || script.endsWith(QStringLiteral("\r\nGO"));
}

template <class C> void ScriptAll(C &collection)
{
    for (int i = 0; i < collection.Count(); ++i) {
        TMSBaseItem *item = collection.GetItems(i);
        const QString name = item->GetName();
        try {
            Check(EndsWithGo(item->GetCreateSQL()));
            (void)item->GetDropStatement(name);
            (void)item->GetExtPropertyLevels(name);
            item->SetComment(item->GetComment() + QStringLiteral("x"));
            Check(EndsWithGo(item->GetAlterSQL()));
        } catch (const Exception &) {
            // A query of the object's own (bindings, files) fails here.
        }
    }
}

void RunInput(const QByteArray &bytes)
{
    TNoServer noServer;
    const kv::DbResultSet set = ParseRows(QString::fromUtf8(bytes));
    TMetaObjectPtr<TMSDatabase> database = NewMetaObject<TMSDatabase>();
    database->SetName(QStringLiteral("Fu]zz"));
    database->SetWinAuth(false);
    database->SetLogin(QStringLiteral("sa"));
    database->SetPassword(QStringLiteral("pw"));
    database->ServerVersion = 7 + int(bytes.size() % 5);
    // The rows stand for what is loaded: nothing is read again (name
    // splitting would otherwise read the schemas, the CREATE DATABASE parts
    // the groups and files).
    for (TMetaCollection *collection : std::initializer_list<TMetaCollection *>{
             database->Schemas, database->Sequences, database->Synonyms, database->Defaults, database->Rules,
             database->FileGroups, database->Files})
        collection->SetRefreshLocked(true);
    FillAll(*database->Schemas, set);
    FillAll(*database->Sequences, set);
    FillAll(*database->Synonyms, set);
    FillAll(*database->Defaults, set);
    FillAll(*database->Rules, set);
    FillAll(*database->FileGroups, set);
    FillAll(*database->Files, set);
    ScriptAll(*database->Schemas);
    ScriptAll(*database->Synonyms);
    ScriptAll(*database->FileGroups);
    ScriptAll(*database->Files);
    for (int i = 0; i < database->Sequences->Count(); ++i) {
        TMSSequence *sequence = database->Sequences->GetItems(i);
        Check(EndsWithGo(sequence->GetCreateSQL()));
        sequence->SetIncrement(sequence->GetIncrement() + QStringLiteral("1"));
        sequence->SetCacheSize(sequence->GetCacheSize() + 1);
        Check(EndsWithGo(sequence->GetAlterSQL()));
        sequence->SetStartValue(sequence->GetStartValue() + QStringLiteral("0"));
        Check(EndsWithGo(sequence->GetAlterSQL()));
    }
    for (int i = 0; i < database->Files->Count(); ++i) {
        TMSFile *file = database->Files->GetItems(i);
        (void)file->GetFileSpecText();
        file->SetSize(file->GetSize() + 1);
        file->SetGrowth(file->GetGrowth() + 1);
        Check(EndsWithGo(file->GetAlterSQL()));
    }
    for (int i = 0; i < database->FileGroups->Count(); ++i) {
        QString deferred, main;
        TMSFileGroup *group = database->FileGroups->GetItems(i);
        const bool isDefault = group->GetIsDefault();
        group->SetIsReadOnly(!group->GetIsReadOnly());
        group->GetDatabaseAlterSQL(deferred, main);
        Check(group->GetIsDefault() == isDefault);
    }
    QString statements, specs;
    try {
        database->FileGroups->GetCreateDatabaseText(statements, specs);
    } catch (const Exception &) {
    }
    for (TMSBoundObject *item :
         {static_cast<TMSBoundObject *>(database->Defaults->Count() ? database->Defaults->GetItems(0)
                                                                    : nullptr),
          static_cast<TMSBoundObject *>(database->Rules->Count() ? database->Rules->GetItems(0) : nullptr)}) {
        if (!item)
            continue;
        Check(EndsWithGo(item->GetCreateSQL()) || item->GetBody().isEmpty());
    }
}

} // namespace

#ifdef KV_FUZZING
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RunInput(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
#else
#include <gtest/gtest.h>

TEST(SchemaKindRowsFuzz, SeedsAndMutationsReadWithoutHarm)
{
    const QByteArray seeds[] = {
        QByteArray(
            "id:int|name:text|owner:text|principal:text|cmt:text|has_obj:int|start_value:text|increment:text|"
            "minimum_value:text|maximum_value:text|is_cycling:bit|is_cached:bit|cache_size:int|precision:int|"
            "current_value:text|is_exhausted:bit|type_name:text|type_schema:text|base_object_name:text|"
            "text:text|type:text|is_default:bit|is_read_only:bit|size:int|maxsize:int|growth:int|state:int|"
            "is_percent_growth:bit|filename:text|groupname:text|status:int\n"
            "1|dbo|dbo|dbo|NULL|NULL|1|1|-9223372036854775808|9223372036854775807|0|1|NULL|19|1|0|bigint|sys|"
            "[a].[b]|CREATE DEFAULT d AS 0|FG|1|0|1280|-1|10|0|1|C:\\a.mdf|PRIMARY|1048578\n"
            "2|s]x|o'w|p]r|c'mt|2|x|y|z|w|1|0|50|10|9|1|Ty]pe|sc|[x]|create rule r as @v>0|FD|0|1|0|0|0|1|0|"
            "C:\\it's|NULL|66\n"
            "3|AS|AS|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|"
            "-- AS\r\n/* AS */ 'AS'|7|1|1|2147483647|2147483647|2147483647|NULL|1|NULL|Docs|-1\n"),
        QByteArray(
            "name:int|id:text|type:float|size:text|status:text\n1|2|3.5|x|y\nNULL|NULL|NULL|NULL|NULL\n"),
    };
    QRandomGenerator random(20261217);
    for (const QByteArray &s : seeds) {
        RunInput(s);
        for (int round = 0; round < 40; ++round) {
            QByteArray mutated = s;
            const int edits = 1 + int(random.bounded(8));
            for (int e = 0; e < edits && !mutated.isEmpty(); ++e) {
                const int pos = int(random.bounded(quint32(mutated.size())));
                switch (random.bounded(3)) {
                case 0:
                    mutated[pos] = char(random.bounded(256));
                    break;
                case 1:
                    mutated.remove(pos, int(random.bounded(16)));
                    break;
                default:
                    mutated.insert(pos, "|\nNULL:-1 ");
                }
            }
            RunInput(mutated);
        }
    }
}
#endif
