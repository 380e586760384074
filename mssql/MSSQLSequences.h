#pragma once

// Sequence objects (2012 and later): their catalog reading and CREATE,
// ALTER, DROP and comment scripts. ALTER SEQUENCE changes the increment,
// the bounds, cycling and caching; a new type or start value drops and
// creates the sequence again.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLTypes.h"

#include <QString>
#include <memory>

enum TMSSequeceCache : int {
    msscDefault = 0,   // CACHE without a size
    msscSpecified = 1, // CACHE n
    msscNone = 2,      // NO CACHE
};

class TMSSequence : public TMSBaseItem, public IMSClassIdentity, public IMSHasGrants
{
    KV_MS_CLASS_ID(Sequence)

public:
    explicit TMSSequence(TCollection *collection = nullptr);
    ~TMSSequence() override;

    // Change bits.
    enum : int {
        qcComment = 0, qcTypeOrStart = 1, qcIncrement = 3, qcMinValue = 4, qcMaxValue = 5, qcCycle = 6, qcCache = 7
    };

    int GetBuiltInTypePrec() const { return m_typePrec; }
    void SetBuiltInTypePrec(int value);
    QString GetBuiltInTypeSchema() const { return m_typeSchema; }
    void SetBuiltInTypeSchema(const QString &value);
    TMSFieldType GetBuiltInType() const { return m_type; }
    void SetBuiltInType(TMSFieldType value);
    QString GetBuiltInTypeName() const { return m_typeName; }
    void SetBuiltInTypeName(const QString &value);
    // Decimal texts; empty means not given.
    QString GetStartValue() const { return m_startValue; }
    void SetStartValue(const QString &value);
    QString GetIncrement() const { return m_increment; }
    void SetIncrement(const QString &value);
    QString GetMinValue() const { return m_minValue; }
    void SetMinValue(const QString &value);
    QString GetMaxValue() const { return m_maxValue; }
    void SetMaxValue(const QString &value);
    TMSSequeceCache GetCache() const { return m_cache; }
    void SetCache(TMSSequeceCache value);
    // -1 when not given.
    int GetCacheSize() const { return m_cacheSize; }
    void SetCacheSize(int value);
    bool GetCycle() const { return m_cycle; }
    void SetCycle(bool value);

    // Read and copied, never scripted.
    QString CurrentValue;
    // Read only.
    bool IsExhausted = false;

    QString GetTypeText() const;

    TMSItemWithGrants *Permissions() const { return m_permissions.get(); }
    IMSItemWithGrants *GetItemWithGrants() const override { return m_permissions.get(); }

    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    QString GetCreateSQL() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    // The base dependencies, then the user type of the sequence as used.
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    // The drops and re-creations of the column defaults that call the
    // sequence, from the loaded tables; false when no tables were read.
    bool ColumnDefaultScripts(QString &drops, QString &creates) const;

private:
    int m_typePrec = 0;
    QString m_typeSchema;
    TMSFieldType m_type = msftBigInt;
    QString m_typeName;
    QString m_startValue;
    QString m_increment;
    QString m_minValue;
    QString m_maxValue;
    TMSSequeceCache m_cache = msscDefault;
    int m_cacheSize = -1;
    bool m_cycle = false;
    std::unique_ptr<TMSItemWithGrants> m_permissions;
};

class TMSSequences : public TMSCollectionOf<TMSBaseObjCollection, TMSSequence>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    // The CREATE SEQUENCE statement; with a start value every option is
    // written explicitly.
    static QString BuildCreateSQL(const QString &name, const QString &schema, int cacheSize, TMSSequeceCache cache,
                                  bool cycle, const QString &maxValue, const QString &minValue,
                                  const QString &increment, const QString &startValue, int typePrec,
                                  const QString &typeSchema, const QString &typeName, TMSFieldType type,
                                  const IMSDatabaseContext *database = nullptr);

    // Empty before 2012.
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void FillRow(const kv::DbRow &row, bool namesOnly) override;
};
