// The fixture file reader over any text: a file either loads or fails with
// our error, and a model that loads answers logins and a few batches of
// each of its databases; the script batches of a strict database go to
// the evaluator, whose state is then compared with the one declared.
//
// fuzz-seeds: tests/fixtures/*.fixture resources/demo/*.fixture
// fuzz-options: -runs=15000

#include "FuzzSupport.h"
#include "platform/DataAccessFixture.h"
#include "tools/fixture-server/StrictEvaluator.h"

namespace
{

void RunInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceQt();
    std::shared_ptr<kv::FixtureModel> model;
    try {
        model = kv::FixtureModel::FromText(fuzz::Text(data, size));
    } catch (const kv::EFixtureError &) {
        return;
    }
    model->ProductVersion();
    model->VersionText();
    kv::UseStrictEvaluator(*model);

    static const char *const batches[] = {
        "SELECT 1",
        "SELECT @@VERSION",
        "SELECT SERVERPROPERTY('ProductVersion'), SERVERPROPERTY('Edition')",
        "EXEC master..xp_msver",
        "SELECT name FROM sys.tables",
        "USE master",
        "SELECT DB_NAME()",
    };
    const QStringList databases = model->Databases().mid(0, 6);
    const std::vector<kv::FixtureLogin> logins(
        model->Logins().begin(), model->Logins().begin() + qMin<size_t>(model->Logins().size(), 3));
    for (const kv::FixtureLogin &login : logins) {
        kv::FixtureSession session;
        if (model->Login(session, login.name, login.password, login.defaultDatabase))
            continue;
        for (const QString &database : databases) {
            session.database = database;
            for (const char *batch : batches) {
                for (const kv::FixtureItem &item : model->Answer(session, QString::fromLatin1(batch))) {
                    if (item.kind == kv::FixtureItem::ResultSet && item.resultSet &&
                        item.resultSet->RowCount() <= 1000)
                        kv::ToResultSet(*item.resultSet);
                }
            }
            if (!model->IsStrict(database))
                continue;
            const kv::FixtureObjectState declared = model->ObjectState(database);
            // Script batches on the names the file declares.
            QStringList scripts;
            for (const kv::FixtureStateObject &o : declared.objects) {
                if (scripts.size() >= 40)
                    break;
                const QStringList parts = kv::FixtureNameParts(o.name);
                QStringList quoted;
                for (const QString &p : parts)
                    quoted << QLatin1Char('[') + QString(p).replace(QLatin1String("]"), QLatin1String("]]")) +
                                  QLatin1Char(']');
                const QString name = quoted.join(QLatin1Char('.'));
                const QString kind = QString(o.kind).replace(QLatin1Char('-'), QLatin1Char(' ')).toUpper();
                scripts << QStringLiteral("DROP %1 %2").arg(kind, name)
                        << QStringLiteral("CREATE TABLE %1 (a int NOT NULL CONSTRAINT PK_a PRIMARY KEY)")
                               .arg(name)
                        << QStringLiteral("IF OBJECT_ID(N'%1') IS NOT NULL SELECT * INTO #t FROM %2")
                               .arg(QString(name).replace(QLatin1String("'"), QLatin1String("''")), name);
            }
            scripts << QStringLiteral("BEGIN TRAN\nCREATE SCHEMA s\nSAVE TRAN p\nROLLBACK TRAN p\nCOMMIT")
                    << QStringLiteral("EXEC (N'CREATE VIEW dbo.v AS SELECT 1 AS a')")
                    << QStringLiteral(
                           "DECLARE @n bigint\nEXEC sp_executesql N'SELECT @n = COUNT_BIG(*) FROM dbo.t', "
                           "N'@n bigint OUTPUT', @n OUTPUT");
            for (const QString &script : scripts)
                model->Answer(session, script);
            kv::CompareFixtureStates(declared, model->ObjectState(database));
            model->EndSession(session);
        }
    }
}

} // namespace

KV_FUZZ_TARGET(FixtureFileFuzz, "fixture_file", RunInput)
