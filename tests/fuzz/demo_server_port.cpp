// The demo's reader of the port that its fixture-server child prints:
// whatever arrives, the answer is a port (1 to 65535), 0 (no port) or -1
// (the line is not complete yet), -1 only while no line end has arrived
// within 64 bytes, and a complete answer does not change as more output
// follows the line.

#include "FuzzSupport.h"
#include "app/Demo.h"

#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void DemoPortFail(const char *what)
{
    std::fprintf(stderr, "demo server port: %s\n", what);
    std::abort();
}

void RunDemoPortInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceQt();
    const QByteArray bytes = fuzz::Bytes(data, size);
    const int port = ParseDemoServerPort(bytes);
    if (port < -1 || port > 65535)
        DemoPortFail("an answer outside -1 to 65535");
    const qsizetype end = bytes.indexOf('\n');
    if (port == -1 && (end >= 0 || bytes.size() > 64))
        DemoPortFail("waits for more after a line end or past 64 bytes");
    if (port != -1 && ParseDemoServerPort(bytes + QByteArray("\n4242\n")) != port)
        DemoPortFail("more output changed a complete answer");
    if (port > 0 && ParseDemoServerPort(QByteArray::number(port) + '\n') != port)
        DemoPortFail("a port does not read back as itself");
}

} // namespace

KV_FUZZ_TARGET(DemoServerPortFuzz, "demo_server_port", RunDemoPortInput)
