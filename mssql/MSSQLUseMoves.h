#pragma once

// Moving the users of a type or an XML schema collection out of its way
// while it is dropped and created again: the server refuses the drop while
// a column or a parameter uses it.

#include <QString>

class TMSDatabase;
class TMSDependencyInfoList;
struct TMSDependencyInfo;

// Whether the entry is a module (procedure or function) whose parameters
// use the object.
bool IsModuleUseEntry(const TMSDependencyInfo &entry);

// The modules among `dependents` as the loaded model of `database` holds
// them: dropped by `drops` and created again, with their permissions, by
// `creates`. False (both empty) when one cannot be: it is not loaded, its
// text is unknown, it is a member of a procedure group, or a function that
// is schema-bound or that a check, computed column, default, view or other
// function may hold to. Entries with a column are left alone.
bool ModuleUseMoves(TMSDatabase *database, const TMSDependencyInfoList &dependents, QString &drops,
                    QString &creates);

// The ALTER TABLE ... ALTER COLUMN statement of one column (each name
// quoted) to `typeText`, keeping its nullability.
QString AlterColumnToType(const QString &schema, const QString &table, const QString &column,
                          const QString &typeText, bool nullable);

class TMSDomain;

// The columns among `dependents` that use the alias type `domain` (as the
// target has it, before its re-creation): altered to the type's base
// definition by `toBase` and back to the type by `back`, each keeping its
// nullability. Asks the server for the columns. False (both empty) when a
// column cannot be altered: it belongs to no table, is computed or an
// identity, has a default, a rule or a collation of its own, is in an
// index or a foreign key, its table has statistics a user created, or a
// constraint, computed column or module refers to it. True with both empty when no column uses it.
bool AliasColumnMoves(TMSDomain *domain, const TMSDependencyInfoList &dependents, QString &toBase,
                      QString &back);
