// The fixture server's reading of what a client sends, over any byte
// stream: packets are framed into messages, each message is read as the
// request it carries (pre-login, login, batch, attention, transaction
// manager, remote procedure call), and the requests go to a fixture model
// as a session of the server hands them on, login first. Each batch and
// transaction request goes to a strict database as well, whose evaluator
// takes the text.
//
// fuzz-options: -runs=40000

#include "FuzzSupport.h"
#include "platform/DataAccessFixture.h"
#include "tools/fixture-server/StrictEvaluator.h"
#include "tools/fixture-server/TdsRequest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

std::shared_ptr<kv::FixtureModel> g_model;
QString g_strictText;

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "tds packets: %s\n", what);
    std::abort();
}

void RunInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        fuzz::SilenceQt();
        g_model = kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/sales.fixture"));
        QFile strict(QStringLiteral(KV_FIXTURES_DIR "/strict-shop.fixture"));
        if (!strict.open(QIODevice::ReadOnly))
            Fail("cannot read strict-shop.fixture");
        g_strictText = QString::fromUtf8(strict.readAll());
        return true;
    }();
    (void)ready;
    size_t at = 0;
    auto readExact = [&](char *p, qsizetype n) {
        if (n < 0 || size - at < size_t(n))
            return false;
        std::memcpy(p, data + at, size_t(n));
        at += size_t(n);
        return true;
    };

    // The strict database as its file declares it, for each input.
    static const std::shared_ptr<kv::FixtureModel> strictModel = [] {
        auto model = kv::FixtureModel::FromText(g_strictText);
        kv::UseStrictEvaluator(*model);
        return model;
    }();
    strictModel->ResetObjectStates();
    kv::FixtureSession strict;
    if (strictModel->Login(strict, QStringLiteral("sa"), QStringLiteral("Secret#1"), QStringLiteral("Shop")))
        Fail("the strict database refused its login");

    kv::FixtureSession session;
    session.id = g_model->NextSessionId();
    bool loggedIn = false;
    quint8 type = 0;
    QByteArray payload;
    while (kv::ReadTdsMessage(readExact, &type, &payload)) {
        if (payload.size() > kv::kTdsMaxMessage)
            Fail("a message larger than the limit was accepted");
        const kv::TdsRequest request = kv::ParseTdsRequest(type, payload, session.tdsVersion);
        if (!loggedIn) {
            if (request.kind == kv::TdsRequest::PreLogin)
                continue;
            if (request.kind != kv::TdsRequest::Login)
                break;
            if (request.tdsVersion < 0x70 || request.tdsVersion > 0x74 || request.packetSize < 512 ||
                request.packetSize > 32767)
                Fail("login values outside their ranges");
            session.tdsVersion = request.tdsVersion;
            if (g_model->Login(session, request.user, request.password, request.database))
                break;
            loggedIn = true;
            continue;
        }
        bool stop = false;
        switch (request.kind) {
        case kv::TdsRequest::Batch:
            g_model->Answer(session, request.text);
            strictModel->Answer(strict, request.text);
            break;
        case kv::TdsRequest::Transaction:
            for (const auto &[model, s] :
                 {std::pair<kv::FixtureModel *, kv::FixtureSession *>{g_model.get(), &session},
                  std::pair<kv::FixtureModel *, kv::FixtureSession *>{strictModel.get(), &strict}}) {
                if (request.request == 5)
                    model->Transaction(*s, QStringLiteral("begin"));
                else if (request.request == 7 || request.request == 8)
                    model->Transaction(*s, request.request == 7 ? QStringLiteral("commit")
                                                                : QStringLiteral("rollback"));
            }
            break;
        case kv::TdsRequest::Attention:
            g_model->Note(session, QStringLiteral("attention"), QString());
            break;
        case kv::TdsRequest::Rpc:
            g_model->Note(session, QStringLiteral("rpc"), request.procedure);
            break;
        default:
            stop = true;
            break;
        }
        if (stop)
            break;
    }
    g_model->EndSession(session);
    g_model->ClearJournal();
    strictModel->EndSession(strict);
    strictModel->ClearJournal();
}

} // namespace

KV_FUZZ_TARGET(TdsPacketsFuzz, "tds_packets", RunInput)
