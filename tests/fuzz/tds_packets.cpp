// The fixture server's reading of what a client sends, over any byte
// stream: packets are framed into messages, each message is read as the
// request it carries (pre-login, login, batch, attention, transaction
// manager, remote procedure call), and the requests go to a fixture model
// as a session of the server hands them on, login first.
//
// fuzz-options: -runs=40000

#include "FuzzSupport.h"
#include "platform/DataAccessFixture.h"
#include "tools/fixture-server/TdsRequest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

std::shared_ptr<kv::FixtureModel> g_model;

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
            break;
        case kv::TdsRequest::Transaction:
            if (request.request == 5)
                g_model->Transaction(session, QStringLiteral("begin"));
            else if (request.request == 7 || request.request == 8)
                g_model->Transaction(session, request.request == 7 ? QStringLiteral("commit")
                                                                   : QStringLiteral("rollback"));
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
    g_model->ClearJournal();
}

} // namespace

KV_FUZZ_TARGET(TdsPacketsFuzz, "tds_packets", RunInput)
