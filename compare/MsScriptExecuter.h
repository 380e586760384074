#pragma once

// The SQL Server script executer: cuts a script into T-SQL statements with
// the T-SQL parser, runs each one on the executer's own connection through
// the batch runner, keeps the statements in one transaction except those
// SQL Server refuses inside a user transaction (ALTER DATABASE and the
// full-text catalog and index statements, which commit what is open and
// run on their own), and tells which object types a statement changed.

#include "compare/BaseScriptExecuter.h"

#include <memory>

class TMSDatabase;
class TZADOBatchSql;

namespace kv
{
class DbConnection;
}

// The object type a statement of the given T-SQL statement kind changes,
// added to the array; otUnknown stands for every type under the item.
void AddMsTouchedTypes(int statementKind, TkvlObjectTypeArr &types);
// The same for a statement with its text: a CREATE SCHEMA that carries
// schema elements (the tables, views and permissions created with it)
// changes more than the schemas and stands for every type.
void AddMsTouchedTypes(int statementKind, const QString &text, TkvlObjectTypeArr &types);
// Whether a statement of the kind must run outside a user transaction.
bool MsStatementRunsOutsideTransaction(int statementKind);
// The same for a statement with its text: besides the kinds above, the
// security procedures that refuse to run inside a user transaction
// (sp_addrole, sp_grantdbaccess, sp_addrolemember and their kin, which the
// scripts for SQL Server 2000 use) run outside one.
bool MsStatementRunsOutsideTransaction(int statementKind, const QString &text);

class TMsScriptExecuter : public TScriptExecuter
{
public:
    TMsScriptExecuter(TkvlCompareItem *item, int direction);
    ~TMsScriptExecuter() override;

    // The batch runner every statement goes through; its connection is the
    // connection of the executer's database.
    TZADOBatchSql *BatchSql() const { return m_batchSql.get(); }
    TMSDatabase *Database() const;

protected:
    std::unique_ptr<TBaseParser> CreateParser() override;
    void ExecuteStatement(TBaseStatement *statement, QString &errorText, QString &messageText) override;
    void GetTouchedTypes(TBaseStatement *statement, TkvlObjectTypeArr &types) override;
    void Rollback() override;
    void Commit() override;
    void BeginTransaction() override;
    void BeforeStatement(TBaseStatement *statement) override;
    // Abort and commit first rolls an unfinished table rebuild back.
    void HandleErrorAction(int action) override;
    // The base's database, whose connection the batch runner then uses.
    void CreateDatabase(TMetaObject *targetDatabase) override;

private:
    // The connection of the executer's database; null without one.
    kv::DbConnection *Connection();

    std::unique_ptr<TZADOBatchSql> m_batchSql;
    // A transaction this executer began is open and not yet ended by it.
    bool m_began = false;
};
