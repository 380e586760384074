#include "mssql/MSSQLIndexTexts.h"
#include "mssql/MSSQLScriptBlocks.h"

#include "mssql/MSSQLQuoting.h"

namespace
{

using ScriptText::kCrLf;

const QString kViewIndexPrologue = QStringLiteral(
    "SET ARITHABORT ON\r\nGO\r\nSET CONCAT_NULL_YIELDS_NULL ON\r\nGO\r\nSET QUOTED_IDENTIFIER ON\r\nGO\r\n"
    "SET ANSI_NULLS ON\r\nGO\r\nSET ANSI_PADDING ON\r\nGO\r\nSET ANSI_WARNINGS ON\r\nGO\r\n"
    "SET NUMERIC_ROUNDABORT OFF\r\nGO\r\n");

bool IsBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// " ON group(column)" with the group quoted and the column bracketed.
QString FileGroupPart(const QString &fileGroup, const QString &partitionColumn)
{
    if (fileGroup.isEmpty())
        return QString();
    QString text = kCrLf + QStringLiteral("ON ") + QuoteName(fileGroup);
    if (!partitionColumn.isEmpty())
        text += QLatin1Char('(') + BracketQuoteName(partitionColumn) + QLatin1Char(')');
    return text;
}

QString OnOffText(bool on)
{
    return on ? QStringLiteral(" = ON") : QStringLiteral(" = OFF");
}

// The option text O of the index statements.
QString OptionText(const IMSDatabaseContext *database, const TMSIndexTextArgs &args, bool wrap)
{
    if (args.UseDefaultOptions)
        return QString();
    TMSIndexOptionsArgs options;
    options.IndexType = args.IndexType;
    options.IncludeIgnoreDupKey = true;
    options.OmitDropExisting = false;
    options.PerLine = 1;
    options.LinePrefix = QStringLiteral("  ");
    options.TableType = args.OnTableType;
    options.Wrap = wrap;
    options.Compressions =
        SupportsDataCompression(ServerVersionOf(database)) ? args.Compressions : QList<TMSTableCompression>();
    options.MaxDop = args.MaxDop;
    options.FillFactor = args.FillFactor;
    options.IsConstraint = args.IsConstraint;
    options.Unique = args.Unique;
    options.Options = args.Options;
    const QString list = IndexOptionsClause(database, options);
    return wrap ? kCrLf + list : list;
}

QString CreateIndexTemplate(const QString &kindWords, const TMSIndexTextArgs &args, const QString &tail)
{
    return QStringLiteral("CREATE%1 INDEX %2 ON %3.%4\r\n  (%5)%6\r\nGO")
        .arg(kindWords, QuoteName(args.Name), QuoteName(args.Schema), QuoteName(args.TableName),
             args.KeyColumns, tail);
}

QString RelationalIndexText(const IMSDatabaseContext *database, const TMSIndexTextArgs &args)
{
    const int version = ServerVersionOf(database);
    QString kindWords = args.Unique ? QStringLiteral(" UNIQUE") : QString();
    kindWords += args.Clustered ? QStringLiteral(" CLUSTERED") : QStringLiteral(" NONCLUSTERED");
    QString tail = OptionText(database, args, true);
    tail += FileGroupPart(args.FileGroup, args.PartitionColumn);
    if (SupportsFileStream(version) && !args.FileStreamGroup.isEmpty()) {
        const QString group = args.FileStreamGroup.startsWith(QLatin1Char('"'))
                                  ? args.FileStreamGroup
                                  : QuoteName(args.FileStreamGroup);
        tail += kCrLf + QStringLiteral("FILESTREAM_ON ") + group;
    }
    if (SupportsFilteredIndexes(version) && !IsBlank(args.Filter))
        tail.prepend(kCrLf + QStringLiteral("WHERE ") + args.Filter.trimmed());
    if (SupportsIncludedColumns(version) && !args.IncludedColumns.isEmpty())
        tail.prepend(kCrLf + QStringLiteral("INCLUDE (%1)").arg(args.IncludedColumns));
    return CreateIndexTemplate(kindWords, args, tail);
}

QString XmlIndexText(const IMSDatabaseContext *database, const TMSIndexTextArgs &args)
{
    const bool primary = args.PrimaryXmlIndex.isEmpty();
    QString tail = OptionText(database, args, true);
    if (!primary)
        tail.prepend(kCrLf +
                     QStringLiteral("USING XML INDEX %1 FOR %2")
                         .arg(QuoteName(args.PrimaryXmlIndex), XmlIndexTypeText(args.SecondaryXmlType)));
    return CreateIndexTemplate(primary ? QStringLiteral(" PRIMARY XML") : QStringLiteral(" XML"), args, tail);
}

QString SpatialIndexText(const IMSDatabaseContext *database, const TMSIndexTextArgs &args)
{
    QStringList items;
    const TMSGeoTessellationScheme scheme = args.TessellationScheme;
    if (scheme == mstsGeometryAuto || scheme == mstsGeometry2008)
        items << QStringLiteral("  BOUNDING_BOX = ( XMIN = %1, YMIN = %2, XMAX = %3, YMAX = %4 )")
                     .arg(FloatToSqlText(args.BoundingBox[0]), FloatToSqlText(args.BoundingBox[1]),
                          FloatToSqlText(args.BoundingBox[2]), FloatToSqlText(args.BoundingBox[3]));
    if (scheme == mstsGeometry2008 || scheme == mstsGeography2008) {
        QStringList grids;
        for (int level = 0; level < 4; ++level) {
            if (args.LevelGrids[size_t(level)] != mslgDefault)
                grids << QStringLiteral("LEVEL_%1 = %2")
                             .arg(level + 1)
                             .arg(GeoLevelGridText(args.LevelGrids[size_t(level)]));
        }
        if (!grids.isEmpty())
            items << QStringLiteral("  GRIDS = ( %1 )").arg(grids.join(QStringLiteral(", ")));
    }
    if (args.CellsPerObject > 0)
        items << QStringLiteral("  CELLS_PER_OBJECT = %1").arg(args.CellsPerObject);
    QString body = items.join(QStringLiteral(",\r\n"));
    // The option list begins with its own line break.
    QString options = OptionText(database, args, false);
    if (!options.isEmpty()) {
        if (body.isEmpty())
            body = options.mid(kCrLf.size());
        else
            body += QLatin1Char(',') + options;
    }
    if (!body.isEmpty())
        body = kCrLf + QStringLiteral("WITH (") + kCrLf + body + QLatin1Char(')');
    if (!args.FileGroup.isEmpty())
        body += kCrLf + QStringLiteral("ON ") + QuoteName(args.FileGroup);
    const QString tail = kCrLf + QStringLiteral("USING ") + TessellationSchemeText(scheme) + body;
    return CreateIndexTemplate(QStringLiteral(" SPATIAL"), args, tail);
}

QString ColumnstoreIndexText(const IMSDatabaseContext *database, const TMSIndexTextArgs &args)
{
    QString tail = OptionText(database, args, true);
    tail += FileGroupPart(args.FileGroup, args.PartitionColumn);
    return CreateIndexTemplate(QStringLiteral(" COLUMNSTORE"), args, tail);
}

QString KeyConstraintText(const IMSDatabaseContext *database, const TMSIndexTextArgs &args)
{
    const QString kind = args.Clustered ? QStringLiteral(" CLUSTERED") : QStringLiteral(" NONCLUSTERED");
    const QString clause =
        (args.Primary ? QStringLiteral("PRIMARY KEY%1 (%2)") : QStringLiteral("UNIQUE%1 (%2)"))
            .arg(kind, args.KeyColumns);
    QString body = IsBlank(args.Name)
                       ? QStringLiteral("ADD ") + clause
                       : QStringLiteral("ADD CONSTRAINT %1 %2").arg(QuoteName(args.Name), kCrLf + clause);
    if (SupportsIndexOptionList(ServerVersionOf(database)))
        body += OptionText(database, args, true);
    else if (args.FillFactor != 0)
        body += kCrLf + QStringLiteral("WITH FILLFACTOR = %1").arg(args.FillFactor);
    body += FileGroupPart(args.FileGroup, args.PartitionColumn);
    return QStringLiteral("ALTER TABLE %1.%2\r\n%3\r\nGO")
        .arg(QuoteName(args.Schema), QuoteName(args.TableName), body);
}

} // namespace

// ---- Enumeration texts ----

QString TessellationSchemeText(TMSGeoTessellationScheme scheme)
{
    switch (scheme) {
    case mstsGeometryAuto:
        return QStringLiteral("GEOMETRY_AUTO_GRID");
    case mstsGeometry2008:
        return QStringLiteral("GEOMETRY_GRID");
    case mstsGeographyAuto:
        return QStringLiteral("GEOGRAPHY_AUTO_GRID");
    case mstsGeography2008:
        return QStringLiteral("GEOGRAPHY_GRID");
    }
    return QString();
}

QString GeoLevelGridText(TMSGeoLevelGrid grid)
{
    switch (grid) {
    case mslgLow:
        return QStringLiteral("LOW");
    case mslgMedium:
        return QStringLiteral("MEDIUM");
    case mslgHigh:
        return QStringLiteral("HIGH");
    case mslgDefault:
        break;
    }
    return QString();
}

QString XmlIndexTypeText(TMSSecondaryXMLIndexType type)
{
    switch (type) {
    case sxtPath:
        return QStringLiteral("PATH");
    case sxtProperty:
        return QStringLiteral("PROPERTY");
    case sxtValue:
        break;
    }
    return QStringLiteral("VALUE");
}

QString FKActionText(TMSFKAction action)
{
    switch (action) {
    case msfkaNo:
        return QStringLiteral("NO ACTION");
    case msfkaCascade:
        return QStringLiteral("CASCADE");
    case msfkaSetNull:
        return QStringLiteral("SET NULL");
    default:
        return QStringLiteral("SET DEFAULT");
    }
}

QString TriggerEventsText(TMSTriggerEvents events)
{
    QStringList words;
    if (events & TriggerEventBit(msteInsert))
        words << QStringLiteral("INSERT");
    if (events & TriggerEventBit(msteUpdate))
        words << QStringLiteral("UPDATE");
    if (events & TriggerEventBit(msteDelete))
        words << QStringLiteral("DELETE");
    return words.join(QStringLiteral(", "));
}

QString TriggerTypeCaption(bool insteadOf)
{
    return insteadOf ? QStringLiteral("Instead of") : QStringLiteral("After");
}

TMSSecondaryXMLIndexType SecondaryXMLTypeFromCode(const QString &code)
{
    if (code == QLatin1String("P"))
        return sxtPath;
    if (code == QLatin1String("R"))
        return sxtProperty;
    return sxtValue;
}

TMSIndexType IndexTypeFromCatalogType(int type)
{
    switch (type) {
    case 3:
        return msitXML;
    case 4:
        return msitSpatial;
    case 5:
    case 6:
        return msitColumnstore;
    default:
        return msitRelational;
    }
}

TMSGeoTessellationScheme TessellationSchemeFromText(const QString &text)
{
    for (TMSGeoTessellationScheme scheme :
         {mstsGeometryAuto, mstsGeometry2008, mstsGeographyAuto, mstsGeography2008}) {
        if (text.trimmed().compare(TessellationSchemeText(scheme), Qt::CaseInsensitive) == 0)
            return scheme;
    }
    return mstsGeometryAuto;
}

TMSGeoLevelGrid GeoLevelGridFromText(const QString &text)
{
    for (TMSGeoLevelGrid grid : {mslgLow, mslgMedium, mslgHigh}) {
        if (text.trimmed().compare(GeoLevelGridText(grid), Qt::CaseInsensitive) == 0)
            return grid;
    }
    return mslgDefault;
}

// ---- Index options ----

bool IndexOptionApplies(TMSIndexOption option, const IMSDatabaseContext *database, bool tableType,
                        bool isConstraint, bool unique, TMSIndexType indexType)
{
    if (tableType)
        return option == msiopIgnoreDupKey;
    const int version = ServerVersionOf(database);
    const bool v2000 = IsServer2000OrLater(version);
    const bool v2005 = IsServer2005OrLater(version);
    const bool v2008 = IsServer2008OrLater(version);
    switch (indexType) {
    case msitRelational:
        if (isConstraint) {
            switch (option) {
            case msiopFillFactor:
                return true;
            case msiopPadIndex:
            case msiopIgnoreDupKey:
            case msiopStatisticsNoRecompute:
            case msiopRowLock:
            case msiopPageLock:
                return v2005;
            case msiopDataCompression:
                return v2008;
            default:
                return false;
            }
        }
        switch (option) {
        case msiopPadIndex:
        case msiopFillFactor:
        case msiopDropExisting:
        case msiopStatisticsNoRecompute:
            return true;
        case msiopIgnoreDupKey:
            return unique;
        case msiopSortInTempDB:
            return v2000;
        case msiopOnline:
        case msiopRowLock:
        case msiopPageLock:
        case msiopMaxDOP:
            return v2005;
        case msiopDataCompression:
            return v2008;
        default:
            return false;
        }
    case msitXML:
        switch (option) {
        case msiopPadIndex:
        case msiopFillFactor:
        case msiopDropExisting:
        case msiopSortInTempDB:
        case msiopRowLock:
        case msiopPageLock:
        case msiopMaxDOP:
            return true;
        default:
            return false;
        }
    case msitSpatial:
        switch (option) {
        case msiopPadIndex:
        case msiopFillFactor:
        case msiopDropExisting:
        case msiopStatisticsNoRecompute:
        case msiopSortInTempDB:
        case msiopRowLock:
        case msiopPageLock:
        case msiopMaxDOP:
            return true;
        case msiopDataCompression:
            return IsServer2012OrLater(version);
        default:
            return false;
        }
    case msitColumnstore:
        return option == msiopDropExisting || option == msiopMaxDOP;
    }
    return false;
}

QString IndexOptionsClause(const IMSDatabaseContext *database, const TMSIndexOptionsArgs &args)
{
    const bool optionList = SupportsIndexOptionList(ServerVersionOf(database));
    QString list;
    int counter = 0;
    auto write = [&](const QString &item) {
        if (!list.isEmpty())
            list += QLatin1Char(',');
        if (args.PerLine > 1 && counter % args.PerLine != 0)
            list += QLatin1Char(' ');
        else
            list += kCrLf + args.LinePrefix;
        list += item;
        ++counter;
    };
    auto applies = [&](TMSIndexOption option) {
        return IndexOptionApplies(option, database, args.TableType, args.IsConstraint, args.Unique,
                                  args.IndexType);
    };
    auto onOff = [&](TMSIndexOption option, const char *name) {
        if (!applies(option))
            return;
        const bool on = args.Options.Contains(option);
        if (optionList)
            write(QLatin1String(name) + OnOffText(on));
        else if (on)
            write(QLatin1String(name));
    };
    onOff(msiopPadIndex, "PAD_INDEX");
    if (applies(msiopFillFactor) && args.FillFactor > 0)
        write(QStringLiteral("FILLFACTOR = %1").arg(args.FillFactor));
    if (args.IncludeIgnoreDupKey)
        onOff(msiopIgnoreDupKey, "IGNORE_DUP_KEY");
    if (!args.OmitDropExisting)
        onOff(msiopDropExisting, "DROP_EXISTING");
    onOff(msiopStatisticsNoRecompute, "STATISTICS_NORECOMPUTE");
    onOff(msiopSortInTempDB, "SORT_IN_TEMPDB");
    onOff(msiopOnline, "ONLINE");
    onOff(msiopRowLock, "ALLOW_ROW_LOCKS");
    onOff(msiopPageLock, "ALLOW_PAGE_LOCKS");
    if (applies(msiopMaxDOP) && args.MaxDop >= 0)
        write(QStringLiteral("MAXDOP = %1").arg(args.MaxDop));
    if (applies(msiopDataCompression) && !args.Compressions.isEmpty()) {
        const QString compression =
            PartitionCompressionClause(args.Compressions, QStringLiteral("  DATA_COMPRESSION = %1"),
                                       QStringLiteral("ON PARTITIONS (%1)"));
        if (!compression.isEmpty()) {
            if (!list.isEmpty())
                list += QLatin1Char(',');
            list += kCrLf + args.LinePrefix + compression;
        }
    }
    if (!list.isEmpty() && args.Wrap)
        return optionList ? QStringLiteral("WITH (") + list + QLatin1Char(')')
                          : QStringLiteral("WITH") + list;
    return list;
}

// ---- Statement texts ----

QString IndexCreateSQL(const IMSDatabaseContext *database, const TMSIndexTextArgs &args)
{
    QString text;
    switch (args.IndexType) {
    case msitXML:
        text = XmlIndexText(database, args);
        break;
    case msitSpatial:
        text = SpatialIndexText(database, args);
        break;
    case msitColumnstore:
        text = ColumnstoreIndexText(database, args);
        break;
    case msitRelational:
        if (args.Primary || (args.Unique && (args.IsConstraint || IsBlank(args.Name))))
            text = KeyConstraintText(database, args);
        else
            text = RelationalIndexText(database, args);
        break;
    default:
        return QString();
    }
    if (args.OnView)
        text.prepend(kViewIndexPrologue);
    if (args.Disabled && SupportsAlterIndex(ServerVersionOf(database)) && !IsBlank(args.Name))
        text += QStringLiteral("\r\n\r\nALTER INDEX %1\r\n  ON %2.%3\r\n  DISABLE\r\nGO")
                    .arg(QuoteName(args.Name), QuoteName(args.Schema), QuoteName(args.TableName));
    return text;
}

QString TriggerCreateSQL(const IMSDatabaseContext *database, const QString &triggerName,
                         const QString &schema, const QString &tableName, TMSExecContext executeAs,
                         const QString &executeAsUser, bool onTable, bool isClr, bool notForReplication,
                         bool withAppend, bool disabled, bool encrypted, bool insteadOf,
                         const QString &leadingText, const QString &eventsText, const QString &body)
{
    const int version = ServerVersionOf(database);
    QString header = encrypted ? QStringLiteral("WITH ENCRYPTION") : QString();
    if (SupportsExecuteAs(version))
        header += (header.isEmpty() ? QStringLiteral("WITH ") : QStringLiteral(", ")) +
                  QStringLiteral("EXECUTE AS ") + ExecuteAsText(executeAs, executeAsUser);
    if (!header.isEmpty())
        header += kCrLf;
    header +=
        (insteadOf ? QStringLiteral("INSTEAD OF") : QStringLiteral("FOR")) + QLatin1Char(' ') + eventsText;
    if (withAppend)
        header += kCrLf + QStringLiteral("WITH APPEND");
    if (notForReplication)
        header += kCrLf + QStringLiteral("NOT FOR REPLICATION");
    const QString code = isClr && SupportsClr(version) ? QStringLiteral("EXTERNAL NAME ") + body : body;
    QString text = leadingText + QStringLiteral("CREATE TRIGGER %1.%2 ON %3.%4\r\n%5\r\nAS\r\n%6\r\nGO")
                                     .arg(QuoteName(schema), QuoteName(triggerName), QuoteName(schema),
                                          QuoteName(tableName), header, code);
    if (disabled) {
        text += QStringLiteral("\r\n\r\n");
        if (!IsServer2005OrLater(version) || onTable)
            text += QStringLiteral("ALTER TABLE %1.%2\r\n%3\r\nGO")
                        .arg(QuoteName(schema), QuoteName(tableName),
                             QStringLiteral("DISABLE TRIGGER ") + QuoteName(triggerName));
        else
            text += QStringLiteral("DISABLE TRIGGER %1 ON %2\r\nGO")
                        .arg(QuoteName(triggerName), QuoteSchemaAndName(tableName, schema));
    }
    return text;
}

QString CheckConstraintSQL(const QString &name, const QString &schema, const QString &tableName,
                           const QString &condition, bool notForReplication, bool withCheck, bool disabled)
{
    const QString prefix = disabled || !withCheck ? QStringLiteral("WITH NOCHECK ") : QString();
    const QString namePart =
        name.isEmpty() ? QString() : QStringLiteral("CONSTRAINT ") + QuoteName(name) + QLatin1Char(' ');
    const QString clause =
        QStringLiteral("CHECK%1 (%2)")
            .arg(notForReplication ? QStringLiteral(" NOT FOR REPLICATION") : QString(), condition);
    const QString table = QuoteName(schema) + QLatin1Char('.') + QuoteName(tableName);
    QString text = QStringLiteral("ALTER TABLE %1\r\n%2\r\nGO")
                       .arg(table, prefix + QStringLiteral("ADD ") + namePart + clause);
    if (disabled)
        text += QStringLiteral("\r\n\r\nALTER TABLE %1\r\nNOCHECK CONSTRAINT %2\r\nGO")
                    .arg(table, QuoteName(name));
    return text;
}

QString ForeignKeyClause(const QString &name, const QString &columns, const QString &referencedTable,
                         const QString &referencedColumns, const QString &referencedSchema, bool writeActions,
                         bool notForReplication, TMSFKAction deleteAction, TMSFKAction updateAction)
{
    const QString namePart =
        name.isEmpty() ? QString() : QStringLiteral("CONSTRAINT ") + QuoteName(name) + QLatin1Char(' ');
    QString actions;
    if (writeActions)
        actions = QStringLiteral("\r\n  ON UPDATE ") + FKActionText(updateAction) +
                  QStringLiteral("\r\n  ON DELETE ") + FKActionText(deleteAction);
    if (notForReplication)
        actions += QStringLiteral("\r\n  NOT FOR REPLICATION");
    const QString referenced =
        referencedColumns.isEmpty() ? QString() : QLatin1Char('(') + referencedColumns + QLatin1Char(')');
    return namePart +
           QStringLiteral("FOREIGN KEY (%1) \r\n  REFERENCES %2.%3 %4 %5")
               .arg(columns, QuoteName(referencedSchema), QuoteName(referencedTable), referenced, actions);
}

QString ForeignKeyCreateSQL(const QString &name, const QString &schema, const QString &tableName,
                            const QString &columns, const QString &referencedSchema,
                            const QString &referencedTable, const QString &referencedColumns,
                            bool writeActions, bool trusted, bool disabled, bool notForReplication,
                            TMSFKAction deleteAction, TMSFKAction updateAction)
{
    const QString prefix = disabled || !trusted ? QStringLiteral("WITH NOCHECK ") : QString();
    const QString table = QuoteName(schema) + QLatin1Char('.') + QuoteName(tableName);
    QString text = QStringLiteral("ALTER TABLE %1\r\n%2\r\nGO")
                       .arg(table, prefix + QStringLiteral("ADD ") +
                                       ForeignKeyClause(name, columns, referencedTable, referencedColumns,
                                                        referencedSchema, writeActions, notForReplication,
                                                        deleteAction, updateAction));
    if (disabled)
        text += QStringLiteral("\r\n\r\nALTER TABLE %1\r\nNOCHECK CONSTRAINT %2\r\nGO")
                    .arg(table, QuoteName(name));
    return text;
}
