#pragma once

// What check constraints and foreign keys share: both belong to a table,
// can be disabled (NOCHECK), and are trusted or not (WITH CHECK).

#include <QString>

class TMSBaseItem;
class TMSBaseObject;

// Whether the constraint's database is read for the comparison, which also
// compares whether a constraint is trusted.
bool ConstraintServesEngine(const TMSBaseObject *constraint);
// [schema].[table] of the constraint's table.
QString ConstraintTable(const TMSBaseObject *constraint);
// The comment levels of the constraint `name` of its table.
QString ConstraintLevels(const TMSBaseObject *constraint, const QString &name);
// DROP CONSTRAINT of `name`.
QString ConstraintDropSQL(const TMSBaseObject *constraint, const QString &name);
// NOCHECK of a disabled constraint; empty for an enabled one.
QString ConstraintStateSQL(const TMSBaseObject *constraint, bool disabled);
// The change script of a constraint whose definition stays: the trust
// statement when `trustChanged`, else the state statement when
// `stateChanged`, then the comment statement when `commentChanged` (2000
// on), a blank line between.
QString ConstraintChangeSQL(TMSBaseItem *constraint, const QString &name, bool trustChanged,
                            bool stateChanged, bool commentChanged, bool disabled, bool withCheck);
