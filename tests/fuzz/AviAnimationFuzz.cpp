// Fuzz target of the AVI reader of the waiting animation: any file either
// decodes into frames of the header's size or fails with "AVI loading
// error".
//
// fuzz-options: -max_len=16384

#include "gui/BgAnimate.h"

#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

namespace
{

void ReadAvi(const uint8_t *data, size_t size)
{
    fuzz::SilenceQt();
    const QByteArray bytes = fuzz::Bytes(data, size);
    for (bool transparent : {false, true}) {
        try {
            const TAviAnimation animation = ReadAviAnimation(bytes, transparent);
            if (animation.Frames.isEmpty() || animation.Rate <= 0)
                std::abort();
            for (const QImage &frame : animation.Frames)
                if (frame.width() != animation.Width || frame.height() != animation.Height)
                    std::abort();
        } catch (const EAviError &e) {
            if (e.Message() != QLatin1String("AVI loading error"))
                std::abort();
        }
    }
}

} // namespace

KV_FUZZ_TARGET(AviAnimationFuzz, "avi_animation", ReadAvi)
