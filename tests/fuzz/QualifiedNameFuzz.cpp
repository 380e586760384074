// Fuzz target of the names the database model reads from users and project
// files: 'schema.name' texts split by the database's rule (connected, with
// known schemas, and not connected) and looked up in a collection, also in
// the display form 'name (owner)'. A split must cut the text at one of its
// dots, and a lookup may only answer an item of the collection.
// Built as a libFuzzer target with -DKV_FUZZING; otherwise a test replays
// seeds and mutations of them.

#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLSecurity.h"
#include "platform/DataAccessFixture.h"

#include <QRandomGenerator>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

struct TModel {
    TModel()
    {
        model = kv::FixtureModel::FromText(QStringLiteral("version 10\nlogin sa pw\ndatabase Fuzz\n"));
        previous = kv::SetDbConnectionFactory([this](const kv::DbConnectionSettings &settings) {
            return std::unique_ptr<kv::DbConnection>(
                std::make_unique<kv::FixtureConnection>(model, settings));
        });
        database = NewMetaObject<TMSDatabase>();
        database->SetName(QStringLiteral("Fuzz"));
        database->SetWinAuth(false);
        database->SetLogin(QStringLiteral("sa"));
        database->SetPassword(QStringLiteral("pw"));
        database->ResetModifications(false);
        database->ServerVersion = 10;
        for (const char *schema : {"dbo", "a", "a.b", " sp ace "})
            database->Schemas->AddItem()->SetIdentity(QString::fromLatin1(schema), QString(), -1);
        database->Schemas->SetLoaded(true);
        const char *views[][2] = {
            {"Orders", "dbo"}, {"b.c", "a"}, {"c", "a.b"}, {"x (y)", "dbo"}, {"Orders", "sales"}};
        for (const auto &view : views)
            database->Views->AddItem()->SetIdentity(QString::fromLatin1(view[0]),
                                                    QString::fromLatin1(view[1]), -1);
        database->Views->SetLoaded(true);
    }
    ~TModel()
    {
        database.reset();
        kv::SetDbConnectionFactory(previous);
    }

    std::shared_ptr<kv::FixtureModel> model;
    kv::DbConnectionFactory previous;
    TMetaObjectPtr<TMSDatabase> database;
};

TModel &Model()
{
    static TModel model;
    return model;
}

void CheckSplit(const TMSDatabase &database, const QString &text)
{
    QString name, schema;
    database.SplitQualifiedName(text, name, schema);
    if (!text.contains(QLatin1Char('.'))) {
        Check(name == text && schema.isEmpty());
        return;
    }
    bool atADot = false;
    for (qsizetype p = text.indexOf(QLatin1Char('.')); p >= 0 && !atADot;
         p = text.indexOf(QLatin1Char('.'), p + 1))
        atADot = schema == text.left(p).trimmed() && name == text.mid(p + 1).trimmed();
    Check(atADot);
}

void CheckLookup(TMetaItemsCollection *collection, TMetaNamedItem *found)
{
    Check(!found || (found->GetCollection() == collection && found->GetIndex() >= 0));
}

void RunInput(const QByteArray &bytes)
{
    TMSDatabase &database = *Model().database;
    for (const QString &text : QString::fromUtf8(bytes).left(4000).split(QLatin1Char('\n'))) {
        CheckSplit(database, text);
        CheckLookup(database.Views, FindItemByQualifiedName(database.Views, text));
        CheckLookup(database.Views, database.Views->FindByName(text));
        CheckLookup(database.Schemas, FindItemByQualifiedName(database.Schemas, text));
    }
    if (!database.IsConnected()) {
        database.SetupConnectionString();
        database.Connection()->Open();
        RunInput(bytes);
        database.Connection()->Close();
    }
}

} // namespace

#ifdef KV_FUZZING
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RunInput(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
#else
#include <gtest/gtest.h>

TEST(QualifiedNameFuzz, SeedsAndMutationsSplitAtADot)
{
    const QByteArray seeds[] = {
        QByteArray("a.b.c\ndbo.Orders\nOrders (sales)\nx (y) (dbo)\n sp ace .t\n.\n..\na.\n.b\n"),
        QByteArray("[dbo].[Orders]\n\"a\".\"b\"\nOrders (\n(x)\n )\nÅ.ø\n"),
    };
    QRandomGenerator random(20261217);
    for (const QByteArray &s : seeds) {
        RunInput(s);
        for (int round = 0; round < 80; ++round) {
            QByteArray mutated = s;
            const int edits = 1 + int(random.bounded(8));
            for (int e = 0; e < edits && !mutated.isEmpty(); ++e) {
                const int pos = int(random.bounded(quint32(mutated.size())));
                switch (random.bounded(3)) {
                case 0:
                    mutated[pos] = char(random.bounded(256));
                    break;
                case 1:
                    mutated.remove(pos, int(random.bounded(16)));
                    break;
                default:
                    mutated.insert(pos, ". ()[]\"\n");
                }
            }
            RunInput(mutated);
        }
    }
}
#endif
