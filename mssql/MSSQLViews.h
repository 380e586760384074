#pragma once

// Views: their definitions, their columns, and from SQL Server 2000 on their
// indexes (indexed views) and INSTEAD OF triggers, held in the collections of
// the table model. The collection reads all views and then each part kind of
// all views with one query.
//
// A view whose text the server does not give (encrypted, or the login lacks
// VIEW DEFINITION) cannot be re-created: its CREATE and ALTER VIEW come out
// as commented notes.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLModuleBases.h"
#include "mssql/MSSQLSecurity.h"
#include "mssql/MSSQLStatementNotes.h"

#include <QString>
#include <functional>
#include <memory>

class TMSFields;
class TMSIndices;
class TMSTriggers;
class TMSView;

// The permission holder of a view: it names the view's columns by their
// server column id, as a table's does.
class TMSViewWithGrants : public TMSItemWithGrants
{
public:
    explicit TMSViewWithGrants(TMSView *view);
    QString GetColumnName(int columnId) override;

private:
    TMSView *m_view;
};

class TMSView : public TMSItemWDef, public IMSClassIdentity, public IMSHasGrants
{
    KV_MS_CLASS_ID(View)

public:
    explicit TMSView(TCollection *collection = nullptr);
    ~TMSView() override;

    // Change bits.
    enum : int { vcComment = 0, vcDef = 1 };
    // Bits of ViewOptions.
    enum : quint8 { voEncrypted = 1, voSchemaBound = 2 };

    TMSFields *GetFields() const { return m_fields.get(); }
    TMSIndices *GetIndices() const { return m_indices.get(); }
    TMSTriggers *GetTriggers() const { return m_triggers.get(); }

    // Stores a different text and records the definition bit.
    void SetDef(const QString &value) override;

    quint8 ViewOptions = 0;
    bool Encrypted = false;
    bool IsIndexed = false;
    // The server gave no text although the view is not encrypted (the login
    // lacks VIEW DEFINITION).
    bool DefinitionUnavailable = false;
    // More syscomments rows follow (7.0 and 2000).
    bool HasMoreTextRows = false;

    // Indexes that the ALTER VIEW text does not create again after the
    // ALTER has dropped them (a comparison drops them on purpose).
    QStringList IndexesLeftDropped;

    // No script can re-create the view: its text is unknown.
    bool IsBodyUnknown() const { return Encrypted || DefinitionUnavailable; }
    // A module whose text cannot be read has no create script.
    QString NotScriptableReason() const override
    {
        return !IsBodyUnknown() ? QString()
               : Encrypted      ? MSStatementNote::EncryptedReason()
                                : MSStatementNote::UnreadableReason();
    }
    bool IsEncrypted() const override { return IsBodyUnknown(); }
    bool NameInDef() const override { return !IsBodyUnknown(); }
    QStringList DefinitionKeywords() const override;

    void AppendTextRow(const kv::DbRow &row);
    void NormalizeDefinitionName();
    // The name of the column with server column id `columnId`.
    QString GetColumnNameById(int columnId);

    TMSItemWithGrants *Grants() const { return m_grants.get(); }
    IMSItemWithGrants *GetItemWithGrants() const override { return m_grants.get(); }

    QString GetCreateSQL() override;
    QString GetDropStatement(const QString &name) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    QString GetAlterSQL() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    void Refresh() override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    bool IsModified() const override;
    void ResetModifications(bool keep) override;
    void CreateSubCollections() override;
    TMetaCollection *GetSubCollection(const TCollectionItemClass &itemClass) const override;
    using TMSItemWDef::GetSubCollection;
    void Assign(const TPersistent *source) override;
    using TMSItemWDef::Assign;

private:
    QString QualifiedNameForNote() const;
    // The create scripts of the indexes, clustered ones first, each after
    // "\r\n\r\n".
    QString IndexCreateScripts() const;

    std::unique_ptr<TMSFields> m_fields;
    std::unique_ptr<TMSIndices> m_indices;
    std::unique_ptr<TMSTriggers> m_triggers;
    std::unique_ptr<TMSViewWithGrants> m_grants;
};

// The views, in the order of the catalog query (name, then schema).
class TMSViews : public TMSCollectionOf<TMSBaseObjCollection, TMSView>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    TMSView *GetItem(int index) const { return GetItems(index); }

    // Set while the columns of one view are read inside the full load: the
    // column query then selects that view alone.
    bool SingleViewRefresh = false;

    // Receives the collected column errors of a full load (one text, lines
    // joined by CR LF). The load may run off the interface thread: the
    // receiver shows the text where it belongs. Without one the text is kept
    // in LastLoadWarnings only.
    std::function<void(const QString &)> OnLoadWarnings;
    QString LastLoadWarnings;
    // Queries of the last LoadItems.
    int LoadQueryCount = 0;

    // Views that fail their column query before the view-by-view fallback
    // gives up.
    static constexpr int MaxColumnErrors = 15;

    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void LoadItems() override;
    void FillRow(const kv::DbRow &row, bool namesOnly) override;

    // The queries; an empty name selects every view.
    QString ViewSQL(const QString &name, const QString &schema, bool namesOnly) const;
    QString TextRowsSQL(const QString &name, const QString &schema) const;

private:
    void MergeRows(const QString &sql, const std::function<void(TMSView *, const kv::DbRow &)> &handler);
    void LoadColumnsViewByView();
};
