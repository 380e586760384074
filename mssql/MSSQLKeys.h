#pragma once

// Certificates, asymmetric keys and symmetric keys (the database master key
// among them) of SQL Server 2005 and later. Key material is never read:
// scripts re-create an object from its metadata, and a password that cannot
// be known is written as one placeholder the user replaces.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLGrants.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

// The marker that stands in the model where a password cannot be known (a
// script writes it as PASSWORD = NULL with a note, which cannot run until the
// user sets the password), and the sentence that asks for the right one
// where a key is opened or an encryption dropped.
QString KeyPlaceholderPassword();
QString KeyPlaceholderInstruction();

// One encryption of a symmetric key.
enum TMSKeyEncryptionKind : quint8 {
    mskeCertificate = 0,
    mskeAsymmetricKey = 1,
    mskeSymmetricKey = 2,
    mskePassword = 3,
    mskeServiceMasterKey = 4,
};
struct TMSKeyEncryption {
    QString Line; // the encrypting object's name, or the password
    TMSKeyEncryptionKind Kind = mskePassword;
};
using TMSKeyEncryptions = QList<TMSKeyEncryption>;
// Equal lines in order (kinds are not compared).
bool SameEncryptionLists(const TMSKeyEncryptions &a, const TMSKeyEncryptions &b);

// The common part of the three kinds: the permission holder.
class TMSCryptoItem : public TMSBaseItemWithClassID, public IMSHasGrants
{
public:
    explicit TMSCryptoItem(TCollection *collection);
    ~TMSCryptoItem() override;
    IMSItemWithGrants *GetItemWithGrants() const override { return m_permissions.get(); }
    TMSItemWithGrants *Permissions() const { return m_permissions.get(); }
    QString GetPropertyChangeSQL(const QString &parameter) override { return QString(); }
    // Names cannot change in place.
    QString GetRenameSQL(const QString &oldName) override { return QString(); }
    void Assign(const TPersistent *source) override;
    using TMSBaseItemWithClassID::Assign;

protected:
    // The name before a pending rename.
    QString DropName() const { return GetNameBeforeRename(); }

private:
    std::unique_ptr<TMSItemWithGrants> m_permissions;
};

class TMSCertificate : public TMSCryptoItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Certificate)

public:
    explicit TMSCertificate(TCollection *collection = nullptr) : TMSCryptoItem(collection) {}
    int GetClassID() const override { return 25; }

    QDateTime GetStartDate() const { return m_startDate; }
    void SetStartDate(const QDateTime &value);
    QDateTime GetEndDate() const { return m_endDate; }
    void SetEndDate(const QDateTime &value);
    QString GetSubject() const { return m_subject; }
    void SetSubject(const QString &value);
    QString GetEncryptionType() const { return m_encryptionType; }
    void SetEncryptionType(const QString &value);
    bool GetActiveForBeginDialog() const { return m_active; }
    void SetActiveForBeginDialog(bool value);

    // The source of a certificate made in the model.
    int SourceKind = 2; // 0 an assembly, 1 a file, 2 generated
    QString SourceAssembly;
    QString SourceFile;
    bool SourceIsExecutable = false;
    bool WithPrivateKey = false;
    QString PrivateKeyFile;
    QString EncryptionPassword;
    QString DecryptionPassword;

    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetCreateSQL() override;
    QString GetAlterSQL() override;
    QString GetDropStatement(const QString &name) override;
    void Assign(const TPersistent *source) override;
    using TMSCryptoItem::Assign;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;

private:
    QDateTime m_startDate;
    QDateTime m_endDate;
    QString m_subject;
    QString m_encryptionType;
    bool m_active = true;
};

class TMSAsymmetricKey : public TMSCryptoItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(AsymmetricKey)

public:
    explicit TMSAsymmetricKey(TCollection *collection = nullptr) : TMSCryptoItem(collection) {}
    int GetClassID() const override { return 26; }

    QString GetEncryptionType() const { return m_encryptionType; }
    void SetEncryptionType(const QString &value);
    QString GetAlgorithm() const { return m_algorithm; }
    void SetAlgorithm(const QString &value);
    int KeyLength = 0;
    // The source of a key made in the model.
    QString SourceFile;
    QString SourceExecutableFile;
    QString SourceAssembly;
    QString EncryptionPassword;

    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetCreateSQL() override;
    QString GetAlterSQL() override;
    QString GetDropStatement(const QString &name) override;
    void Assign(const TPersistent *source) override;
    using TMSCryptoItem::Assign;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;

private:
    QString m_encryptionType;
    QString m_algorithm;
};

class TMSSymmetricKey : public TMSCryptoItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(SymmetricKey)

public:
    explicit TMSSymmetricKey(TCollection *collection = nullptr) : TMSCryptoItem(collection) {}
    int GetClassID() const override { return 24; }

    static QString MasterKeyName() { return QStringLiteral("##MS_DatabaseMasterKey##"); }

    QString GetAlgorithm() const { return m_algorithm; }
    void SetAlgorithm(const QString &value);
    bool IsMasterKey = false;
    const TMSKeyEncryptions &GetEncryptionList() const { return m_encryptions; }
    // Records change bit 2 when the list then differs from the loaded one.
    void SetEncryptionList(const TMSKeyEncryptions &list);
    TMSKeyEncryptions LoadedEncryptions;
    QDateTime CreateDate;
    QDateTime ModifyDate;
    QString KeySource;
    QString IdentityValue;

    // One row of the key-encryption query.
    void AddEncryptionRow(const kv::DbRow &row);
    void ClearEncryptions() { m_encryptions.clear(); }
    // OPEN ... KEY with one active decryption option of `encryptions`.
    QString OpenKeySQL(const QString &name, const TMSKeyEncryptions &encryptions) const;
    // The ENCRYPTION BY entries; the keys that must be open for them add
    // their OPEN to `opening` and their CLOSE to `closing`.
    QString EncryptionText(const TMSKeyEncryptions &list, bool forDrop, QString &opening, QString &closing) const;

    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetCreateSQL() override;
    QString GetAlterSQL() override;
    QString GetDropStatement(const QString &name) override;
    bool IsModified() const override;
    void ResetModifications(bool keep) override;
    void Assign(const TPersistent *source) override;
    using TMSCryptoItem::Assign;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;

    // The key-encryption query of one key, or of all with an empty name.
    static QString EncryptionsSQL(const QString &name);

private:
    QString CloseKeySQL(const QString &name) const;
    QString AlterEncryptionSQL(const TMSKeyEncryptions &list, const QString &verb) const;

    QString m_algorithm;
    TMSKeyEncryptions m_encryptions;
};

class TMSCertificates : public TMSCollectionOf<TMSNonSchemaCollection, TMSCertificate>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void FillRow(const kv::DbRow &row, bool namesOnly) override;
};

class TMSAsymmetricKeys : public TMSCollectionOf<TMSNonSchemaCollection, TMSAsymmetricKey>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
};

class TMSSymmetricKeys : public TMSCollectionOf<TMSNonSchemaCollection, TMSSymmetricKey>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void LoadItems() override;
};
