/*
 * Builds the T-SQL that creates, alters, drops, opens and closes SQL Server certificates,
 * asymmetric keys and symmetric keys, and fills these objects from catalog rows. A collection
 * supplies the SELECT, an item's FillFromRow stores the columns straight into its fields, and the
 * setters later record numbered change marks that GetAlterSQL turns into a script. Mark 1 leads to
 * a re-creation behind a commented drop; mark 2 stands for what the server can alter in place. A
 * symmetric key also holds two encryption lists, the current one and the one last loaded, and
 * their difference yields the ADD and DROP statements. Passwords cannot be read from the catalog,
 * so scripts carry placeholder texts instead.
 */
#include "mssql/MSSQLKeys.h"
#include "mssql/MSSQLScriptBlocks.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLTypes.h"
#include "mssql/MSSQLVersions.h"

namespace
{

using ScriptText::kBlankLine;
// The server's pvt_key_encryption_type_desc for a private key protected by a password; the SELECTs
// return that column as enc_type. With another value the scripts derive no ENCRYPTION BY from it,
// and the server then protects the private key with the database master key.
const QString kEncryptedByPassword = QStringLiteral("ENCRYPTED_BY_PASSWORD");

// The three SELECTs alias their own id column (certificate_id, asymmetric_key_id,
// symmetric_key_id) as object_id, so one reader serves them all. A missing column or a null leaves
// the id the item already has.
void ReadObjectId(TMSBaseItem *item, const kv::DbRow &row)
{
    const int column = RowColumn(row, "object_id");
    if (column >= 0 && !row.IsNull(column))
        item->SetObjectId(row.AsInteger(column));
}

// The placeholder for a password the catalog does not give is no literal:
// a script holding it cannot run until the user writes the password in.
QString PasswordClause(const QString &password)
{
    // The comparison is with the exact placeholder text. "<passwd>" gives the NULL form, while any
    // other text, KeyPlaceholderInstruction() included, becomes a quoted literal.
    if (password == KeyPlaceholderPassword())
        return QStringLiteral("PASSWORD = NULL /* set password here */");
    return QStringLiteral("PASSWORD = ") + QuoteStringLiteralW(password);
}

bool IsSystemCertificateName(const QString &name)
{
    // Selects the same names as LIKE '##%##' in the certificate query. The length test keeps the
    // two pairs of marks from overlapping: "###" both starts and ends with "##" but has only 3
    // characters, so it is refused, while "####" passes.
    return name.size() >= 4 && name.startsWith(QLatin1String("##")) && name.endsWith(QLatin1String("##"));
}

// The note and the commented drop in front of a re-creation: dropping the
// object throws its key material away.
QString CommentedDrop(const QString &note, const QString &drop)
{
    // Only the drop goes through CommentOutLines, so the note must bring its own "--" on each of
    // its lines. Whatever the caller appends after the blank line is live SQL.
    return note + QStringLiteral("\r\n") + CommentOutLines(drop) + QStringLiteral("\r\n\r\n");
}

} // namespace

// Doubles as the Line of a password entry loaded from the catalog. Because the same text is used
// for each such entry, two loads of an unchanged key compare equal in SameEncryptionLists.
QString KeyPlaceholderPassword()
{
    return QStringLiteral("<passwd>");
}

// Used where a statement needs a password that already exists, as in opening a key or dropping a
// password encryption. PasswordClause writes it as an ordinary literal, so the user finds the
// instruction at the place to edit.
QString KeyPlaceholderInstruction()
{
    return QStringLiteral("Enter the correct password.");
}

// Compares by position and with regard to case, looking at Line alone. The same entries in another
// order count as different: [A, B] against [B, A] returns false. This is why EncryptionsSQL gives
// its rows a fixed order.
bool SameEncryptionLists(const TMSKeyEncryptions &a, const TMSKeyEncryptions &b)
{
    // Equal sizes are also what makes b[i] a valid index in the loop below.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].Line != b[i].Line)
            return false;
    return true;
}

// ---- TMSCryptoItem ----

TMSCryptoItem::TMSCryptoItem(TCollection *collection)
    : TMSBaseItemWithClassID(collection), m_permissions(std::make_unique<TMSItemWithGrants>(this))
{
}

TMSCryptoItem::~TMSCryptoItem() = default;

void TMSCryptoItem::Assign(const TPersistent *source)
{
    TMSBaseItemWithClassID::Assign(source);
    // Copies the grants into this item's own holder, which was constructed with this item as its
    // owner, instead of sharing the source's. A source of another class gives null here and passes
    // on no more than the base part.
    if (auto *other = dynamic_cast<const TMSCryptoItem *>(source); other && other != this)
        m_permissions->Assign(*other->m_permissions);
}

// ---- TMSCertificate ----

void TMSCertificate::SetStartDate(const QDateTime &value)
{
    // Mark 1 is set when TakeValue reports true. It is shared by the dates, the subject and the
    // encryption type, for which GetAlterSQL writes a re-creation rather than an ALTER
    // CERTIFICATE.
    if (TakeValue(m_startDate, value))
        SetChanged(1);
}

void TMSCertificate::SetEndDate(const QDateTime &value)
{
    if (TakeValue(m_endDate, value))
        SetChanged(1);
}

void TMSCertificate::SetSubject(const QString &value)
{
    if (TakeValue(m_subject, value))
        SetChanged(1);
}

void TMSCertificate::SetEncryptionType(const QString &value)
{
    if (TakeValue(m_encryptionType, value))
        SetChanged(1);
}

void TMSCertificate::SetActiveForBeginDialog(bool value)
{
    // This flag has its own mark because ALTER CERTIFICATE can switch it in place, without
    // touching the key.
    if (TakeValue(m_active, value))
        SetChanged(2);
}

// Writes the fields directly instead of through the setters of this class, so that loading sets
// neither mark 1 nor mark 2 for them.
void TMSCertificate::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    Q_UNUSED(namesOnly);
    ReadObjectId(this, row);
    m_encryptionType = RowText(row, "enc_type");
    const int active = RowColumn(row, "active");
    // A missing column or a null counts as active, which is also the server's default. Only a
    // value present in the row and read as false turns the flag off.
    m_active = active < 0 || row.IsNull(active) || row.AsBool(active);
    m_subject = RowText(row, "subject");
    m_endDate = RowDateTime(row, "expiry_date");
    m_startDate = RowDateTime(row, "start_date");
    SetPrincipal(RowText(row, "auth"));
}

// Describes the certificate from its catalog properties, without the source file or assembly.
// GetAlterSQL reuses it after the commented drop, so the result is a newly generated certificate
// with the same subject and dates, not the old key pair.
QString TMSCertificate::GetCreateSQL()
{
    QString script = QStringLiteral("CREATE CERTIFICATE %1").arg(QuoteName(GetName()));
    if (!GetPrincipal().isEmpty())
        script += QStringLiteral("\r\n  AUTHORIZATION ") + BracketQuoteName(GetPrincipal());
    // The real password is unknown here, so the clause comes out as PASSWORD = NULL with a hint
    // and has to be completed by the user.
    if (m_encryptionType == kEncryptedByPassword)
        script += QStringLiteral("\r\n  ENCRYPTION BY ") + PasswordClause(KeyPlaceholderPassword());
    script += QStringLiteral("\r\n  WITH SUBJECT = ") + QuoteStringLiteralW(m_subject);
    if (m_startDate.isValid())
        script += QStringLiteral(",\r\n  START_DATE = '%1'").arg(DateTimeToSqlText(m_startDate));
    if (m_endDate.isValid())
        script += QStringLiteral(",\r\n  EXPIRY_DATE = '%1'").arg(DateTimeToSqlText(m_endDate));
    // ON is the server's default, so the clause is written just for OFF.
    if (!m_active)
        script += QStringLiteral("\r\n  ACTIVE FOR BEGIN_DIALOG = OFF");
    return script + QStringLiteral("\r\nGO");
}

QString TMSCertificate::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP CERTIFICATE %1\r\nGO").arg(QuoteName(name));
}

// The order of the tests is the rule: a new certificate yields its CREATE whatever marks it
// carries, a dropped one its DROP, then mark 1 outranks mark 2. With none of these the result is
// an empty string, meaning there is nothing to run.
QString TMSCertificate::GetAlterSQL()
{
    if (IsNew()) {
        QString script = QStringLiteral("CREATE CERTIFICATE %1").arg(QuoteName(GetName()));
        if (!GetPrincipal().isEmpty())
            script += QStringLiteral("\r\n  AUTHORIZATION ") + BracketQuoteName(GetPrincipal());
        // Picks where the key pair comes from: 0 takes it from an assembly, 1 from a file, and any
        // other value has the server generate a self-signed certificate. The subject and the dates
        // are written in that last case alone, since an imported certificate brings its own.
        switch (SourceKind) {
        case 0:
            script += QStringLiteral("\r\n  FROM ASSEMBLY ") + QuoteName(SourceAssembly);
            break;
        case 1:
            script += (SourceIsExecutable ? QStringLiteral("\r\n  FROM EXECUTABLE FILE = ")
                                          : QStringLiteral("\r\n  FROM FILE = ")) +
                      QuoteStringLiteralW(SourceFile);
            // The private key lives in a separate file. The decryption password opens that file,
            // while the encryption password protects the key once it is stored in the database. An
            // empty password leaves its clause out.
            if (WithPrivateKey) {
                script +=
                    QStringLiteral("\r\n  WITH PRIVATE KEY (FILE = ") + QuoteStringLiteralW(PrivateKeyFile);
                if (!DecryptionPassword.isEmpty())
                    script += QStringLiteral(",\r\n    DECRYPTION BY ") + PasswordClause(DecryptionPassword);
                if (!EncryptionPassword.isEmpty())
                    script += QStringLiteral(",\r\n    ENCRYPTION BY ") + PasswordClause(EncryptionPassword);
                script += QLatin1Char(')');
            }
            break;
        default:
            if (!EncryptionPassword.isEmpty())
                script += QStringLiteral("\r\n  ENCRYPTION BY ") + PasswordClause(EncryptionPassword);
            script += QStringLiteral("\r\n  WITH SUBJECT = ") + QuoteStringLiteralW(m_subject);
            // A date before 1900 is treated as not set, even if Qt calls it valid: 30 December
            // 1899 writes no START_DATE, and the server uses the current time. 1 January 1900 is
            // the first day that is written.
            if (m_startDate.isValid() && m_startDate.date().year() >= 1900)
                script += QStringLiteral(",\r\n  START_DATE = '%1'").arg(DateTimeToSqlText(m_startDate));
            if (m_endDate.isValid() && m_endDate.date().year() >= 1900)
                script += QStringLiteral(",\r\n  EXPIRY_DATE = '%1'").arg(DateTimeToSqlText(m_endDate));
            break;
        }
        if (!m_active)
            script += QStringLiteral("\r\n  ACTIVE FOR BEGIN_DIALOG = OFF");
        return script + QStringLiteral("\r\nGO");
    }
    if (IsDropped())
        return GetDropStatement(DropName());
    // GetCreateSQL writes the BEGIN_DIALOG state too, so a certificate with both marks needs no
    // separate ALTER. As long as the name is unchanged and the drop stays commented, the CREATE
    // fails on the existing certificate and the old key survives.
    if (IsChanged(1))
        return CommentedDrop(
                   QStringLiteral("-- Note: recreation of the certificate will recreate the certificate key "
                                  "that may cause of problems with the old certificate users.\r\n"
                                  "-- Uncomment the code to recreste the certificate."),
                   GetDropStatement(DropName())) +
               GetCreateSQL();
    if (IsChanged(2))
        return QStringLiteral("ALTER CERTIFICATE %1\r\nWITH ACTIVE FOR BEGIN_DIALOG = %2\r\nGO")
            .arg(QuoteName(GetName()), m_active ? QStringLiteral("ON") : QStringLiteral("OFF"));
    return QString();
}

// The values are copied without the setters, so marks 1 and 2 are not raised by this class for the
// copied fields.
void TMSCertificate::Assign(const TPersistent *source)
{
    TMSCryptoItem::Assign(source);
    auto *other = dynamic_cast<const TMSCertificate *>(source);
    if (!other || other == this)
        return;
    m_startDate = other->m_startDate;
    m_endDate = other->m_endDate;
    m_encryptionType = other->m_encryptionType;
    m_active = other->m_active;
    m_subject = other->m_subject;
    SetPrincipal(other->GetPrincipal());
}

void TMSCertificate::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    const QString name = QuoteStringLiteralW(GetName());
    // Finds the symmetric keys encrypted by this certificate, matched by thumbprint, and the
    // database users mapped to it, matched by sid. The WHERE on cert.name discards users without a
    // certificate, so the outer join works like an inner one. QString::arg replaces each
    // occurrence of %1, which is why one argument serves both halves.
    QString sql =
        QStringLiteral(
            " SELECT sk.name, 'SYM' as type, dp.name AS usrname, CAST(1 AS bit) AS onobj,  "
            "CAST('' AS sysname) AS colname  FROM sys.key_encryptions o  INNER JOIN "
            "sys.certificates c ON c.thumbprint = o.thumbprint  INNER JOIN sys.symmetric_keys sk ON "
            "sk.symmetric_key_id = o.key_id  INNER JOIN sys.database_principals dp ON "
            "sk.principal_id = dp.principal_id  WHERE c.name = %1  UNION ALL  SELECT u.name, 'UR' "
            "as type, '' AS usrname,  CAST(0 AS bit) AS onobj,  CAST('' AS sysname) AS colname  "
            "FROM sys.database_principals u  LEFT OUTER JOIN sys.certificates cert ON u.sid = "
            "cert.sid  WHERE cert.name = %1 ")
            .arg(name);
    TMSDatabase *database = GetMSDatabase();
    // Logins and endpoints are server-level objects tied to certificates in master, so they are
    // searched just there. Without a database object the query stays with the keys and users
    // above.
    if (database && database->GetName().compare(QLatin1String("master"), Qt::CaseInsensitive) == 0)
        sql += QStringLiteral(
                   " UNION ALL  SELECT l.name, 'LOGIN' as type, '' AS usrnmame,  CAST(1 AS bit) AS onobj,  "
                   "CAST('' AS sysname) AS colname  FROM master..syslogins l  LEFT OUTER JOIN "
                   "master.sys.certificates cert ON l.sid = cert.sid  WHERE cert.name = %1  UNION ALL  "
                   "SELECT dme.name, 'ENDPOINT' as type, '' AS usrname,  CAST(1 AS bit) AS onobj,  CAST('' "
                   "AS sysname) AS colname  FROM sys.database_mirroring_endpoints dme  INNER JOIN "
                   "master.sys.certificates cert ON cert.certificate_id = dme.certificate_id  WHERE "
                   "cert.name = %1  UNION ALL  SELECT sbe.name, 'ENDPOINT' as type, '' AS usrname,  CAST(1 "
                   "AS bit) AS onobj,  CAST('' AS sysname) AS colname  FROM sys.service_broker_endpoints sbe "
                   " INNER JOIN master.sys.certificates cert ON cert.certificate_id = sbe.certificate_id  "
                   "WHERE cert.name = %1 ")
                   .arg(name);
    RunDependencyQuery(sql, dependents, references, true);
}

// ---- TMSAsymmetricKey ----

void TMSAsymmetricKey::SetEncryptionType(const QString &value)
{
    // As with certificates, mark 1 means a re-creation. This class sets no mark 2, because neither
    // the algorithm nor the encryption type is given an in-place ALTER.
    if (TakeValue(m_encryptionType, value))
        SetChanged(1);
}

void TMSAsymmetricKey::SetAlgorithm(const QString &value)
{
    if (TakeValue(m_algorithm, value))
        SetChanged(1);
}

void TMSAsymmetricKey::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    Q_UNUSED(namesOnly);
    ReadObjectId(this, row);
    m_encryptionType = RowText(row, "enc_type");
    m_algorithm = RowText(row, "algorithm_desc");
    // toInt gives 0 for an empty or non-numeric text, so 0 means that the length is not known.
    KeyLength = RowText(row, "key_length").toInt();
}

// Writes what the catalog tells: the algorithm and, for a password-protected key, a placeholder.
// m_algorithm goes in unquoted, since T-SQL takes it as a keyword such as RSA_2048.
QString TMSAsymmetricKey::GetCreateSQL()
{
    QString script = QStringLiteral("CREATE ASYMMETRIC KEY %1").arg(QuoteName(GetName()));
    if (!m_algorithm.isEmpty())
        script += QStringLiteral("\r\n  WITH ALGORITHM = ") + m_algorithm;
    if (m_encryptionType == kEncryptedByPassword)
        script += QStringLiteral("\r\n  ENCRYPTION BY ") + PasswordClause(KeyPlaceholderPassword());
    return script + QStringLiteral("\r\nGO");
}

QString TMSAsymmetricKey::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP ASYMMETRIC KEY %1\r\nGO").arg(QuoteName(name));
}

QString TMSAsymmetricKey::GetAlterSQL()
{
    // Each field that is filled adds its own clause and none excludes another. The caller
    // therefore decides on one source, or on an algorithm for a generated key, and leaves the rest
    // empty.
    if (IsNew()) {
        QString script = QStringLiteral("CREATE ASYMMETRIC KEY %1").arg(QuoteName(GetName()));
        if (!SourceExecutableFile.isEmpty())
            script +=
                QStringLiteral("\r\n  FROM EXECUTABLE FILE = ") + QuoteStringLiteralW(SourceExecutableFile);
        if (!SourceFile.isEmpty())
            script += QStringLiteral("\r\n  FROM FILE = ") + QuoteStringLiteralW(SourceFile);
        if (!SourceAssembly.isEmpty())
            script += QStringLiteral("\r\n  FROM ASSEMBLY ") + QuoteName(SourceAssembly);
        if (!m_algorithm.isEmpty())
            script += QStringLiteral("\r\n  WITH ALGORITHM = ") + m_algorithm;
        // A password entered for the new key wins. The placeholder appears if the key is meant to
        // be password-protected but no password was given, and otherwise the clause is left out.
        if (!EncryptionPassword.isEmpty())
            script += QStringLiteral("\r\n  ENCRYPTION BY ") + PasswordClause(EncryptionPassword);
        else if (m_encryptionType == kEncryptedByPassword)
            script += QStringLiteral("\r\n  ENCRYPTION BY ") + PasswordClause(KeyPlaceholderPassword());
        return script + QStringLiteral("\r\nGO");
    }
    if (IsDropped())
        return GetDropStatement(DropName());
    // The CREATE after the commented drop produces a different key pair even with the same
    // algorithm, which is what the note warns about.
    if (IsChanged(1))
        return CommentedDrop(
                   QStringLiteral("-- Note: recreation of the asymmetric key makes everything encrypted "
                                  "with the old key unreadable.\r\n"
                                  "-- Uncomment the code to recreate the key."),
                   GetDropStatement(DropName())) +
               GetCreateSQL();
    return QString();
}

void TMSAsymmetricKey::Assign(const TPersistent *source)
{
    TMSCryptoItem::Assign(source);
    auto *other = dynamic_cast<const TMSAsymmetricKey *>(source);
    if (!other || other == this)
        return;
    m_encryptionType = other->m_encryptionType;
    m_algorithm = other->m_algorithm;
    KeyLength = other->KeyLength;
}

void TMSAsymmetricKey::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    const QString name = QuoteStringLiteralW(GetName());
    // Works like the certificate query: symmetric keys are matched by thumbprint and users by sid.
    // The two halves and the part for master must keep the same five columns in the same order,
    // because UNION ALL joins them by position.
    QString sql =
        QStringLiteral(
            " SELECT sk.name, 'SYM' as type, dp.name AS usrname, CAST(1 AS bit) AS onobj,  "
            "CAST('' AS sysname) AS colname  FROM sys.key_encryptions o  INNER JOIN "
            "sys.asymmetric_keys c ON c.thumbprint = o.thumbprint  INNER JOIN sys.symmetric_keys sk "
            "ON sk.symmetric_key_id = o.key_id  INNER JOIN sys.database_principals dp ON "
            "sk.principal_id = dp.principal_id  WHERE c.name = %1  UNION ALL  SELECT u.name, 'UR' "
            "as type, '' AS usrname,  CAST(0 AS bit) AS onobj,  CAST('' AS sysname) AS colname  "
            "FROM sys.database_principals u  LEFT OUTER JOIN sys.asymmetric_keys ak ON u.sid = "
            "ak.sid  WHERE ak.name = %1 ")
            .arg(name);
    TMSDatabase *database = GetMSDatabase();
    if (database && database->GetName().compare(QLatin1String("master"), Qt::CaseInsensitive) == 0)
        sql += QStringLiteral(
                   " UNION ALL  SELECT l.name, 'LOGIN' as type, '' AS usrnmame,  CAST(1 AS bit) AS onobj,  "
                   "CAST('' AS sysname) AS colname  FROM master..syslogins l  LEFT OUTER JOIN "
                   "master.sys.asymmetric_keys ak ON l.sid = ak.sid  WHERE ak.name = %1 ")
                   .arg(name);
    RunDependencyQuery(sql, dependents, references, true);
}

// ---- TMSSymmetricKey ----

void TMSSymmetricKey::SetAlgorithm(const QString &value)
{
    if (TakeValue(m_algorithm, value))
        SetChanged(1);
}

void TMSSymmetricKey::SetEncryptionList(const TMSKeyEncryptions &list)
{
    // The list is taken over in either case, and mark 2 is set if it differs from the loaded one.
    // Setting the loaded list back does not clear an earlier mark, so GetAlterSQL compares the
    // lists again instead of relying on the mark.
    m_encryptions = list;
    if (!SameEncryptionLists(m_encryptions, LoadedEncryptions))
        SetChanged(2);
}

// Appends one entry and sets no change mark, so callers must empty the list first or a reload
// would double it. The crypt_type decides which name column is read. A password has no name and
// gets the placeholder, the service master key gets a fixed text, and a row of another type is
// ignored.
void TMSSymmetricKey::AddEncryptionRow(const kv::DbRow &row)
{
    const QString type = RowText(row, "crypt_type");
    if (type == QLatin1String("EPUC"))
        m_encryptions.append({RowText(row, "certificate"), mskeCertificate});
    else if (type == QLatin1String("EPUA"))
        m_encryptions.append({RowText(row, "asymmetric_key"), mskeAsymmetricKey});
    else if (type == QLatin1String("ESKS"))
        m_encryptions.append({RowText(row, "symmetric_key"), mskeSymmetricKey});
    else if (type == QLatin1String("ESKP"))
        m_encryptions.append({KeyPlaceholderPassword(), mskePassword});
    else if (type == QLatin1String("ESKM"))
        m_encryptions.append({QStringLiteral("service_master_key"), mskeServiceMasterKey});
}

// An empty name asks for the encryptions of all keys and adds k.name, so that LoadItems can assign
// each row to its key. With a name, the rows belong to that key and the column is left out.
QString TMSSymmetricKey::EncryptionsSQL(const QString &name)
{
    QString sql =
        QStringLiteral("SELECT o.crypt_type, c.name AS certificate, sk.name AS symmetric_key, ask.name AS "
                       "asymmetric_key");
    if (name.isEmpty())
        sql += QStringLiteral(", k.name");
    // Each outer join is tied to one crypt_type, so a row gets a name from one of them at most. A
    // symmetric key is identified by its GUID converted to varbinary, where the other two use
    // their thumbprint.
    sql += QStringLiteral(
        " FROM sys.key_encryptions o INNER JOIN sys.symmetric_keys k ON k.symmetric_key_id = o.key_id "
        "LEFT OUTER JOIN sys.certificates c ON o.crypt_type = 'EPUC' AND c.thumbprint = o.thumbprint "
        "LEFT OUTER JOIN sys.symmetric_keys sk ON o.crypt_type = 'ESKS' AND CONVERT(varbinary(max), "
        "sk.key_guid) = o.thumbprint LEFT OUTER JOIN sys.asymmetric_keys ask ON o.crypt_type = 'EPUA' "
        "AND ask.thumbprint = o.thumbprint ");
    if (name.isEmpty())
        return sql + QStringLiteral("ORDER BY k.name, o.crypt_type, c.name, sk.name, ask.name");
    return sql + QStringLiteral("WHERE k.name = ") + QuoteStringLiteralW(name) +
           QStringLiteral(" ORDER BY o.crypt_type, c.name, sk.name, ask.name");
}

void TMSSymmetricKey::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    Q_UNUSED(namesOnly);
    ReadObjectId(this, row);
    m_algorithm = RowText(row, "algorithm_desc");
    CreateDate = RowDateTime(row, "create_date");
    ModifyDate = RowDateTime(row, "modify_date");
    // The item's name must be set before this runs, because the master key is recognised by its
    // name alone.
    IsMasterKey = GetName() == MasterKeyName();
    TMSDatabase *database = GetMSDatabase();
    auto *keys = dynamic_cast<TMSSymmetricKeys *>(GetCollection());
    // While the whole collection loads, this query is skipped and TMSSymmetricKeys::LoadItems
    // reads the encryptions of all keys at once. A single key being refreshed, or one outside such
    // a collection, reads its own here.
    if (database && !(keys && keys->IsLoading())) {
        m_encryptions.clear();
        database->ExecQuery(EncryptionsSQL(GetName()),
                            [&](const kv::DbRow &encryption) { AddEncryptionRow(encryption); });
        // The copy is the baseline for IsModified and GetAlterSQL. It has to be taken after the
        // query has filled the list.
        LoadedEncryptions = m_encryptions;
    }
}

QString TMSSymmetricKey::GetCreateSQL()
{
    // The master key has neither a name nor an algorithm in T-SQL and is created with a password,
    // so the encryption list is not used for it.
    if (IsMasterKey)
        return QStringLiteral("CREATE MASTER KEY ENCRYPTION BY ") + PasswordClause(KeyPlaceholderPassword()) +
               QStringLiteral(" \r\nGO");
    QString script = QStringLiteral("CREATE SYMMETRIC KEY %1 ").arg(QuoteName(GetName()));
    if (!m_algorithm.isEmpty())
        script += QStringLiteral("\r\n  WITH\r\n    ALGORITHM = ") + m_algorithm;
    script += QStringLiteral("\r\n  ENCRYPTION BY \r\n    ");
    QStringList entries;
    for (const TMSKeyEncryption &e : m_encryptions) {
        switch (e.Kind) {
        case mskeCertificate:
            entries << QStringLiteral("CERTIFICATE ") + QuoteName(e.Line);
            break;
        case mskeAsymmetricKey:
            entries << QStringLiteral("ASYMMETRIC KEY ") + QuoteName(e.Line);
            break;
        case mskeSymmetricKey:
            entries << QStringLiteral("SYMMETRIC KEY ") + QuoteName(e.Line);
            break;
        case mskePassword:
            // The placeholder is written even if the entry holds a password. EncryptionText, in
            // contrast, writes the text the entry holds.
            entries << PasswordClause(KeyPlaceholderPassword());
            break;
        case mskeServiceMasterKey:
            entries << QStringLiteral("SERVICE MASTER KEY");
            break;
        }
    }
    return script + entries.join(QStringLiteral(",\r\n    ")) + QStringLiteral("\r\nGO");
}

// Ends without GO, unlike the drops of certificates and asymmetric keys. GetAlterSQL appends it in
// both places where it uses this text.
QString TMSSymmetricKey::GetDropStatement(const QString &name)
{
    if (IsMasterKey)
        return QStringLiteral("DROP MASTER KEY");
    return QStringLiteral("DROP SYMMETRIC KEY %1 ").arg(QuoteName(name));
}

// Takes the name and list as arguments so that EncryptionText can also open another key. For a
// certificate, a symmetric key and a password, the certificate line is live and the other two
// follow as "--" alternatives, because OPEN SYMMETRIC KEY accepts one decryption mechanism.
QString TMSSymmetricKey::OpenKeySQL(const QString &name, const TMSKeyEncryptions &encryptions) const
{
    if (IsMasterKey)
        return QStringLiteral("OPEN MASTER KEY \r\n  DECRYPTION BY ") +
               PasswordClause(KeyPlaceholderInstruction()) + QStringLiteral("\r\nGO");
    QString options;
    bool password = false;
    for (const TMSKeyEncryption &e : encryptions) {
        QString option;
        switch (e.Kind) {
        case mskeCertificate:
            // The password part sits behind "--" because it applies just to a certificate whose
            // private key has a password. It runs to the end of the line, so nothing that must
            // execute may be appended to the same line.
            option = QStringLiteral("CERTIFICATE %1 -- WITH %2")
                         .arg(QuoteName(e.Line), PasswordClause(KeyPlaceholderInstruction()));
            break;
        case mskeAsymmetricKey:
            option = QStringLiteral("ASYMMETRIC KEY %1 WITH %2")
                         .arg(QuoteName(e.Line), PasswordClause(KeyPlaceholderInstruction()));
            break;
        case mskeSymmetricKey:
            option = QStringLiteral("SYMMETRIC KEY ") + QuoteName(e.Line);
            break;
        case mskePassword:
            // Remembered and written after the loop, so that the password becomes the live choice
            // just when no certificate or key is listed. Several password entries still give one
            // line.
            password = true;
            continue;
        case mskeServiceMasterKey:
            // The service master key is no decryption option of OPEN SYMMETRIC KEY, so the entry
            // is passed over.
            continue;
        }
        // Only the first entry is live; the others stay on their commented line.
        options += options.isEmpty() ? QStringLiteral("\r\n    ") + option
                                     : QStringLiteral("\r\n--  ") + OneLine(option);
    }
    if (password)
        options += (options.isEmpty() ? QStringLiteral("\r\n    ") : QStringLiteral("\r\n--  ")) +
                   PasswordClause(KeyPlaceholderInstruction());
    return QStringLiteral("OPEN SYMMETRIC KEY %1 \r\n  DECRYPTION BY ").arg(QuoteName(name)) + options +
           QStringLiteral("\r\nGO");
}

QString TMSSymmetricKey::CloseKeySQL(const QString &name) const
{
    if (IsMasterKey)
        return QStringLiteral("CLOSE MASTER KEY\r\nGO");
    return QStringLiteral("CLOSE SYMMETRIC KEY %1\r\nGO").arg(QuoteName(name));
}

// Returns the clause list and, through opening and closing, the statements that must surround it.
// Both are appended to, so the caller passes in empty strings.
QString TMSSymmetricKey::EncryptionText(const TMSKeyEncryptions &list, bool forDrop, QString &opening,
                                        QString &closing) const
{
    QStringList lines;
    auto *keys = dynamic_cast<TMSSymmetricKeys *>(GetCollection());
    for (const TMSKeyEncryption &e : list) {
        QString clause;
        switch (e.Kind) {
        case mskeCertificate:
            clause = QStringLiteral("CERTIFICATE ") + QuoteName(e.Line);
            break;
        case mskeAsymmetricKey:
            clause = QStringLiteral("ASYMMETRIC KEY ") + QuoteName(e.Line);
            break;
        case mskeSymmetricKey: {
            clause = QStringLiteral("SYMMETRIC KEY ") + QuoteName(e.Line);
            // A key encrypted by another key of the database needs that key
            // open around the statement.
            TMSSymmetricKey *other = keys ? keys->FindObject(e.Line) : nullptr;
            // If FindObject gives nothing, the collection is searched once more by exact name.
            // Should that fail too, the clause is still written, but without opening the key.
            if (!other) {
                for (int i = 0; keys && i < keys->Count(); ++i)
                    if (keys->GetItems(i)->GetName() == e.Line)
                        other = keys->GetItems(i);
            }
            // The key itself is left out, as GetAlterSQL opens it around the whole script. The
            // other key is opened by its loaded encryptions, since those are what the server knows
            // while pending edits are not yet applied.
            if (other && other != this) {
                opening += other->OpenKeySQL(other->GetName(), other->LoadedEncryptions) + kBlankLine;
                closing += kBlankLine + other->CloseKeySQL(other->GetName());
            }
            break;
        }
        case mskeServiceMasterKey:
            clause = QStringLiteral("SERVICE MASTER KEY");
            break;
        case mskePassword:
            // Dropping a password encryption requires the existing password, so a placeholder
            // entry becomes the instruction text. When adding, the same entry becomes PASSWORD =
            // NULL with a hint, and a password typed by the user is written as it is.
            clause = PasswordClause(
                forDrop && e.Line == KeyPlaceholderPassword() ? KeyPlaceholderInstruction() : e.Line);
            break;
        }
        lines << QStringLiteral("    ") + clause;
    }
    return lines.join(QStringLiteral(",\r\n"));
}

QString TMSSymmetricKey::AlterEncryptionSQL(const TMSKeyEncryptions &list, const QString &verb) const
{
    // An empty list gives an empty text, which GetAlterSQL takes as a sign to leave the statement
    // out.
    if (list.isEmpty())
        return QString();
    QString opening, closing;
    // Must stay a statement of its own before the return: the call fills opening and closing, and
    // inside one expression C++ would not guarantee that they are filled before they are read. The
    // verb goes into the SQL as given and also selects the password form.
    const QString entries = EncryptionText(list, verb == QLatin1String("DROP"), opening, closing);
    return opening +
           (IsMasterKey ? QStringLiteral("ALTER MASTER KEY")
                        : QStringLiteral("ALTER SYMMETRIC KEY %1 ").arg(QuoteName(GetName()))) +
           QStringLiteral("\r\n  ") + verb + QStringLiteral(" ENCRYPTION BY \r\n") + entries +
           QStringLiteral("\r\nGO") + closing;
}

// A new key gets a full CREATE with its source, identity and encryptions. An existing one is
// dropped, re-created behind a commented drop, or altered by the difference of its lists. An empty
// string means that there is nothing to do.
QString TMSSymmetricKey::GetAlterSQL()
{
    if (IsNew()) {
        if (IsMasterKey)
            return GetCreateSQL();
        QString opening, closing;
        QString options;
        if (!m_algorithm.isEmpty())
            options = QStringLiteral("  WITH\r\n    ALGORITHM = ") + m_algorithm;
        if (!KeySource.isEmpty())
            options += QStringLiteral(",\r\n    KEY_SOURCE = ") + QuoteStringLiteralW(KeySource);
        if (!IdentityValue.isEmpty())
            options += QStringLiteral(",\r\n    IDENTITY_VALUE = ") + QuoteStringLiteralW(IdentityValue);
        // As in AlterEncryptionSQL, this call fills opening and closing, so it has to come before
        // the script is put together.
        const QString entries = EncryptionText(m_encryptions, false, opening, closing);
        return opening + QStringLiteral("CREATE SYMMETRIC KEY %1 ").arg(QuoteName(GetName())) +
               (options.isEmpty() ? QString() : QStringLiteral("\r\n") + options) +
               QStringLiteral("\r\n  ENCRYPTION BY \r\n") + entries + QStringLiteral("\r\nGO") + closing;
    }
    if (IsDropped())
        return GetDropStatement(DropName()) + QStringLiteral("\r\nGO");
    if (!ModifyList().HasModification(mkChanged) && SameEncryptionLists(m_encryptions, LoadedEncryptions))
        return QString();
    // Comes before the list comparison because GetCreateSQL writes the whole current list, which
    // leaves nothing to add or drop.
    if (IsChanged(1))
        return CommentedDrop(
                   QStringLiteral("-- Note: recreation of the symmetric key makes everything encrypted "
                                  "with the old key unreadable.\r\n"
                                  "-- Uncomment the code to recreate the key."),
                   GetDropStatement(DropName()) + QStringLiteral("\r\nGO")) +
               GetCreateSQL();
    // Reached with a change mark but equal lists, for example after an encryption was added and
    // then taken out again. The mark is still there, yet no statement is needed.
    if (SameEncryptionLists(m_encryptions, LoadedEncryptions))
        return QString();
    // The entries on one side only, without regard to case; each loaded
    // entry matches at most one.
    TMSKeyEncryptions added, removed = LoadedEncryptions;
    // Starts with all loaded entries as removed and strikes out those still present. Loaded
    // [CertA, CertB] and current [CertB, CertC] leave CertA in removed and CertC in added. Two
    // loaded password entries against one current entry leave one to drop, because a match uses up
    // a single entry.
    for (const TMSKeyEncryption &e : m_encryptions) {
        qsizetype found = -1;
        for (qsizetype i = 0; i < removed.size() && found < 0; ++i)
            if (removed[i].Line.compare(e.Line, Qt::CaseInsensitive) == 0)
                found = i;
        if (found >= 0)
            removed.removeAt(found);
        else
            added.append(e);
    }
    // ALTER SYMMETRIC KEY needs the key open. It is opened by the loaded encryptions, because an
    // entry in added does not exist on the server until the next statement has run.
    QString script = OpenKeySQL(GetName(), LoadedEncryptions);
    // ADD comes before DROP so that replacing the sole encryption leaves the key protected
    // throughout; the server refuses to remove the last one.
    if (const QString add = AlterEncryptionSQL(added, QStringLiteral("ADD")); !add.isEmpty())
        script += kBlankLine + add;
    if (const QString drop = AlterEncryptionSQL(removed, QStringLiteral("DROP")); !drop.isEmpty())
        script += kBlankLine + drop;
    return script + kBlankLine + CloseKeySQL(GetName());
}

bool TMSSymmetricKey::IsModified() const
{
    // Comparing the lists catches a difference even where no change mark was set, since
    // AddEncryptionRow changes the list without one.
    return TMSCryptoItem::IsModified() || !SameEncryptionLists(m_encryptions, LoadedEncryptions);
}

void TMSSymmetricKey::ResetModifications(bool keep)
{
    TMSCryptoItem::ResetModifications(keep);
    // With keep set, the old baseline stays and the encryption difference remains visible to
    // IsModified. Otherwise the current list becomes the state that later edits are measured
    // against.
    if (!keep)
        LoadedEncryptions = m_encryptions;
}

void TMSSymmetricKey::Assign(const TPersistent *source)
{
    TMSCryptoItem::Assign(source);
    auto *other = dynamic_cast<const TMSSymmetricKey *>(source);
    if (!other || other == this)
        return;
    // LoadedEncryptions is not copied: it describes what the server holds for the target. A copied
    // list that differs from it therefore makes the target count as modified.
    CreateDate = other->CreateDate;
    ModifyDate = other->ModifyDate;
    IdentityValue = other->IdentityValue;
    m_algorithm = other->m_algorithm;
    // A copy is created from these: without them its CREATE would have no
    // ENCRYPTION BY, and the master key would become a symmetric key.
    m_encryptions = other->m_encryptions;
    IsMasterKey = other->IsMasterKey;
}

void TMSSymmetricKey::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    const QString name = QuoteStringLiteralW(GetName());
    // Template for the three kinds of object that can encrypt this key. %2 must supply a join that
    // names its table c, because the select list and the owner join refer to c.
    const QString part =
        QStringLiteral(" SELECT c.name, '%1' as type, dp.name AS usrname, CAST(0 AS bit) AS onobj,  "
                       "CAST('' AS sysname) AS colname  FROM sys.key_encryptions o %2 INNER JOIN "
                       "sys.database_principals dp ON c.principal_id = dp.principal_id  INNER JOIN "
                       "sys.symmetric_keys sk ON sk.symmetric_key_id = o.key_id  WHERE sk.name = %3 ");
    const QString sql =
        part.arg(QStringLiteral("CER"),
                 QStringLiteral(" INNER JOIN sys.certificates c ON c.thumbprint = o.thumbprint"), name) +
        QStringLiteral(" UNION ") +
        part.arg(QStringLiteral("ASY"),
                 QStringLiteral(" INNER JOIN sys.asymmetric_keys c ON c.thumbprint = o.thumbprint"), name) +
        QStringLiteral(" UNION ") +
        part.arg(QStringLiteral("SYM"),
                 QStringLiteral(" INNER JOIN sys.symmetric_keys c ON CONVERT(varbinary(max), c.key_guid) = "
                                "o.thumbprint "),
                 name);
    RunDependencyQuery(sql, dependents, references, true);
}

// ---- Collections ----

QString TMSCertificates::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    // Certificates and keys belong to the database and not to a schema, so the nameSpace argument
    // has no use in these three queries.
    Q_UNUSED(nameSpace);
    // The sys catalog views exist from SQL Server 2005 on. For an older server the empty text
    // stands for no query.
    if (!IsServer2005OrLater(ServerVersionOf(GetMSDatabase())))
        return QString();
    // The owner comes from the joined principal and is returned as auth. The WHERE is already open
    // at this point, so a single name is added with AND, where the two key queries below start
    // their own WHERE.
    return QStringLiteral(
               "SELECT certificate_id as object_id, sc.name as name,sc.pvt_key_encryption_type_desc as "
               "enc_type,  sc.is_active_for_begin_dialog as active, sc.subject as subject, sc.expiry_date as "
               "expiry_date, sc.start_date as start_date, sd.name as auth  FROM sys.certificates sc INNER "
               "JOIN sys.database_principals sd ON sc.principal_id = sd.principal_id  WHERE sc.name NOT "
               "LIKE '##%##' ") +
           (name.isEmpty() ? QStringLiteral(" ORDER BY sc.name ")
                           : QStringLiteral(" AND sc.name = ") + QuoteStringLiteralW(name));
}

void TMSCertificates::FillRow(const kv::DbRow &row, bool namesOnly)
{
    // The server's own certificates stay out, whatever the query returned.
    const int name = row.Set().ColumnIndex(QStringLiteral("name"));
    // If the row has no name column the filter is skipped and the row is passed on.
    if (name >= 0 && IsSystemCertificateName(row.AsTrimmedString(name)))
        return;
    TMSCollectionOf::FillRow(row, namesOnly);
    // The owner comes as "auth".
    if (CurrentItem)
        CurrentItem->SetPrincipal(RowText(row, "auth"));
}

QString TMSAsymmetricKeys::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    Q_UNUSED(nameSpace);
    if (!IsServer2005OrLater(ServerVersionOf(GetMSDatabase())))
        return QString();
    return QStringLiteral(
               "SELECT asymmetric_key_id as object_id, name, pvt_key_encryption_type_desc as enc_type,  "
               "algorithm_desc, key_length  FROM sys.asymmetric_keys ") +
           (name.isEmpty() ? QStringLiteral(" ORDER BY name ")
                           : QStringLiteral(" WHERE name = %1 ").arg(QuoteStringLiteralW(name)));
}

// The encryptions are not part of this query, since a key can have several and would come back as
// several rows. They are read by EncryptionsSQL.
QString TMSSymmetricKeys::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    Q_UNUSED(nameSpace);
    if (!IsServer2005OrLater(ServerVersionOf(GetMSDatabase())))
        return QString();
    return QStringLiteral(
               "SELECT symmetric_key_id as object_id ,name, algorithm_desc, create_date, modify_date  FROM "
               "sys.symmetric_keys ") +
           (name.isEmpty() ? QStringLiteral(" ORDER BY name ")
                           : QStringLiteral(" WHERE name = %1 ").arg(QuoteStringLiteralW(name)));
}

// Loads the keys first and then distributes the rows of one common query over them, instead of
// running a query for each key.
void TMSSymmetricKeys::LoadItems()
{
    TMSCollectionOf::LoadItems();
    TMSDatabase *database = GetMSDatabase();
    // AddEncryptionRow appends, so entries left from an earlier load would otherwise appear twice.
    for (int i = 0; i < Count(); ++i)
        GetItems(i)->ClearEncryptions();
    if (!database || Count() == 0)
        return;
    int position = 0;
    database->ExecQuery(TMSSymmetricKey::EncryptionsSQL(QString()), [&](const kv::DbRow &row) {
        const QString name = RowText(row, "name");
        int found = -1;
        // Both queries sort by name, so the search starts at the key that matched last: with keys
        // A, B, C and position 1, a second row for B hits at the first comparison. The next loop
        // covers the items before that position in case the collection is ordered differently.
        for (int i = position; i < Count() && found < 0; ++i)
            if (GetItems(i)->GetName() == name)
                found = i;
        for (int i = 0; i < position && found < 0; ++i)
            if (GetItems(i)->GetName() == name)
                found = i;
        // A row whose key is not in the collection is ignored, and position keeps its last valid
        // value.
        if (found < 0)
            return;
        position = found;
        GetItems(found)->AddEncryptionRow(row);
    });
    // Runs for keys without an encryption row as well. It has to come after the query, because the
    // baseline must hold the finished list; taken earlier, it would make each key with encryptions
    // look modified.
    for (int i = 0; i < Count(); ++i) {
        GetItems(i)->LoadedEncryptions = GetItems(i)->GetEncryptionList();
        GetItems(i)->ResetModifications(false);
        GetItems(i)->ClearChanges();
    }
}
