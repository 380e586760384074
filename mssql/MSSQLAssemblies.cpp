#include "mssql/MSSQLAssemblies.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"

namespace
{

QString AlterAssembly(const QString &name, const QString &clause)
{
    return QStringLiteral("ALTER ASSEMBLY %1\r\n%2\r\nGO").arg(QuoteName(name), clause);
}

} // namespace

// ---- TMSAssemblyFile ----

void TMSAssemblyFile::SetFileName(const QString &value)
{
    if (m_fileName == value)
        return;
    if (!IsMain)
        Changed = true;
    m_fileName = value;
}

void TMSAssemblyFile::SetContent(const QByteArray &value)
{
    m_contentLoaded = true;
    if (m_content == value)
        return;
    m_content = value;
    Changed = true;
}

void TMSAssemblyFile::SetSourcePath(const QString &value)
{
    if (m_sourcePath == value)
        return;
    m_sourcePath = value;
    SetChangedState(true);
}

void TMSAssemblyFile::SetChangedState(bool changed)
{
    Changed = changed;
    if (changed)
        return;
    StoredFileName = m_fileName;
    m_sourcePath.clear();
}

QString TMSAssemblyFile::GetSourceText(const QString &prefix, bool withName) const
{
    QString text;
    if (!m_sourcePath.isEmpty())
        text = prefix + QStringLiteral("N'") + EscapeSingleQuotes(m_sourcePath) + QLatin1Char('\'');
    else if (!m_contentLoaded)
        return prefix + QStringLiteral("N'") + EscapeSingleQuotes(m_fileName) + QLatin1Char('\'');
    else
        text = BinaryToSqlLiteral(m_content, 64, prefix);
    if (withName && !m_fileName.isEmpty())
        text += QStringLiteral(" AS N'") + EscapeSingleQuotes(m_fileName) + QLatin1Char('\'');
    return text;
}

void TMSAssemblyFile::Assign(const TMSAssemblyFile &source)
{
    if (&source == this)
        return;
    m_fileName = source.m_fileName;
    m_content = source.m_content;
    m_contentLoaded = source.m_contentLoaded;
    // Without the main flag a copied list would have no file to create the
    // assembly FROM.
    IsMain = source.IsMain;
    Changed = source.IsModified();
}

// ---- TMSAssemblyFiles ----

TMSAssemblyFile *TMSAssemblyFiles::AddNewFile(const QString &name)
{
    m_files.push_back(std::make_unique<TMSAssemblyFile>());
    TMSAssemblyFile *file = m_files.back().get();
    file->SetFileName(name);
    file->Changed = true;
    return file;
}

TMSAssemblyFile *TMSAssemblyFiles::AddLoadedFile(const QString &name, const QByteArray &content, bool isMain)
{
    TMSAssemblyFile *file = AddNewFile(name);
    file->SetContent(content);
    file->IsMain = isMain;
    return file;
}

void TMSAssemblyFiles::DeleteFile(int index, bool remember)
{
    if (index < 0 || index >= Count())
        return;
    if (remember && !m_files[size_t(index)]->StoredFileName.isEmpty())
        DeletedNames.append(m_files[size_t(index)]->StoredFileName);
    m_files.erase(m_files.begin() + index);
}

void TMSAssemblyFiles::Clear()
{
    m_files.clear();
}

int TMSAssemblyFiles::IndexOfName(const QString &name, bool skipMain) const
{
    for (int i = 0; i < Count(); ++i) {
        const TMSAssemblyFile *file = GetItem(i);
        if (skipMain && file->IsMain)
            continue;
        if (file->GetFileName().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

TMSAssemblyFile *TMSAssemblyFiles::GetMainFile() const
{
    for (int i = Count() - 1; i >= 0; --i) {
        if (GetItem(i)->IsMain)
            return GetItem(i);
    }
    return nullptr;
}

bool TMSAssemblyFiles::IsModified() const
{
    for (const auto &file : m_files) {
        if (file->IsModified())
            return true;
    }
    return false;
}

void TMSAssemblyFiles::ResetStates(bool keep)
{
    if (keep)
        return;
    for (const auto &file : m_files)
        file->SetChangedState(false);
    DeletedNames.clear();
}

QString TMSAssemblyFiles::GetFileNamesText(const QString &separator) const
{
    QStringList names;
    for (const auto &file : m_files)
        names << file->GetFileName();
    return names.join(separator);
}

void TMSAssemblyFiles::UpdateFrom(const TMSAssemblyFiles &source, bool copyContent)
{
    if (const TMSAssemblyFile *sourceMain = source.GetMainFile()) {
        TMSAssemblyFile *main = GetMainFile();
        if (!main) {
            // The new file takes the main file's place, so that the list can
            // be scripted FROM it.
            main = AddNewFile(sourceMain->GetFileName());
            main->IsMain = true;
        }
        if (copyContent && sourceMain->ContentLoaded())
            main->SetContent(sourceMain->GetContent());
        main->SetSourcePath(sourceMain->GetSourcePath());
        main->SetFileName(sourceMain->GetFileName());
    }
    for (int i = 0; i < source.Count(); ++i) {
        const TMSAssemblyFile *sourceFile = source.GetItem(i);
        if (sourceFile->IsMain)
            continue;
        const int index = IndexOfName(sourceFile->GetFileName(), true);
        TMSAssemblyFile *file = index >= 0 ? GetItem(index) : AddNewFile(sourceFile->GetFileName());
        if (copyContent && sourceFile->ContentLoaded())
            file->SetContent(sourceFile->GetContent());
        file->SetSourcePath(sourceFile->GetSourcePath());
    }
    for (int i = Count() - 1; i >= 0; --i) {
        const TMSAssemblyFile *file = GetItem(i);
        if (!file->IsMain && !file->IsModified() && source.IndexOfName(file->GetFileName(), true) < 0)
            DeleteFile(i, true);
    }
}

bool TMSAssemblyFiles::IsEqual(const TMSAssemblyFiles &other, bool compareContent) const
{
    const TMSAssemblyFile *main = GetMainFile();
    const TMSAssemblyFile *otherMain = other.GetMainFile();
    if ((main == nullptr) != (otherMain == nullptr))
        return false;
    if (main && main->GetFileName().compare(otherMain->GetFileName(), Qt::CaseInsensitive) != 0)
        return false;
    for (int i = 0; i < other.Count(); ++i) {
        const TMSAssemblyFile *otherFile = other.GetItem(i);
        const int index = IndexOfName(otherFile->GetFileName(), false);
        if (index < 0)
            return false;
        const TMSAssemblyFile *file = GetItem(index);
        if (compareContent && file->ContentLoaded() && otherFile->ContentLoaded() &&
            file->GetContent() != otherFile->GetContent())
            return false;
    }
    for (int i = 0; i < Count(); ++i) {
        if (other.IndexOfName(GetItem(i)->GetFileName(), false) < 0)
            return false;
    }
    return true;
}

QString TMSAssemblyFiles::GetAlterSQL(const QString &name, const QString &withClause) const
{
    if (!IsModified())
        return withClause.isEmpty() ? QString() : AlterAssembly(name, withClause);
    const TMSAssemblyFile *main = GetMainFile();
    const bool mainChanged = main && main->IsModified();
    QString dropList, addList;
    bool allChanged = true;
    bool anyExisting = !DeletedNames.isEmpty();
    for (const auto &file : m_files) {
        if (file->IsMain)
            continue;
        if (!file->IsNew())
            anyExisting = true;
        if (!mainChanged && !file->IsModified()) {
            allChanged = false;
            continue;
        }
        if (!file->IsNew())
            dropList += (dropList.isEmpty() ? QString() : QStringLiteral(",")) + QStringLiteral("\r\n  N'") +
                        EscapeSingleQuotes(file->StoredFileName) + QLatin1Char('\'');
        addList += (addList.isEmpty() ? QString() : QStringLiteral(",")) + QStringLiteral("\r\n") +
                   file->GetSourceText(QStringLiteral("  "), true);
    }
    if (allChanged && anyExisting) {
        dropList = QStringLiteral("ALL");
    } else {
        for (const QString &deleted : DeletedNames)
            dropList += (dropList.isEmpty() ? QString() : QStringLiteral(",")) + QStringLiteral("\r\n  N'") +
                        EscapeSingleQuotes(deleted) + QLatin1Char('\'');
    }
    QString script;
    if (!dropList.isEmpty())
        AppendScriptBlock(script, AlterAssembly(name, QStringLiteral("DROP FILE ") + dropList));
    if (mainChanged)
        AppendScriptBlock(
            script, AlterAssembly(
                        name, QStringLiteral("FROM\r\n") + main->GetSourceText(QStringLiteral("  "), false) +
                                  (withClause.isEmpty() ? QString() : QStringLiteral("\r\n") + withClause)));
    else if (!withClause.isEmpty())
        AppendScriptBlock(script, AlterAssembly(name, withClause));
    if (!addList.isEmpty())
        AppendScriptBlock(script, AlterAssembly(name, QStringLiteral("ADD FILE FROM ") + addList));
    return script;
}

void TMSAssemblyFiles::Assign(const TMSAssemblyFiles &source)
{
    if (&source == this)
        return;
    m_files.clear();
    for (const auto &file : source.m_files) {
        m_files.push_back(std::make_unique<TMSAssemblyFile>());
        m_files.back()->Assign(*file);
    }
}

// ---- TMSAssembly ----

TMSAssembly::TMSAssembly(TCollection *collection)
    : TMSBaseItem(collection), m_files(std::make_unique<TMSAssemblyFiles>()),
      m_permissions(std::make_unique<TMSItemWithGrants>(this))
{
}

void TMSAssembly::SetVisible(bool value)
{
    if (TakeValue(m_visible, value))
        SetChanged(acVisible);
}

void TMSAssembly::SetPermission(TMSAssemblyPermission value)
{
    if (TakeValue(m_permission, value))
        SetChanged(acPermission);
}

void TMSAssembly::LoadFileRow(const kv::DbRow &row)
{
    const int content = row.Set().ColumnIndex(QStringLiteral("content"));
    m_files->AddLoadedFile(RowText(row, QStringLiteral("name")),
                           content >= 0 && !row.IsNull(content) ? row.AsBytes(content) : QByteArray(),
                           RowInt(row, QStringLiteral("file_id")) == 1);
}

void TMSAssembly::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSAssembly *>(source);
    if (!other || other == this)
        return;
    m_files->Assign(*other->m_files);
    m_visible = other->m_visible;
    m_permission = other->m_permission;
    CreateDate = other->CreateDate;
    m_permissions->Assign(*other->m_permissions);
}

bool TMSAssembly::IsModified() const
{
    return TMSBaseItem::IsModified() || m_files->IsModified();
}

void TMSAssembly::ResetModifications(bool keep)
{
    TMSBaseItem::ResetModifications(keep);
    if (!keep)
        m_files->ResetStates(false);
}

QString TMSAssembly::GetCreateSQL()
{
    const TMSAssemblyFile *main = m_files->GetMainFile();
    const QString mainText = main ? main->GetSourceText(QStringLiteral("  "), false) : QString();
    QString addList;
    for (int i = 0; i < m_files->Count(); ++i) {
        const TMSAssemblyFile *file = m_files->GetItem(i);
        if (file->IsMain)
            continue;
        addList += (addList.isEmpty() ? QString() : QStringLiteral(",")) + QStringLiteral("\r\n") +
                   file->GetSourceText(QStringLiteral("  "), true);
    }
    const QString principal = GetPrincipal();
    const QString auth =
        principal.isEmpty() ? QString() : QStringLiteral("  AUTHORIZATION ") + BracketQuoteName(principal);
    QString script =
        QStringLiteral("CREATE ASSEMBLY %1\r\n%2\r\nFROM %3\r\nGO")
            .arg(QuoteName(GetName()), auth,
                 QStringLiteral("\r\n") + mainText + QStringLiteral("\r\nWITH PERMISSION_SET = ") +
                     AssemblyPermissionText(m_permission));
    if (!addList.isEmpty())
        script +=
            QStringLiteral("\r\n\r\n") + AlterAssembly(GetName(), QStringLiteral("ADD FILE FROM ") + addList);
    if (!m_visible)
        script +=
            QStringLiteral("\r\n\r\n") + AlterAssembly(GetName(), QStringLiteral("WITH VISIBILITY = OFF"));
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && !GetComment().trimmed().isEmpty())
        script += QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
    return script;
}

QString TMSAssembly::GetAlterSQL()
{
    if (m_files->IsModified() && !ModifyList().HasModification(mkChanged))
        SetChanged(acFiles);
    return TMSBaseItem::GetAlterSQL();
}

QString TMSAssembly::GetPropertyChangeSQL(const QString &name)
{
    QString options;
    if (IsChanged(acPermission))
        options += QStringLiteral("  PERMISSION_SET = ") + AssemblyPermissionText(m_permission) +
                   QStringLiteral(",\r\n");
    if (IsChanged(acVisible))
        options +=
            m_visible ? QStringLiteral("  VISIBILITY = ON,\r\n") : QStringLiteral("  VISIBILITY = OFF,\r\n");
    QString withClause;
    if (!options.isEmpty()) {
        options.chop(3);
        withClause = options.contains(QLatin1Char('\n')) ? QStringLiteral("WITH\r\n") + options
                                                         : QStringLiteral("WITH ") + options.trimmed();
    }
    QString script;
    if (m_files->IsModified())
        script = m_files->GetAlterSQL(name, withClause);
    else if (!withClause.isEmpty())
        script = AlterAssembly(name, withClause);
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && IsChanged(acComment))
        AppendScriptBlock(script, GetCommentSQL(name, false));
    return script;
}

QString TMSAssembly::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP ASSEMBLY %1\r\nGO").arg(QuoteName(name));
}

QString TMSAssembly::GetRenameSQL(const QString &oldName)
{
    // Taken back without recording a modification: the list being scripted
    // must not grow.
    TMetaNamedItem::SetName(oldName);
    return QString();
}

QString TMSAssembly::GetExtPropertyLevels(const QString &name)
{
    return QStringLiteral("N'ASSEMBLY', N'%1'").arg(EscapeSingleQuotes(name));
}

void TMSAssembly::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    SetSystemObject(IsServer2008OrLater(version) &&
                    row.Set().ColumnIndex(QStringLiteral("is_user_defined")) >= 0 &&
                    !RowBool(row, QStringLiteral("is_user_defined")));
    switch (RowInt(row, QStringLiteral("permission_set"))) {
    case 2:
        m_permission = msapExternalAccess;
        break;
    case 3:
        m_permission = msapUnsafe;
        break;
    default:
        m_permission = msapSafe;
        break;
    }
    const int created = row.Set().ColumnIndex(QStringLiteral("create_date"));
    CreateDate = created >= 0 && !row.IsNull(created) ? row.AsDateTime(created) : QDateTime();
    m_visible = RowBool(row, QStringLiteral("is_visible"));
    ClrName = RowText(row, QStringLiteral("clr_name"));
    m_files->Clear();
    m_files->DeletedNames.clear();
    if (IsInLoad(this) || !database)
        return;
    database->ExecQuery(TMSAssemblies::GetFilesSQL(GetName()),
                        [this](const kv::DbRow &fileRow) { LoadFileRow(fileRow); });
    m_files->ResetStates(false);
}

void TMSAssembly::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    TMSBaseItem::GetDependencies(dependents, references);
    TMSDatabase *database = GetMSDatabase();
    if (!database || !SupportsDependencies())
        return;
    const QString name = EscapeSingleQuotes(GetName());
    const QString sql =
        QStringLiteral(
            "SELECT o.name, o.type, u.name AS usrname, '' AS colname, CAST(1 AS bit) AS onobj "
            "FROM sys.assemblies a INNER JOIN sys.assembly_modules am ON a.assembly_id = am.assembly_id "
            "INNER JOIN sys.objects o ON o.object_id = am.object_id "
            "INNER JOIN sys.schemas u ON o.schema_id = u.schema_id WHERE a.name = N'") +
        name +
        QStringLiteral("' UNION ALL SELECT am.name, CAST('T' AS char(2)), u.name AS usrname, '' AS colname, "
                       "CAST (1 AS bit) AS onobj FROM sys.assemblies a "
                       "INNER JOIN sys.assembly_types am ON a.assembly_id = am.assembly_id "
                       "INNER JOIN sys.schemas u ON am.schema_id = u.schema_id WHERE a.name = N'") +
        name + QStringLiteral("'");
    AddToDependencies(dependents, references, [&] {
        database->ExecQuery(sql, [this](const kv::DbRow &row) { AddRelatedObjectRow(row); });
    });
}

// ---- TMSAssemblies ----

QString TMSAssemblies::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    const int version = ServerVersionOf(GetMSDatabase());
    if (!SupportsAssemblies(version))
        return QString();
    QString sql =
        QStringLiteral("SELECT a.assembly_id AS id, a.name, a.permission_set, a.is_visible, a.clr_name, "
                       "a.create_date, pr.name AS principal, CAST(p.[value] AS nvarchar(4000)) AS cmt");
    if (IsServer2008OrLater(version))
        sql += QStringLiteral(", a.is_user_defined");
    sql += QStringLiteral(" FROM sys.assemblies a "
                          "LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = a.principal_id "
                          "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = a.assembly_id AND "
                          "p.class = 5 AND p.name = 'MS_Description'");
    if (!name.isEmpty())
        sql += QStringLiteral(" WHERE a.name = N'") + EscapeSingleQuotes(name) + QStringLiteral("'");
    else
        sql += QStringLiteral(" ORDER BY a.name");
    return sql;
}

QString TMSAssemblies::GetFilesSQL(const QString &name)
{
    QString sql =
        QStringLiteral("SELECT f.file_id, f.name, a.name AS assembly, f.content FROM sys.assembly_files f "
                       "INNER JOIN sys.assemblies a ON a.assembly_id = f.assembly_id ");
    if (!name.isEmpty())
        sql += QStringLiteral("WHERE a.name = N'") + EscapeSingleQuotes(name) +
               QStringLiteral("' ORDER BY f.file_id");
    else
        sql += QStringLiteral("ORDER BY a.name, f.file_id");
    return sql;
}

void TMSAssemblies::FillRow(const kv::DbRow &row, bool namesOnly)
{
    TMSCollectionOf::FillRow(row, namesOnly);
    if (!namesOnly || !CurrentItem || !IsServer2008OrLater(ServerVersionOf(GetMSDatabase())))
        return;
    if (row.Set().ColumnIndex(QStringLiteral("is_user_defined")) >= 0)
        CurrentItem->SetSystemObject(!RowBool(row, QStringLiteral("is_user_defined")));
}

void TMSAssemblies::LoadItems()
{
    // Observers hear of the new contents once, with the parts read.
    TCollectionUpdateScope bracket(this);
    TMSCollectionOf::LoadItems();
    TMSDatabase *database = GetMSDatabase();
    if (Count() == 0 || !database)
        return;
    int position = 0;
    database->ExecQuery(GetFilesSQL(QString()), [&](const kv::DbRow &row) {
        const int index =
            FindItemIndexFrom(this, RowText(row, QStringLiteral("assembly")), QString(), position);
        if (index < 0)
            return;
        position = index;
        GetAssembly(index)->LoadFileRow(row);
    });
}
