// The reader of the messages that a later start of the program hands to
// the running one over its local socket. Whatever arrives, and however it
// is cut into pieces, an accepted open names an absolute path of an
// existing regular file, nothing over the size limit is accepted, and the
// pieces read as the whole message does.
//
// fuzz-options: -max_len=8200

#include "FuzzSupport.h"
#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void HandOverFail(const char *what)
{
    std::fprintf(stderr, "hand-over message: %s\n", what);
    std::abort();
}

void CheckAccepted(const THandOverMessage &message, qsizetype frameSize)
{
    if (message.Kind == hoInvalid)
        return;
    if (frameSize > kHandOverMaxBytes)
        HandOverFail("a message over the size limit was accepted");
    if (message.Kind == hoOpen) {
        const QFileInfo info(message.Path);
        if (!QDir::isAbsolutePath(message.Path) || !info.isFile())
            HandOverFail("an open names no existing regular file by its absolute path");
    } else if (!message.Path.isEmpty()) {
        HandOverFail("an activate carries a path");
    }
}

void RunHandOverInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceQt();
    const QByteArray bytes = fuzz::Bytes(data, size);

    const THandOverMessage whole = ParseHandOverMessage(bytes);
    CheckAccepted(whole, bytes.size());

    // The same bytes in pieces whose sizes the input's first byte chooses.
    THandOverReader reader;
    const int step = bytes.isEmpty() ? 1 : 1 + (uchar(bytes.at(0)) % 97);
    qsizetype fed = 0;
    while (fed < bytes.size() && !reader.Feed(bytes.mid(fed, step)))
        fed += step;
    const THandOverMessage pieces = reader.Message();
    CheckAccepted(pieces, qMin<qsizetype>(bytes.size(), kHandOverMaxBytes + 1));
    if (reader.IsDone() && pieces.Kind != hoInvalid) {
        // A complete message reads as its own frame does.
        const THandOverMessage again = ParseHandOverMessage(EncodeHandOverMessage(pieces.Path));
        if (again.Kind != pieces.Kind || again.Path != pieces.Path)
            HandOverFail("an accepted message does not read back as itself");
    }
    // A frame whose length matches reads the same whole and in pieces.
    if (reader.IsDone() && whole.Kind != hoInvalid &&
        (pieces.Kind != whole.Kind || pieces.Path != whole.Path))
        HandOverFail("pieces read differently from the whole message");
}

} // namespace

KV_FUZZ_TARGET(HandOverMessageFuzz, "handover_message", RunHandOverInput)
