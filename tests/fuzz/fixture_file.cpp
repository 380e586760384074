// The fixture file reader over any text: a file either loads or fails with
// our error, and a model that loads answers logins and a few batches of
// each of its databases.
//
// fuzz-seeds: tests/fixtures/*.fixture
// fuzz-options: -runs=15000

#include "FuzzSupport.h"
#include "platform/DataAccessFixture.h"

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
        }
    }
}

} // namespace

KV_FUZZ_TARGET(FixtureFileFuzz, "fixture_file", RunInput)
