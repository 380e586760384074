#include "mssql/MSSQLTableConstraints.h"

#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLVersions.h"

bool ConstraintServesEngine(const TMSBaseObject *constraint)
{
    TMSDatabase *database = constraint->GetMSDatabase();
    return database && database->ForDBKelvane;
}

QString ConstraintTable(const TMSBaseObject *constraint)
{
    TMetaObject *parent = constraint->GetParentObject();
    return QuoteName(parent ? parent->GetNameSpace() : QString()) + QLatin1Char('.') +
           QuoteName(parent ? parent->GetName() : QString());
}

QString ConstraintLevels(const TMSBaseObject *constraint, const QString &name)
{
    TMSDatabase *database = constraint->GetMSDatabase();
    TMetaObject *parent = constraint->GetParentObject();
    return QStringLiteral("%1, %2, N'table', %3, N'constraint', %4")
        .arg(QuoteStringLiteralW(database ? database->GetSchemaLevelType() : QStringLiteral("schema")),
             QuoteStringLiteralW(parent ? parent->GetNameSpace() : QString()),
             QuoteStringLiteralW(parent ? parent->GetName() : QString()), QuoteStringLiteralW(name));
}

QString ConstraintDropSQL(const TMSBaseObject *constraint, const QString &name)
{
    return QStringLiteral("ALTER TABLE %1\r\nDROP CONSTRAINT %2\r\nGO")
        .arg(ConstraintTable(constraint), QuoteName(name));
}

QString ConstraintStateSQL(const TMSBaseObject *constraint, bool disabled)
{
    if (!disabled)
        return QString();
    return QStringLiteral("ALTER TABLE %1\r\nNOCHECK CONSTRAINT %2\r\nGO")
        .arg(ConstraintTable(constraint), QuoteName(constraint->GetName()));
}

QString ConstraintChangeSQL(TMSBaseItem *constraint, const QString &name, bool trustChanged,
                            bool stateChanged, bool commentChanged, bool disabled, bool withCheck)
{
    QString script;
    const QString quoted = QuoteName(name);
    if (trustChanged) {
        script = QStringLiteral("ALTER TABLE %1\r\n%2\r\nGO")
                     .arg(ConstraintTable(constraint),
                          withCheck ? QStringLiteral("WITH CHECK CHECK CONSTRAINT ") + quoted
                                    : QStringLiteral("NOCHECK CONSTRAINT ") + quoted);
    } else if (stateChanged) {
        const QString action = disabled ? QStringLiteral("NOCHECK CONSTRAINT ") + quoted
                                        : (withCheck ? QStringLiteral("WITH CHECK ") : QString()) +
                                              QStringLiteral("CHECK CONSTRAINT ") + quoted;
        script = QStringLiteral("ALTER TABLE %1\r\n%2\r\nGO").arg(ConstraintTable(constraint), action);
    }
    if (SupportsExtendedProperties(ServerVersionOf(constraint->GetMSDatabase())) && commentChanged) {
        const QString comment = constraint->GetCommentSQL(name, false);
        if (!comment.isEmpty()) {
            if (!script.isEmpty())
                script += QStringLiteral("\r\n\r\n");
            script += comment;
        }
    }
    return script;
}
