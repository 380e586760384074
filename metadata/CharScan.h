#pragma once

// Finding the next of a few given characters in UTF-16 text, eight code
// units at a time where the processor allows it. The scanners run over the
// long plain stretches of a script with it and look at each stop themselves.

#include <QChar>
#include <QtGlobal>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv
{

// The index of the first code unit at or after pos (up to n) that equals one
// of `chars`; n when none does.
template <class... Chars>
inline qsizetype FindAnyOf(const QChar *d, qsizetype n, qsizetype pos, Chars... chars)
{
    static_assert(sizeof...(Chars) > 0, "no characters to find");
#if defined(__SSE2__)
    if (pos < n) {
        const __m128i wanted[] = {_mm_set1_epi16(short(char16_t(chars)))...};
        while (n - pos >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + pos));
            __m128i hits = _mm_setzero_si128();
            for (const __m128i &c : wanted)
                hits = _mm_or_si128(hits, _mm_cmpeq_epi16(units, c));
            const int mask = _mm_movemask_epi8(hits);
            if (mask != 0)
                return pos + (__builtin_ctz(unsigned(mask)) >> 1);
            pos += 8;
        }
    }
#endif
    for (; pos < n; ++pos) {
        const char16_t c = d[pos].unicode();
        if (((c == char16_t(chars)) || ...))
            return pos;
    }
    return n;
}

} // namespace kv
