#pragma once

// The documented result columns of the SQL Server catalogs (catalog views,
// system tables, system procedures), read from a tab-separated list, and
// the check of fixture results against them: a result that names its
// sources ("source sys.objects, sys.schemas") may only hold documented
// columns of those sources, with their documented types, or columns marked
// "expr" (aliases and expressions of the query).

#include "platform/DataAccessFixture.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace kv
{

struct FixtureCatalogColumn {
    QString object; // as the queries name it: "sys.objects", "sysobjects", "msdb.dbo.sysjobservers"
    QString name;
    QString type; // as documented ("sysname", "nvarchar(60)"); empty when the documentation gives none
    QString nullable; // "yes", "no", "unknown"

    // "name sysname": the documented form that check messages quote.
    QString Form() const;
};

class FixtureCatalog
{
public:
    // Reads the list: a header line, then one column per line with the
    // fields object, column, type, nullable (further fields are ignored).
    // Raises EFixtureError when the file cannot be read or a line is short.
    static FixtureCatalog FromFile(const QString &path);
    static FixtureCatalog FromText(const QString &text, const QString &origin = QStringLiteral("<catalog>"));

    bool HasObject(const QString &object) const;
    // The documented columns of an object, in documented order.
    std::vector<FixtureCatalogColumn> Columns(const QString &object) const;

    // The form types are compared in: lower case without blanks; sysname
    // is nvarchar(128); float(1..24) is real and float(25..53) float;
    // decimal and numeric without a scale get scale 0 (and precision 18
    // without any); time, datetime2 and datetimeoffset without a scale
    // have scale 7. Other aliases stay apart (money, image, smalldatetime
    // are other types on the wire).
    static QString CanonicalType(const QString &type);

    // Checks every result of the model that names sources; returns one
    // message per finding, "origin:line: ...", empty when all is well.
    QStringList Check(const FixtureModel &model) const;
    QStringList Check(const FixtureResultSet &set, const QString &origin) const;

private:
    std::vector<FixtureCatalogColumn> m_columns;
    QHash<QString, std::vector<int>> m_byObject; // case-folded object -> indexes
};

} // namespace kv
