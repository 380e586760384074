/*
 * Turns a loaded database model and a declared fixture state into the same reduced form, so that a
 * test can compare the two. FromModel walks the collections of the database and writes kind and
 * name for the objects it keeps, plus the columns of tables and the triggers of tables and views.
 * NamesOf cuts a declared state down to the same details. What one side leaves out, such as the
 * schema dbo, the other must leave out too, or the comparison shows a difference that is not
 * there.
 */
#pragma once

// The objects a loaded database model holds, written as the object state
// of a strict fixture database: kinds and names, and the columns of each
// table, to compare with what the database's state block declares.

#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDefaultsRules.h"
#include "mssql/MSSQLDomains.h"
#include "mssql/MSSQLFileGroups.h"
#include "mssql/MSSQLFullText.h"
#include "mssql/MSSQLFunctions.h"
#include "mssql/MSSQLKeys.h"
#include "mssql/MSSQLPartitions.h"
#include "mssql/MSSQLProcedures.h"
#include "mssql/MSSQLSchemas.h"
#include "mssql/MSSQLSequences.h"
#include "mssql/MSSQLServiceBroker.h"
#include "mssql/MSSQLSynonyms.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLUsers.h"
#include "mssql/MSSQLViews.h"
#include "mssql/MSSQLXmlSchemas.h"
#include "platform/DataAccessFixture.h"

#include <QSet>

namespace modelstate
{

// The server's own objects, which no state block declares.
inline bool BuiltIn(const QString &kind, const QString &name)
{
    static const QSet<QString> principals = {QStringLiteral("dbo"), QStringLiteral("guest"),
                                             QStringLiteral("public"), QStringLiteral("sys"),
                                             QStringLiteral("INFORMATION_SCHEMA")};
    // The prefix db_ covers the fixed database roles, such as db_owner, and the schemas named
    // after them. A fixture principal with that prefix would be left out as well.
    if (kind == QLatin1String("schema") || kind == QLatin1String("user") || kind == QLatin1String("role"))
        return principals.contains(name) || name.startsWith(QLatin1String("db_"));
    if (kind == QLatin1String("message-type") || kind == QLatin1String("contract"))
        return name == QLatin1String("DEFAULT");
    if (kind == QLatin1String("service"))
        return name.startsWith(QLatin1String("http://schemas.microsoft.com/SQL/ServiceBroker/"));
    if (kind == QLatin1String("route"))
        return name == QLatin1String("AutoCreatedLocal");
    // For the other kinds BuiltIn names nothing; their system objects are left to IsSystemObject
    // and the sys check in AddNames.
    return false;
}

// schemaScoped says whether names of this kind carry a schema: a table becomes a two-part name of
// schema and name, a user one part. kind is a default that single items may override.
template <class TCollectionType>
void AddNames(kv::FixtureObjectState &state, TCollectionType *collection, const QString &kind,
              bool schemaScoped)
{
    // A database may lack a collection; a null one adds nothing, so FromModel can pass them all
    // unchecked.
    if (!collection)
        return;
    for (int i = 0; i < collection->Count(); ++i) {
        auto *item = dynamic_cast<TMetaNamedItem *>(collection->GetItem(i));
        if (!item || item->IsSystemObject())
            continue;
        QString itemKind = kind;
        // Users and roles share one collection in the model but are two kinds in a declared state,
        // so the item decides.
        if (auto *user = dynamic_cast<TMSUser *>(item))
            itemKind = user->GetUserKind() == msutSqlRole || user->GetUserKind() == msutAppRole
                           ? QStringLiteral("role")
                           : QStringLiteral("user");
        if (auto *key = dynamic_cast<TMSSymmetricKey *>(item); key && key->IsMasterKey)
            itemKind = QStringLiteral("master-key");
        // An item without a namespace counts as dbo, so a table Orders with none gets the same
        // name as dbo.Orders.
        const QString schema = item->GetNameSpace().isEmpty() ? QStringLiteral("dbo") : item->GetNameSpace();
        if (schemaScoped && schema == QLatin1String("sys"))
            continue;
        if (BuiltIn(itemKind, item->GetName()))
            continue;
        kv::FixtureStateObject o;
        o.kind = itemKind;
        o.name = schemaScoped ? kv::FixtureStateName({schema, item->GetName()})
                              : kv::FixtureStateName({item->GetName()});
        if (auto *table = dynamic_cast<TMSTable *>(item)) {
            TMSFields *fields = table->GetFields();
            // The null test sits in the loop condition, so a table without a field collection
            // simply gets no columns.
            for (int c = 0; fields && c < fields->Count(); ++c) {
                kv::FixtureStateObject column;
                column.kind = QStringLiteral("column");
                column.name = kv::FixtureStateName({fields->GetItem(c)->GetName()});
                o.parts.push_back(column);
            }
        }
        // Stored before the triggers are gathered, so a table or view stands ahead of its triggers
        // in the list.
        state.objects.push_back(o);
        // Triggers are declared beside their table or view.
        TMSTriggers *triggers = nullptr;
        if (auto *table = dynamic_cast<TMSTable *>(item))
            triggers = table->GetTriggers();
        if (auto *view = dynamic_cast<TMSView *>(item))
            triggers = view->GetTriggers();
        for (int t = 0; triggers && t < triggers->Count(); ++t) {
            kv::FixtureStateObject trigger;
            trigger.kind = QStringLiteral("trigger");
            // A trigger takes the schema of its table or view, as SQL Server requires for DML
            // triggers.
            trigger.name = kv::FixtureStateName({schema, triggers->GetItem(t)->GetName()});
            state.objects.push_back(trigger);
        }
    }
}

// What the model of a database holds, by kind and name.
inline kv::FixtureObjectState FromModel(const TMSDatabase &db)
{
    kv::FixtureObjectState state;
    // The last argument is true for kinds that live in a schema and false for those that belong to
    // the database as a whole.
    AddNames(state, db.Schemas, QStringLiteral("schema"), false);
    AddNames(state, db.Users, QStringLiteral("user"), false);
    AddNames(state, db.Domains, QStringLiteral("type"), true);
    AddNames(state, db.XMLSchemaColls, QStringLiteral("collection"), true);
    AddNames(state, db.FileGroups, QStringLiteral("filegroup"), false);
    AddNames(state, db.PartitionFuncs, QStringLiteral("partition-function"), false);
    AddNames(state, db.PartitionSchemes, QStringLiteral("partition-scheme"), false);
    AddNames(state, db.FullTextCatalogs, QStringLiteral("fulltext-catalog"), false);
    AddNames(state, db.Tables, QStringLiteral("table"), true);
    AddNames(state, db.Views, QStringLiteral("view"), true);
    AddNames(state, db.Procedures, QStringLiteral("procedure"), true);
    AddNames(state, db.UDFs, QStringLiteral("function"), true);
    AddNames(state, db.Defaults, QStringLiteral("default"), true);
    AddNames(state, db.Rules, QStringLiteral("rule"), true);
    AddNames(state, db.Synonyms, QStringLiteral("synonym"), true);
    AddNames(state, db.Sequences, QStringLiteral("sequence"), true);
    AddNames(state, db.Certificates, QStringLiteral("certificate"), false);
    AddNames(state, db.AsymmetricKeys, QStringLiteral("asymmetric-key"), false);
    AddNames(state, db.SymmetricKeys, QStringLiteral("symmetric-key"), false);
    AddNames(state, db.MessageTypes, QStringLiteral("message-type"), false);
    AddNames(state, db.Contracts, QStringLiteral("contract"), false);
    AddNames(state, db.Queues, QStringLiteral("queue"), true);
    AddNames(state, db.Services, QStringLiteral("service"), false);
    AddNames(state, db.Routes, QStringLiteral("route"), false);
    AddNames(state, db.RemoteServiceBindings, QStringLiteral("remote-service-binding"), false);
    return state;
}

// A declared state as FromModel writes it: kinds and names, the columns
// of tables, without logins (kept per database, not read with it) and
// without the kinds a comparison did not load, without the schema dbo.
inline kv::FixtureObjectState NamesOf(const kv::FixtureObjectState &declared, const QSet<QString> &kinds)
{
    kv::FixtureObjectState out;
    for (const kv::FixtureStateObject &o : declared.objects) {
        // The schema dbo is always there, on 2000 without a schema list.
        if (!kinds.contains(o.kind) || (o.kind == QLatin1String("schema") && o.name == QLatin1String("dbo")))
            continue;
        // Only kind and name are copied, since FromModel writes no more about an object; whatever
        // else the fixture declares would count as a difference.
        kv::FixtureStateObject n;
        n.kind = o.kind;
        n.name = o.name;
        // Other parts of a table are dropped because FromModel writes columns alone.
        if (o.kind == QLatin1String("table"))
            for (const kv::FixtureStateObject &p : o.parts)
                if (p.kind == QLatin1String("column")) {
                    kv::FixtureStateObject c;
                    c.kind = p.kind;
                    c.name = p.name;
                    n.parts.push_back(c);
                }
        out.objects.push_back(n);
    }
    return out;
}

} // namespace modelstate
