#pragma once

// Finding the next of a few given characters in UTF-16 text, eight code
// units at a time where the processor allows it. The scanners run over the
// long plain stretches of a script with it and look at each stop themselves.

#include <QChar>
#include <QtGlobal>

#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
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

namespace kv
{

// The 64 units of the block that starts at `from`; the last, short block is
// copied into `tail`, the units past the text end reading as 0, which is no
// character of a block scanner's list.
inline const QChar *BlockUnits(const QChar *data, qsizetype length, qsizetype from, char16_t (&tail)[64])
{
    const QChar *units = data + from;
    if (length - from >= 64)
        return units;
    const qsizetype have = length - from;
    for (qsizetype i = 0; i < 64; ++i)
        tail[i] = i < have ? units[i].unicode() : char16_t(0);
    return reinterpret_cast<const QChar *>(tail);
}

// Finds the characters of a fixed list in UTF-16 text, sixty-four code units
// at a time: a block's units are compared with every character of the list
// once, giving one bit mask per character, and the finds that land in the
// same block only look at those masks. Scanners that stop often (at every
// quote, line end or comment mark of a script) save the compare each stop
// would otherwise repeat.
//
// The characters must lie in 1..254: units above 255 are folded onto 0 or 255
// before the compare, which keeps any of them from matching.
template <int Count>
class TCharBlocks
{
    static_assert(Count > 0 && Count <= 16, "one to sixteen characters");

public:
    TCharBlocks(const QChar *d, qsizetype n, const char16_t (&chars)[Count]) : m_data(d), m_length(n)
    {
        for (int i = 0; i < Count; ++i) {
            Q_ASSERT(chars[i] > 0 && chars[i] < 255);
#if defined(__SSE2__)
            m_wanted[i] = _mm_set1_epi8(char(chars[i]));
#else
            m_chars[i] = chars[i];
#endif
        }
    }

    qsizetype Length() const { return m_length; }

    // The index of the first unit at or after pos whose character is one of
    // those picked by `Which` (bit i picks the list's character i); the text
    // length when none is.
    template <unsigned Which>
    qsizetype Find(qsizetype pos)
    {
        static_assert(Which != 0 && (Which >> Count) == 0, "pick characters of the list");
        if (pos >= m_length)
            return m_length;
        qsizetype block = pos >> 6;
        if (block != m_block)
            Load(block);
        std::uint64_t bits = Union<Which>(std::make_integer_sequence<int, Count>()) &
                             (~std::uint64_t(0) << (pos & 63));
        while (bits == 0) {
            ++block;
            if (block << 6 >= m_length)
                return m_length;
            Load(block);
            bits = Union<Which>(std::make_integer_sequence<int, Count>());
        }
        return (block << 6) + __builtin_ctzll(bits);
    }

private:
    template <unsigned Which, int... I>
    std::uint64_t Union(std::integer_sequence<int, I...>) const
    {
        return ((Which & (1u << I) ? m_masks[I] : std::uint64_t(0)) | ...);
    }

#if defined(__SSE2__)
    static std::uint64_t Mask(const __m128i (&bytes)[4], __m128i c)
    {
        const std::uint64_t m0 = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes[0], c)));
        const std::uint64_t m1 = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes[1], c)));
        const std::uint64_t m2 = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes[2], c)));
        const std::uint64_t m3 = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes[3], c)));
        return m0 | (m1 << 16) | (m2 << 32) | (m3 << 48);
    }
    template <int... I>
    void LoadWide(const QChar *units, std::integer_sequence<int, I...>)
    {
        const __m128i *v = reinterpret_cast<const __m128i *>(units);
        const __m128i bytes[4] = {
            _mm_packus_epi16(_mm_loadu_si128(v + 0), _mm_loadu_si128(v + 1)),
            _mm_packus_epi16(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)),
            _mm_packus_epi16(_mm_loadu_si128(v + 4), _mm_loadu_si128(v + 5)),
            _mm_packus_epi16(_mm_loadu_si128(v + 6), _mm_loadu_si128(v + 7)),
        };
        ((m_masks[I] = Mask(bytes, m_wanted[I])), ...);
    }
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__AVX2__)
#define KV_CHAR_BLOCKS_AVX2 1
    // The same with 32 units to a compare, where the processor has AVX2.
    template <int... I>
    __attribute__((target("avx2"))) void LoadAvx2(const QChar *units, std::integer_sequence<int, I...>)
    {
        const __m256i *v = reinterpret_cast<const __m256i *>(units);
        // packus works within each 128-bit half; the permute puts the units
        // back in order.
        const __m256i lo = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(_mm256_loadu_si256(v + 0), _mm256_loadu_si256(v + 1)), 0xD8);
        const __m256i hi = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)), 0xD8);
        ((m_masks[I] = std::uint64_t(unsigned(_mm256_movemask_epi8(
                           _mm256_cmpeq_epi8(lo, _mm256_broadcastsi128_si256(m_wanted[I]))))) |
                       (std::uint64_t(unsigned(_mm256_movemask_epi8(
                            _mm256_cmpeq_epi8(hi, _mm256_broadcastsi128_si256(m_wanted[I])))))
                        << 32)),
         ...);
    }
    static bool HasAvx2()
    {
        static const bool has = __builtin_cpu_supports("avx2");
        return has;
    }
#endif
#endif

    void Load(qsizetype block)
    {
        m_block = block;
        const qsizetype from = block << 6;
        char16_t tail[64];
        const QChar *units = BlockUnits(m_data, m_length, from, tail);
#if defined(__SSE2__)
#if defined(KV_CHAR_BLOCKS_AVX2)
        if (HasAvx2()) {
            LoadAvx2(units, std::make_integer_sequence<int, Count>());
            return;
        }
#endif
        LoadWide(units, std::make_integer_sequence<int, Count>());
#else
        for (int i = 0; i < Count; ++i)
            m_masks[i] = 0;
        for (int j = 0; j < 64; ++j) {
            const char16_t u = units[j].unicode();
            for (int i = 0; i < Count; ++i)
                if (u == m_chars[i])
                    m_masks[i] |= std::uint64_t(1) << j;
        }
#endif
    }

    const QChar *m_data;
    qsizetype m_length;
    qsizetype m_block = -1;
#if defined(__SSE2__)
    __m128i m_wanted[Count];
#else
    char16_t m_chars[Count] = {};
#endif
    std::uint64_t m_masks[Count] = {};
};

} // namespace kv

namespace kv
{

// The index of the first code unit at or after pos (up to n) that is no
// ASCII letter, digit or underscore; n when all are. Words of a script are
// crossed eight units at a time with it.
inline qsizetype AsciiWordEnd(const QChar *d, qsizetype n, qsizetype pos)
{
#if defined(__SSE2__)
    // Signed compares: units from 0x8000 read as negative, below '0'.
    const __m128i below0 = _mm_set1_epi16(u'0' - 1), above9 = _mm_set1_epi16(u'9' + 1);
    const __m128i belowA = _mm_set1_epi16(u'A' - 1), aboveZ = _mm_set1_epi16(u'Z' + 1);
    const __m128i belowa = _mm_set1_epi16(u'a' - 1), abovez = _mm_set1_epi16(u'z' + 1);
    const __m128i underscore = _mm_set1_epi16(u'_');
    while (n - pos >= 8) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + pos));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi16(u, below0), _mm_cmplt_epi16(u, above9));
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(u, belowA), _mm_cmplt_epi16(u, aboveZ));
        const __m128i lower = _mm_and_si128(_mm_cmpgt_epi16(u, belowa), _mm_cmplt_epi16(u, abovez));
        const __m128i word =
            _mm_or_si128(_mm_or_si128(digit, upper), _mm_or_si128(lower, _mm_cmpeq_epi16(u, underscore)));
        const int mask = _mm_movemask_epi8(word);
        if (mask != 0xFFFF)
            return pos + (__builtin_ctz(unsigned(~mask & 0xFFFF)) >> 1);
        pos += 8;
    }
#endif
    for (; pos < n; ++pos) {
        const char16_t c = d[pos].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'))
            return pos;
    }
    return n;
}

} // namespace kv

namespace kv
{

// Finds the units of UTF-16 text that are one of a fixed set of ASCII
// characters, sixty-four units at a time: a block gives one bit mask of all
// the set's characters, and the finds that land in the same block only look
// at it. A scanner stops at every character of the set and tells there
// whether it matters in its state; the long stretches between stops, where
// the bulk of a script lies, cost a few vector operations a block.
//
// The units are narrowed to bytes (above 255 to 255, from 0x8000 to 0) and
// each byte is looked up by its two halves: bit h of the low half's entry
// stands for the character whose high half is h, which picks each character
// of the set exactly and no byte of 128 or above.
class TCharStops
{
public:
    // The characters must lie in 1..127.
    template <int Count>
    TCharStops(const QChar *d, qsizetype n, const char16_t (&chars)[Count]) : m_data(d), m_length(n)
    {
        static_assert(Count > 0 && Count <= 16, "one to sixteen characters");
        for (int h = 0; h < 8; ++h)
            m_high[h] = std::uint8_t(1u << h);
        for (int i = 0; i < Count; ++i) {
            Q_ASSERT(chars[i] > 0 && chars[i] < 128);
            m_low[chars[i] & 15] |= std::uint8_t(1u << (chars[i] >> 4));
            m_chars[i] = chars[i];
        }
        m_count = Count;
    }

    qsizetype Length() const { return m_length; }

    // The index of the first unit at or after pos that is a character of
    // the set; the text length when none is.
    __attribute__((always_inline)) qsizetype Next(qsizetype pos)
    {
        if ((pos >> 6) == m_block) {
            const std::uint64_t bits = m_mask & (~std::uint64_t(0) << (pos & 63));
            if (bits != 0)
                return (m_block << 6) + __builtin_ctzll(bits);
        }
        return NextBlocks(pos);
    }

private:
    // Next past the current block.
    __attribute__((noinline)) qsizetype NextBlocks(qsizetype pos)
    {
        if (pos >= m_length)
            return m_length;
        qsizetype block = pos >> 6;
        if (block != m_block)
            Load(block);
        std::uint64_t bits = m_mask & (~std::uint64_t(0) << (pos & 63));
        while (bits == 0) {
            ++block;
            if (block << 6 >= m_length)
                return m_length;
            Load(block);
            bits = m_mask;
        }
        return (block << 6) + __builtin_ctzll(bits);
    }

#if defined(__SSE2__)
#if defined(__SSSE3__)
#define KV_CHAR_STOPS_SSSE3 __attribute__((always_inline))
#elif defined(__GNUC__) && defined(__x86_64__)
#define KV_CHAR_STOPS_SSSE3 __attribute__((target("ssse3")))
#define KV_CHAR_STOPS_SSSE3_CHECK 1
#endif
#if defined(KV_CHAR_STOPS_SSSE3)
    static KV_CHAR_STOPS_SSSE3 std::uint64_t MaskByHalves(const QChar *units, const std::uint8_t *low,
                                                           const std::uint8_t *high)
    {
        const __m128i *v = reinterpret_cast<const __m128i *>(units);
        const __m128i lowTable = _mm_loadu_si128(reinterpret_cast<const __m128i *>(low));
        const __m128i highTable = _mm_loadu_si128(reinterpret_cast<const __m128i *>(high));
        const __m128i nibble = _mm_set1_epi8(0x0F), zero = _mm_setzero_si128();
        std::uint64_t mask = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i bytes = _mm_packus_epi16(_mm_loadu_si128(v + 2 * i), _mm_loadu_si128(v + 2 * i + 1));
            const __m128i l = _mm_shuffle_epi8(lowTable, _mm_and_si128(bytes, nibble));
            const __m128i h = _mm_shuffle_epi8(highTable, _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble));
            const unsigned miss = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(l, h), zero)));
            mask |= std::uint64_t(~miss & 0xFFFFu) << (16 * i);
        }
        return mask;
    }
#endif
    std::uint64_t MaskByCompares(const QChar *units) const
    {
        const __m128i *v = reinterpret_cast<const __m128i *>(units);
        std::uint64_t mask = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i bytes = _mm_packus_epi16(_mm_loadu_si128(v + 2 * i), _mm_loadu_si128(v + 2 * i + 1));
            __m128i hits = _mm_setzero_si128();
            for (int k = 0; k < m_count; ++k)
                hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(m_chars[k]))));
            mask |= std::uint64_t(unsigned(_mm_movemask_epi8(hits))) << (16 * i);
        }
        return mask;
    }
#endif

    void Load(qsizetype block)
    {
        m_block = block;
        const qsizetype from = block << 6;
#if defined(__SSE2__)
        constexpr qsizetype kAhead = 2048; // bytes: sixteen blocks
        // Long scripts come from memory, not the cache: ask for the text
        // some blocks ahead of the scan.
        const char *ahead = reinterpret_cast<const char *>(m_data + from) + kAhead;
        _mm_prefetch(ahead, _MM_HINT_T0);
        _mm_prefetch(ahead + 64, _MM_HINT_T0);
#endif
        char16_t tail[64];
        const QChar *units = BlockUnits(m_data, m_length, from, tail);
#if defined(KV_CHAR_STOPS_SSSE3_CHECK)
        static const bool hasSsse3 = __builtin_cpu_supports("ssse3");
        m_mask = hasSsse3 ? MaskByHalves(units, m_low, m_high) : MaskByCompares(units);
#elif defined(KV_CHAR_STOPS_SSSE3)
        m_mask = MaskByHalves(units, m_low, m_high);
#elif defined(__SSE2__)
        m_mask = MaskByCompares(units);
#else
        m_mask = 0;
        for (int j = 0; j < 64; ++j)
            for (int k = 0; k < m_count; ++k)
                if (units[j].unicode() == m_chars[k])
                    m_mask |= std::uint64_t(1) << j;
#endif
    }

    const QChar *m_data;
    qsizetype m_length;
    qsizetype m_block = -1;
    std::uint64_t m_mask = 0;
    std::uint8_t m_low[16] = {};
    std::uint8_t m_high[16] = {};
    char16_t m_chars[16] = {};
    int m_count = 0;
};

} // namespace kv
