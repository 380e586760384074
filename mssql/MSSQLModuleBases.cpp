#include "mssql/MSSQLModuleBases.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"
#include "platform/Clock.h"

// ---- TMSItemWSql ----

void TMSItemWSql::SetAnsiNullsOn(bool value)
{
    if (TakeValue(m_ansiNullsOn, value))
        SetChanged(1);
}

void TMSItemWSql::SetQuotedIdentifierOn(bool value)
{
    if (TakeValue(m_quotedIdentifierOn, value))
        SetChanged(1);
}

QString TMSItemWSql::GetSetOptionsSQL() const
{
    auto onOff = [](bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); };
    return QStringLiteral("SET ANSI_NULLS %1\r\nSET QUOTED_IDENTIFIER %2\r\nGO")
        .arg(onOff(m_ansiNullsOn), onOff(m_quotedIdentifierOn));
}

void TMSItemWSql::LoadSetOptions(const kv::DbRow &row)
{
    if (IsServer2005OrLater(ServerVersionOf(GetMSDatabase()))) {
        m_ansiNullsOn = RowBool(row, QStringLiteral("uses_ansi_nulls"));
        m_quotedIdentifierOn = RowBool(row, QStringLiteral("uses_quoted_identifier"));
        return;
    }
    const int column = row.Set().ColumnIndex(QStringLiteral("status"));
    const qint64 status = column >= 0 && !row.IsNull(column) ? row.AsInt64(column) : 0;
    m_ansiNullsOn = status & (qint64(1) << 29);
    m_quotedIdentifierOn = status & (qint64(1) << 30);
}

QString TMSItemWSql::MakeAlterText(const QString &definition)
{
    return CreateToAlterText(definition);
}

void TMSItemWSql::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSItemWSql *>(source);
    if (!other || other == this)
        return;
    m_def = other->m_def;
    m_ansiNullsOn = other->m_ansiNullsOn;
    m_quotedIdentifierOn = other->m_quotedIdentifierOn;
}

// ---- TMSItemWDef ----

QStringList TMSItemWDef::DefinitionKeywords() const
{
    return {QStringLiteral("PROC"), QStringLiteral("PROCEDURE"), QStringLiteral("FUNCTION"),
            QStringLiteral("VIEW"), QStringLiteral("TRIGGER"),   QStringLiteral("AGGREGATE")};
}

void TMSItemWDef::SetName(const QString &value)
{
    if (value == GetName())
        return;
    TMSItemWSql::SetName(value);
    if (!NameInDef())
        return;
    // Only the name after CREATE <kind> is the object's own: a schema of the
    // same name, comments and literals stay as they are.
    const QString def = GetDef();
    const QString renamed = ReplaceObjectNameInModule(def, value, QString(), DefinitionKeywords());
    if (renamed != def)
        SetDef(renamed);
}

// ---- TMSSubItemWSql ----

bool TMSSubItemWSql::IsSystemObject() const
{
    if (TMetaObject *parent = GetParentObject())
        return parent->IsSystemObject();
    return TMSItemWSql::IsSystemObject();
}

QString TMSSubItemWSql::GetRenameSQL(const QString &oldName)
{
    TMetaObject *parent = GetParentObject();
    const QString schema = parent ? parent->GetNameSpace() : GetNameSpace();
    return QStringLiteral("EXEC sp_rename %1, %2, 'OBJECT'\r\nGO")
        .arg(QuoteStringLiteralW(QuoteName(schema) + QLatin1Char('.') + QuoteName(oldName)),
             QuoteStringLiteralW(GetName()));
}

// ---- TMSArgument ----

void TMSArgument::SetName(const QString &value)
{
    if (m_name == value)
        return;
    m_name = value;
    SetModified(true);
}

void TMSArgument::SetComment(const QString &value)
{
    const QString text = value.trimmed().isEmpty() ? QString() : value;
    if (text == m_comment)
        return;
    m_comment = text;
    if (TMSBaseItem *owner = GetOwnerObject())
        owner->SetChanged(2);
}

QString TMSArgument::GetDataTypeText(bool quote) const
{
    TMSBaseItem *owner = GetOwnerObject();
    return DataTypeDeclaration(DataType, TypeName, Size, Scale, quote,
                               owner ? owner->GetMSDatabase() : nullptr);
}

QString TMSArgument::ParameterLevels(const TMSBaseItem *owner, const char *levelType,
                                     const QString &ownerName) const
{
    TMSDatabase *database = owner ? owner->GetMSDatabase() : nullptr;
    return QStringLiteral("%1, %2, N'%3', %4, N'parameter', %5")
        .arg(QuoteStringLiteralW(database ? database->GetSchemaLevelType() : QStringLiteral("schema")),
             QuoteStringLiteralW(owner ? owner->GetNameSpace() : QString()), QLatin1String(levelType),
             QuoteStringLiteralW(ownerName), QuoteStringLiteralW(GetName()));
}

QString TMSArgument::AddCommentSQL(const QString &levels) const
{
    if (GetComment().isEmpty())
        return QString();
    return QStringLiteral("EXEC sp_addextendedproperty 'MS_Description', %1, %2\r\nGO")
        .arg(QuoteStringLiteralW(GetComment()), levels);
}

QString TMSArgument::ChangedCommentSQL(const TMSBaseItem *owner, const QString &levels, bool forceAdd) const
{
    if (!SupportsExtendedProperties(ServerVersionOf(owner ? owner->GetMSDatabase() : nullptr)))
        return QString();
    const QString comment = GetComment();
    if (comment == LoadedComment)
        return QString();
    return DescriptionPropertySQL(comment, levels, !LoadedComment.isEmpty(), forceAdd);
}

TMSBaseItem *TMSArgument::GetOwnerObject() const
{
    return m_owner ? m_owner->GetOwner() : nullptr;
}

void TMSArgument::Assign(const TMSArgument &source)
{
    if (&source == this)
        return;
    DataType = source.DataType;
    Modified = source.Modified;
    TypeName = source.TypeName;
    DefaultValue = source.DefaultValue;
    Size = source.Size;
    Scale = source.Scale;
    m_comment = source.m_comment;
    m_name = source.m_name;
    LoadedComment = source.LoadedComment;
    Position = source.Position;
}

// ---- TMSArguments ----

TMSArgument *TMSArguments::AddArgument()
{
    m_items.push_back(NewArgument());
    Modified = true;
    return m_items.back().get();
}

void TMSArguments::ClearArguments()
{
    m_items.clear();
    Modified = true;
}

bool TMSArguments::IsModified() const
{
    if (Modified)
        return true;
    for (const auto &item : m_items) {
        if (item->Modified)
            return true;
    }
    return false;
}

void TMSArguments::SetModified(bool value)
{
    Modified = value;
    if (value)
        return;
    for (const auto &item : m_items) {
        if (item->Modified)
            item->SetModified(false);
    }
}

void TMSArguments::Assign(const TMSArguments &source)
{
    if (&source == this)
        return;
    ClearArguments();
    for (const auto &item : source.m_items)
        AddArgument()->Assign(*item);
    Modified = true;
}

// ---- TMSItemWithBinds ----

bool TMSItemWithBinds::IsBindingsFresh() const
{
    if (BindingsLoadedAt == 0)
        return false;
    const quint64 now = kv::Clock::NowMs();
    return now >= BindingsLoadedAt && (now - BindingsLoadedAt) / 1000 <= 1;
}

QString TMSItemWithBinds::ServerName(const QString &fallback) const
{
    const TModifyList &list = ModifyList();
    if (list.Count() > 0 && !list.Item(0).Text.isEmpty())
        return list.Item(0).Text;
    return fallback;
}

void TMSItemWithBinds::LoadBindings()
{
    m_bindings.clear();
    auto *collection = dynamic_cast<TMSItemsWithBindsCollection *>(GetCollection());
    TMSDatabase *database = GetMSDatabase();
    if (!collection || !database)
        return;
    const QString name = ServerName(GetName());
    TMSDependencyInfoList dependents, references;
    m_dependents = &dependents;
    m_references = &references;
    QList<TMSBinding> unbound;
    try {
        database->ExecQuery(collection->GetBoundObjectsSQL(name, GetNameSpace()),
                            [this](const kv::DbRow &row) { AddRelatedObjectRow(row); });
        for (const auto &entry : dependents) {
            if (entry->ObjectType == QLatin1String("U"))
                m_bindings.prepend({QuoteName(entry->SchemaName) + QLatin1Char('.') +
                                        QuoteName(entry->ObjectName) + QLatin1Char('.') +
                                        QuoteName(entry->OtherColumn),
                                    TMSBinding::bkColumn});
            else if (entry->ObjectType == QLatin1String("T"))
                m_bindings.append({QuoteName(entry->ObjectName), TMSBinding::bkType});
        }
        database->ExecQuery(
            collection->GetBoundColumnsSQL(name, GetNameSpace()), [this](const kv::DbRow &row) {
                m_bindings.append({QuoteName(RowText(row, QStringLiteral("usrname"))) + QLatin1Char('.') +
                                       QuoteName(RowText(row, QStringLiteral("name"))) + QLatin1Char('.') +
                                       QuoteName(RowText(row, QStringLiteral("colname"))),
                                   TMSBinding::bkUnboundColumn});
            });
    } catch (...) {
        m_dependents = nullptr;
        m_references = nullptr;
        throw;
    }
    m_dependents = nullptr;
    m_references = nullptr;
    BindingsLoadedAt = qMax<quint64>(kv::Clock::NowMs(), 1);
}

QString TMSItemWithBinds::GetRecreateWithBindingsSQL(const QString &name, const QString &bindFormat,
                                                     const QString &unbindFormat)
{
    if (!IsBindingsFresh())
        LoadBindings();
    const QString oldName = ServerName(name);
    const QString self = EscapeSingleQuotes(QuoteSchemaAndName(GetName(), GetNameSpace()));
    QString before, after;
    const QString blank = QStringLiteral("\r\n\r\n");
    for (const TMSBinding &binding : m_bindings) {
        const QString target = EscapeSingleQuotes(binding.Text);
        if (binding.Tag == TMSBinding::bkUnboundColumn) {
            after += unbindFormat.arg(target) + blank;
            continue;
        }
        before += unbindFormat.arg(target) + blank;
        after += bindFormat.arg(self, target) + blank;
    }
    QString script = before + GetDropStatement(oldName) + blank + GetCreateSQL() + blank + after;
    script.chop(blank.size());
    return script;
}

QString TMSItemWithBinds::GetRenameSQL(const QString &oldName)
{
    if (IsChanged(1) && ModifyList().HasModification(mkChanged))
        return QString();
    return TMSBaseItem::GetRenameSQL(oldName);
}
