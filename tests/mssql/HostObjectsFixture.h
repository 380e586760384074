#pragma once

// A connected host over the in-memory fixture connection, answering from the
// server-level object fixture of one server version
// (tests/fixtures/host-objects-N.fixture), with the commit question answered
// by the test.

#include "mssql/MSSQLHost.h"
#include "mssql/server/MSHostMeta.h"
#include "platform/DataAccessFixture.h"

#include "HostFixture.h"

#include <QStringList>
#include <memory>

struct HostObjects {
    // `extra` goes after the version's fixture text.
    explicit HostObjects(int version, const QString &extra = QString())
    {
        const QString name = QStringLiteral("host-objects-%1.fixture").arg(version);
        model = kv::FixtureModel::FromText(
            ReadFixtureText(name.toLatin1().constData()) + QLatin1Char('\n') + extra, name);
        previous = kv::SetDbConnectionFactory([this](const kv::DbConnectionSettings &s) {
            return std::make_unique<kv::FixtureConnection>(model, s);
        });
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        SetCommitConfirmation([this](const QString &text) {
            questions << text;
            return commitAnswer;
        });
        host = std::make_unique<TMSHost>();
        host->SetHostName(QStringLiteral("srv"));
        host->SetUserName(QStringLiteral("sa"));
        host->SetPassword(QStringLiteral("Secret#1"));
        connected = host->Connect();
        model->ClearJournal();
    }
    ~HostObjects()
    {
        host.reset();
        kv::SetDbConnectionFactory(previous);
        ResetInstalledProviders();
        SetCommitConfirmation({});
        SetSnapshotDateSource({});
    }
    HostObjects(const HostObjects &) = delete;
    HostObjects &operator=(const HostObjects &) = delete;

    QStringList Batches() const { return model->Batches(); }
    // Journal entries as "kind: text" (batches) or "kind" (the rest).
    QStringList Journal() const
    {
        QStringList out;
        for (const kv::FixtureJournalEntry &e : model->Journal()) {
            if (e.kind == QLatin1String("login"))
                continue;
            out << (e.kind == QLatin1String("batch") ? e.text : e.kind);
        }
        return out;
    }
    void Clear() { model->ClearJournal(); }

    // Answers batches matching `pattern` (ahead of the file's rules) with
    // the result sets written in `results` (fixture "result" blocks), or
    // with nothing when it is empty.
    void Answer(const QString &pattern, const QString &results = QString())
    {
        std::vector<kv::FixtureItem> items;
        if (!results.isEmpty()) {
            auto parsed =
                kv::FixtureModel::FromText(QStringLiteral("rule .\n") + results + QStringLiteral("\nend\n"));
            for (const auto &set : parsed->ResultSets()) {
                kv::FixtureItem item;
                item.kind = kv::FixtureItem::ResultSet;
                item.resultSet = set;
                items.push_back(item);
            }
        }
        model->AddRule(QString(), pattern, std::move(items));
    }
    // Fails batches matching `pattern` with a server error.
    void Fail(const QString &pattern, int number = 50000,
              const QString &text = QStringLiteral("Injected failure."))
    {
        kv::FixtureItem item;
        item.kind = kv::FixtureItem::Error;
        item.number = number;
        item.severity = 16;
        item.text = text;
        model->AddRule(QString(), pattern, {item});
    }

    std::shared_ptr<kv::FixtureModel> model;
    kv::DbConnectionFactory previous;
    std::unique_ptr<TMSHost> host;
    bool connected = false;
    bool commitAnswer = true;
    QStringList questions;
};

// The change script of a host object, the transaction flag set to
// `preset` before the call; *useTransaction (when given) tells whether the
// script asked for a transaction.
inline QString scriptFrom(TMSBaseHostItem *item, bool preset, bool *useTransaction)
{
    bool tx = preset;
    QString s;
    item->GetScript(tx, s);
    if (useTransaction)
        *useTransaction = tx;
    return s;
}

inline QString script(TMSBaseHostItem *item, bool *useTransaction = nullptr)
{
    return scriptFrom(item, false, useTransaction);
}

// The same, with the flag set before the call, as the executer passes it.
inline QString scriptWithTransactionPreset(TMSBaseHostItem *item, bool *useTransaction = nullptr)
{
    return scriptFrom(item, true, useTransaction);
}

inline QString agentFixture()
{
    return ReadFixtureText("host-agent.fixture");
}

inline QString loginsFixture(int version)
{
    const QString name = QStringLiteral("host-logins-%1.fixture").arg(version);
    return ReadFixtureText(name.toLatin1().constData());
}

template <class T> T *byDisplayName(TMSBaseHostCol *c, const QString &name)
{
    for (int i = 0; i < c->Count(); ++i)
        if (c->GetItem(i)->GetDisplayName() == name)
            return static_cast<T *>(c->GetItem(i));
    return nullptr;
}
