// Fuzz target of the rows a load reads from the server for the parts of a
// table: rows of any shape (the columns the index, index-column, partition,
// check, trigger and foreign-key readers look for, under any type, with any
// values and NULLs) read into the indexes, checks, triggers and foreign
// keys of a table and into the parts and partitions of its first index,
// then every part writes its scripts. A value that does not read as its
// column's kind may raise an error, never more; every row places one item,
// every part row adds one part, and every change script ends with a GO
// line.
// Input: the first line names the columns ("name:type" separated by '|',
// type one of int, text, bit, float), each further line is a row of values
// separated by '|' ("NULL" is a null).
// Built as a libFuzzer target with -DKV_FUZZING; otherwise a test replays
// seeds and mutations of them.

#include "FuzzRows.h"
#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencyList.h"
#include "mssql/MSSQLForeignKeys.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLLists.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLTriggers.h"
#include "platform/DataAccessFixture.h"

#include <QRandomGenerator>
#include <QSet>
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

// Only comment lines and GO lines: nothing the server would run.
bool OnlyComments(const QString &script)
{
    for (const QString &line : script.split(QStringLiteral("\r\n"))) {
        if (!line.startsWith(QStringLiteral("--")) && line != QLatin1String("GO"))
            return false;
    }
    return true;
}

using fuzz::ParseRows;

// Queries that an index sends on its own (its columns when read outside a
// load) reach a fixture server without rules, which fails them.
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

void RunInput(const QByteArray &bytes)
{
    TNoServer noServer;
    const kv::DbResultSet set = ParseRows(QString::fromUtf8(bytes));
    TMetaObjectPtr<TMSDatabase> database = NewMetaObject<TMSDatabase>();
    database->SetName(QStringLiteral("Fuzz"));
    database->SetWinAuth(false);
    database->SetLogin(QStringLiteral("sa"));
    database->SetPassword(QStringLiteral("pw"));
    database->ServerVersion = 7 + int(bytes.size() % 5);
    TMSTable *table = database->Tables->AddItem();
    table->SetName(QStringLiteral("T"));
    table->SetNameSpace(QStringLiteral("dbo"));
    TMSIndices &indices = *table->GetIndices();
    indices.RunningPosition = 0;
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        const int before = indices.RunningPosition;
        try {
            indices.FillRow(kv::DbRow(set, row), false);
        } catch (const Exception &) {
        }
        Check(indices.RunningPosition == before + 1);
        Check(indices.Count() <= int(row) + 1);
    }
    TMSIndex *first = indices.Count() > 0 ? indices.GetItem(0) : indices.AddItem();
    first->GetParts()->Clear();
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        const int before = first->GetParts()->Count();
        try {
            first->LoadPartFromRow(kv::DbRow(set, row));
        } catch (const Exception &) {
        }
        Check(first->GetParts()->Count() == before + 1);
        try {
            first->GetPartitions()->LoadRow(kv::DbRow(set, row));
        } catch (const Exception &) {
        }
    }
    indices.MarkKeyColumns();
    for (int i = 0; i < indices.Count(); ++i) {
        TMSIndex *index = indices.GetItem(i);
        (void)index->GetCreateSQL();
        (void)index->BuildCreateSQL(true);
        (void)index->GetConstraintClause();
        (void)index->GetDropStatement(index->GetName());
        (void)index->GetExtPropertyLevels(index->GetName());
        index->SetFillFactor(quint16(index->GetFillFactor() + 1));
        const QString rebuild = index->GetPropertyChangeSQL(index->GetName());
        Check(rebuild.isEmpty() || rebuild.endsWith(QStringLiteral("\r\nGO")));
        index->SetFilter(index->GetFilter() + QStringLiteral(" "));
        (void)index->GetPropertyChangeSQL(index->GetName());
    }
    // The database-wide lists read the same rows: one entry each.
    for (TMSList *list : std::initializer_list<TMSList *>{database->IndexList, database->TriggerList}) {
        for (qsizetype row = 0; row < set.RowCount(); ++row) {
            const int before = list->Count();
            try {
                list->FillRow(kv::DbRow(set, row));
            } catch (const Exception &) {
            }
            Check(list->Count() == before + 1);
        }
    }
    // The dependency-list readers: no self-reference and no two entries of
    // one text (without case).
    TMSDepInfoList dependencies;
    TMSDependencyListReader reader(dependencies, database->ServerVersion, bytes.size() % 2 == 0, true);
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        try {
            reader.AddDependencyListRow(kv::DbRow(set, row));
            reader.AddBindingRow(kv::DbRow(set, row));
        } catch (const Exception &) {
        }
    }
    QSet<QString> texts;
    for (const auto &entry : dependencies) {
        Check(!texts.contains(entry->GetText().toCaseFolded()));
        texts.insert(entry->GetText().toCaseFolded());
        Check(entry->DepType == QLatin1String("LOGIN") ? false : true);
    }
    FillAll(*table->GetChecks(), set);
    FillAll(*table->GetTriggers(), set);
    FillAll(*table->GetForeignKeys(), set);
    for (int i = 0; i < table->GetChecks()->Count(); ++i) {
        TMSCheck *check = table->GetChecks()->GetItem(i);
        (void)check->GetCreateSQL();
        (void)check->GetConstraintClause();
        check->SetDisabled(!check->GetDisabled());
        Check(check->GetPropertyChangeSQL(check->GetName()).endsWith(QStringLiteral("GO")));
    }
    for (int i = 0; i < table->GetTriggers()->Count(); ++i) {
        TMSTrigger *trigger = table->GetTriggers()->GetItem(i);
        trigger->ParseSQL();
        const QString create = trigger->GetCreateSQL();
        // A trigger without readable text is never scripted as a statement.
        Check(!trigger->IsBodyUnknown() || OnlyComments(create));
        trigger->SetSQL(trigger->GetSQL() + QStringLiteral(" "));
        Check(trigger->GetPropertyChangeSQL(trigger->GetName()).endsWith(QStringLiteral("GO")));
    }
    for (int i = 0; i < table->GetForeignKeys()->Count(); ++i) {
        TMSForeignKey *key = table->GetForeignKeys()->GetItem(i);
        key->ReadColumnRow(kv::DbRow(set, 0));
        (void)key->GetCreateSQL();
        (void)key->GetConstraintClause();
        key->SetDisabled(!key->GetDisabled());
        Check(key->GetPropertyChangeSQL(key->GetName()).endsWith(QStringLiteral("GO")));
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

TEST(TablePartRowsFuzz, SeedsAndMutationsReadWithoutHarm)
{
    const QByteArray seeds[] = {
        QByteArray(
            "name:text|OrigFillFactor:int|groupname:text|indid:int|type:int|is_unique:bit|"
            "ignore_dup_key:bit|is_primary_key:bit|is_unique_constraint:bit|is_padded:bit|is_disabled:bit|"
            "allow_row_locks:bit|allow_page_locks:bit|no_recompute:bit|user_created:bit|secondary_type:text|"
            "prixml:text|cmt:text|cmt2:text|fsgroup:text|tessellation_scheme:text|bounding_box_xmin:float|"
            "cells_per_object:int|level_1_grid_desc:text|filter_definition:text|is_descending_key:bit|"
            "is_included_column:bit|partition_ordinal:int|partition_number:int|rows:int|"
            "data_compression:int|status:int|dsc:int\n"
            "PK__T__0A1B2C3D|0|PRIMARY|1|1|1|0|1|0|0|0|1|1|0|0|NULL|NULL|NULL|c|NULL|NULL|NULL|NULL|NULL|"
            "NULL|0|0|0|1|"
            "10|2|2066|0\n"
            "IX "
            "]a|80|ps]x|2|4|0|1|0|0|1|1|0|0|1|0|P|px|NULL|NULL|fs|GEOMETRY_GRID|1.5|16|LOW|([a]>(0))|1|1|1|2|"
            "NULL|7|-1|1\n"
            "X|255|NULL|3|3|0|0|0|0|0|0|0|0|0|1|R|PX|x|y|NULL|bad|NULL|-5|huge|NULL|0|1|0|3|5|1|64|0\n"),
        QByteArray(
            "name:int|indid:text|status:float|partition_number:text\n1|2|3.5|x\nNULL|NULL|NULL|NULL\n"),
        QByteArray(
            "name:text|id:int|text:text|dsbl:bit|is_not_trusted:bit|nrepl:bit|type:text|is_disabled:bit|"
            "definition:text|execute_as_principal_id:int|ins:bit|upd:bit|dlt:bit|is_encrypted:int|sql:text|"
            "sql2:text|encrypted:bit|assembly:text|assembly_class:text|assembly_method:text|ftname:text|"
            "rtown:text|delete_referential_action:int|keycnt:int|fkey1:int|rkey1:int|dcsc:int\n"
            "CK__T__0A1B2C3D|1|((a>(0)))|0|1|0|TR|0|CREATE TRIGGER t ON T WITH EXECUTE AS OWNER AS SELECT "
            "1|-2|1|"
            "NULL|0|0|CREATE TRIGGER|AS x|0|NULL|NULL|NULL|T|dbo|9|17|1|1|1\n"
            "t]2|2|(a)+(b)|1|0|1|TA|1|NULL|5|NULL|1|1|1|NULL|NULL|1|asm|c]l|m|NULL|NULL|2|-3|0|0|0\n"
            "AS|3|NULL|NULL|NULL|NULL|NULL|NULL|-- AS\r\n/* AS */ 'AS'|0|NULL|NULL|NULL|NULL|NULL|NULL|NULL|"
            "NULL|NULL|NULL|NULL|NULL|NULL|2|NULL|NULL|NULL\n"),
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
