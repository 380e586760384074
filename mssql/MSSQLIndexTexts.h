#pragma once

// Statement texts of indexes, PRIMARY KEY and UNIQUE constraints, DML
// triggers, check constraints and foreign keys. The builders receive every
// value they need; the classes that own these objects decide which values to
// pass (which name to write, whether a constraint is trusted). Identifiers go
// through QuoteName; every statement ends with a CR LF "GO" line.

#include "mssql/MSSQLTypes.h"
#include "mssql/MSSQLVersions.h"

#include <QList>
#include <QString>
#include <array>

// ---- Enumerations ----------------------------------------------------------

enum TMSIndexType : quint8 { msitRelational, msitXML, msitSpatial, msitColumnstore };

// The ordinal is the bit number in TMSIndexOptions.
enum TMSIndexOption : quint8 {
    msiopPadIndex = 0,
    msiopIgnoreDupKey = 1,
    msiopDropExisting = 2,
    msiopStatisticsNoRecompute = 3,
    msiopSortInTempDB = 4,
    msiopRowLock = 5,
    msiopPageLock = 6,
    msiopOnline = 7,
    msiopLOBCompaction = 8,
    msiopFillFactor = 9,
    msiopMaxDOP = 10,
    msiopDataCompression = 11,
};

// A set of TMSIndexOption, 16 bits.
class TMSIndexOptions
{
public:
    constexpr TMSIndexOptions() = default;
    constexpr explicit TMSIndexOptions(quint16 bits) : m_bits(bits) {}
    TMSIndexOptions(std::initializer_list<TMSIndexOption> options)
    {
        for (TMSIndexOption option : options)
            Include(option);
    }
    constexpr bool Contains(TMSIndexOption option) const { return m_bits & (1u << option); }
    void Include(TMSIndexOption option) { m_bits |= quint16(1u << option); }
    void Exclude(TMSIndexOption option) { m_bits &= quint16(~(1u << option)); }
    void Set(TMSIndexOption option, bool on) { on ? Include(option) : Exclude(option); }
    constexpr quint16 Bits() const { return m_bits; }
    constexpr bool operator==(const TMSIndexOptions &other) const { return m_bits == other.m_bits; }
    constexpr bool operator!=(const TMSIndexOptions &other) const { return m_bits != other.m_bits; }
    constexpr TMSIndexOptions operator&(TMSIndexOptions other) const
    {
        return TMSIndexOptions(quint16(m_bits & other.m_bits));
    }
    constexpr TMSIndexOptions operator|(TMSIndexOptions other) const
    {
        return TMSIndexOptions(quint16(m_bits | other.m_bits));
    }

private:
    quint16 m_bits = 0;
};

enum TMSSecondaryXMLIndexType : quint8 { sxtValue, sxtPath, sxtProperty };
enum TMSGeoTessellationScheme : quint8 {
    mstsGeometryAuto,
    mstsGeometry2008,
    mstsGeographyAuto,
    mstsGeography2008
};
enum TMSGeoLevelGrid : quint8 { mslgDefault, mslgLow, mslgMedium, mslgHigh };

enum TMSTriggerEvent : quint8 { msteInsert, msteUpdate, msteDelete };
// A set of TMSTriggerEvent.
using TMSTriggerEvents = quint8;
constexpr TMSTriggerEvents TriggerEventBit(TMSTriggerEvent event)
{
    return TMSTriggerEvents(1u << event);
}

enum TMSFKAction : quint8 { msfkaNo, msfkaCascade, msfkaSetNull, msfkaSetDefault };

// ---- Enumeration texts -----------------------------------------------------

// "GEOMETRY_AUTO_GRID", "GEOMETRY_GRID", "GEOGRAPHY_AUTO_GRID", "GEOGRAPHY_GRID".
QString TessellationSchemeText(TMSGeoTessellationScheme scheme);
// "LOW", "MEDIUM", "HIGH"; empty for the default.
QString GeoLevelGridText(TMSGeoLevelGrid grid);
// "VALUE", "PATH", "PROPERTY".
QString XmlIndexTypeText(TMSSecondaryXMLIndexType type);
// "NO ACTION", "CASCADE", "SET NULL", "SET DEFAULT".
QString FKActionText(TMSFKAction action);
// "INSERT, UPDATE, DELETE" for the members of the set, in this order.
QString TriggerEventsText(TMSTriggerEvents events);
// "Instead of" or "After".
QString TriggerTypeCaption(bool insteadOf);

// The reverse conversions of catalog values.
// "P" path, "R" property, anything else value (case-sensitive).
TMSSecondaryXMLIndexType SecondaryXMLTypeFromCode(const QString &code);
// 3 XML, 4 spatial, 5 and 6 columnstore, anything else relational.
TMSIndexType IndexTypeFromCatalogType(int type);
// Case-insensitive; an unknown text gives the automatic geometry grid.
TMSGeoTessellationScheme TessellationSchemeFromText(const QString &text);
// Case-insensitive; an unknown text gives the default.
TMSGeoLevelGrid GeoLevelGridFromText(const QString &text);

// ---- Index options ---------------------------------------------------------

// Whether the option may be listed for this kind of index on this server.
bool IndexOptionApplies(TMSIndexOption option, const IMSDatabaseContext *database, bool tableType,
                        bool isConstraint, bool unique, TMSIndexType indexType);

// The arguments of IndexOptionsClause.
struct TMSIndexOptionsArgs {
    TMSIndexType IndexType = msitRelational;
    bool IncludeIgnoreDupKey = true;
    bool OmitDropExisting = false;
    // Items per line; 1 or less puts every item on its own line.
    int PerLine = 1;
    QString LinePrefix;
    bool TableType = false;
    bool Wrap = true;
    QList<TMSTableCompression> Compressions;
    int MaxDop = -1;
    int FillFactor = 0;
    bool IsConstraint = false;
    bool Unique = false;
    TMSIndexOptions Options;
};

// The option list of an index: from 2005 on every applicable ON/OFF option
// with its value, before 2005 only the set ones as bare names, then the
// valued ones; wrapped in WITH (...) (WITH before 2005) when asked. The list
// begins with a line break; empty when nothing applies.
QString IndexOptionsClause(const IMSDatabaseContext *database, const TMSIndexOptionsArgs &args);

// ---- Statement texts -------------------------------------------------------

// Every value the index statement needs.
struct TMSIndexTextArgs {
    QString Name;
    QString Schema;
    QString TableName;
    // Ready-made, quoted column lists.
    QString KeyColumns;
    QString IncludedColumns;
    TMSIndexType IndexType = msitRelational;
    QString FileGroup;
    QString PartitionColumn;
    QString PrimaryXmlIndex;
    QString Filter;
    QString FileStreamGroup;
    TMSIndexOptions Options;
    bool UseDefaultOptions = false;
    int FillFactor = 0;
    int MaxDop = -1;
    bool IsConstraint = false;
    bool Clustered = false;
    bool Primary = false;
    bool Unique = false;
    bool OnView = false;
    bool OnTableType = false;
    bool Disabled = false;
    TMSSecondaryXMLIndexType SecondaryXmlType = sxtValue;
    // The partitions' compressions in partition order.
    QList<TMSTableCompression> Compressions;
    TMSGeoTessellationScheme TessellationScheme = mstsGeometryAuto;
    // XMIN, YMIN, XMAX, YMAX.
    std::array<double, 4> BoundingBox{};
    // Levels 1 to 4.
    std::array<TMSGeoLevelGrid, 4> LevelGrids{};
    int CellsPerObject = 0;
};

// CREATE [UNIQUE] CLUSTERED/NONCLUSTERED INDEX, CREATE [PRIMARY] XML INDEX,
// CREATE SPATIAL INDEX, CREATE COLUMNSTORE INDEX or ALTER TABLE ... ADD
// [CONSTRAINT] PRIMARY KEY / UNIQUE; the SET prologue of an indexed view in
// front, ALTER INDEX ... DISABLE after a disabled one (2005 on).
QString IndexCreateSQL(const IMSDatabaseContext *database, const TMSIndexTextArgs &args);

QString TriggerCreateSQL(const IMSDatabaseContext *database, const QString &triggerName,
                         const QString &schema, const QString &tableName, TMSExecContext executeAs,
                         const QString &executeAsUser, bool onTable, bool isClr, bool notForReplication,
                         bool withAppend, bool disabled, bool encrypted, bool insteadOf,
                         const QString &leadingText, const QString &eventsText, const QString &body);

QString CheckConstraintSQL(const QString &name, const QString &schema, const QString &tableName,
                           const QString &condition, bool notForReplication, bool withCheck, bool disabled);

// Column lists are ready-made (quoted).
QString ForeignKeyClause(const QString &name, const QString &columns, const QString &referencedTable,
                         const QString &referencedColumns, const QString &referencedSchema, bool writeActions,
                         bool notForReplication, TMSFKAction deleteAction, TMSFKAction updateAction);

QString ForeignKeyCreateSQL(const QString &name, const QString &schema, const QString &tableName,
                            const QString &columns, const QString &referencedSchema,
                            const QString &referencedTable, const QString &referencedColumns,
                            bool writeActions, bool trusted, bool disabled, bool notForReplication,
                            TMSFKAction deleteAction, TMSFKAction updateAction);
