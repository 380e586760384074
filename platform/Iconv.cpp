#include "platform/Iconv.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <unordered_map>
#include <vector>

namespace kv
{

namespace
{

struct TCodePageName {
    unsigned CodePage;
    const char *Name;
    bool SingleByte;
};

// Windows code pages that glibc provides, with the glibc names.
const TCodePageName kCodePages[] = {
    {437, "IBM437", true},
    {500, "IBM500", true},
    {737, "CP737", true},
    {775, "IBM775", true},
    {850, "IBM850", true},
    {852, "IBM852", true},
    {855, "IBM855", true},
    {856, "IBM856", true},
    {857, "IBM857", true},
    {858, "IBM858", true},
    {860, "IBM860", true},
    {861, "IBM861", true},
    {862, "IBM862", true},
    {863, "IBM863", true},
    {864, "IBM864", true},
    {865, "IBM865", true},
    {866, "IBM866", true},
    {869, "IBM869", true},
    {871, "IBM871", true},
    {874, "CP874", true},
    {875, "IBM875", true},
    {932, "CP932", false},
    {936, "GBK", false},
    {949, "CP949", false},
    {950, "BIG5", false},
    {1026, "IBM1026", true},
    {1250, "CP1250", true},
    {1251, "CP1251", true},
    {1252, "CP1252", true},
    {1253, "CP1253", true},
    {1254, "CP1254", true},
    {1255, "CP1255", true},
    {1256, "CP1256", true},
    {1257, "CP1257", true},
    {1258, "CP1258", true},
    {10000, "MACINTOSH", true},
    {10029, "MAC-CENTRALEUROPE", true},
    {20866, "KOI8-R", true},
    {20932, "EUC-JP", false},
    {21866, "KOI8-U", true},
    {28591, "ISO-8859-1", true},
    {28592, "ISO-8859-2", true},
    {28593, "ISO-8859-3", true},
    {28594, "ISO-8859-4", true},
    {28595, "ISO-8859-5", true},
    {28596, "ISO-8859-6", true},
    {28597, "ISO-8859-7", true},
    {28598, "ISO-8859-8", true},
    {28599, "ISO-8859-9", true},
    {28603, "ISO-8859-13", true},
    {28605, "ISO-8859-15", true},
    {54936, "GB18030", false},
    {65001, "UTF-8", false},
};

const TCodePageName *FindCodePage(unsigned codePage)
{
    for (const TCodePageName &entry : kCodePages)
        if (entry.CodePage == codePage)
            return &entry;
    return nullptr;
}

// iconv descriptors are stateful and not shareable between threads, so each
// thread keeps its own, opened on first use.
class TIconvCache
{
public:
    ~TIconvCache()
    {
        for (auto &item : m_open)
            if (item.second != iconv_t(-1))
                iconv_close(item.second);
    }

    // A descriptor converting the code page to UTF-16LE (toUnicode) or
    // back, reset to its initial state; iconv_t(-1) when glibc lacks it.
    iconv_t Get(unsigned codePage, bool toUnicode)
    {
        const quint64 key = (quint64(toUnicode) << 32) | codePage;
        auto it = m_open.find(key);
        if (it == m_open.end()) {
            const TCodePageName *entry = FindCodePage(codePage);
            iconv_t cd = iconv_t(-1);
            if (entry)
                cd = toUnicode ? iconv_open("UTF-16LE", entry->Name) : iconv_open(entry->Name, "UTF-16LE");
            it = m_open.emplace(key, cd).first;
        }
        if (it->second != iconv_t(-1))
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

private:
    std::unordered_map<quint64, iconv_t> m_open;
};

TIconvCache &Cache()
{
    thread_local TIconvCache cache;
    return cache;
}

std::atomic<unsigned> g_acpOverride{0};

// True when glibc's table for the code page has no character for the byte.
bool ByteUnassigned(unsigned codePage, uchar byte)
{
    iconv_t cd = Cache().Get(codePage, true);
    if (cd == iconv_t(-1))
        return false;
    char in[1] = {char(byte)};
    char16_t out[2];
    char *inPtr = in;
    size_t inLeft = 1;
    char *outPtr = reinterpret_cast<char *>(out);
    size_t outLeft = sizeof(out);
    return iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1);
}

// The ANSI code page Windows uses for a language of the locale.
unsigned CodePageForLanguage(const QByteArray &locale)
{
    if (locale.isEmpty() || locale == "C" || locale == "POSIX" || locale.startsWith("C."))
        return 1252;
    const QByteArray language = locale.left(locale.indexOf('_') < 0 ? locale.size() : locale.indexOf('_'));
    const QByteArray region = locale.mid(language.size() + 1, 2);
    struct TLanguage {
        const char *Language;
        unsigned CodePage;
    };
    static const TLanguage kLanguages[] = {
        {"ja", 932},  {"ko", 949},  {"th", 874},  {"vi", 1258}, {"ru", 1251}, {"uk", 1251}, {"be", 1251},
        {"bg", 1251}, {"mk", 1251}, {"sr", 1251}, {"kk", 1251}, {"ky", 1251}, {"tt", 1251}, {"mn", 1251},
        {"pl", 1250}, {"cs", 1250}, {"sk", 1250}, {"hu", 1250}, {"sl", 1250}, {"hr", 1250}, {"bs", 1250},
        {"ro", 1250}, {"sq", 1250}, {"tr", 1254}, {"az", 1254}, {"uz", 1254}, {"el", 1253}, {"he", 1255},
        {"yi", 1255}, {"ar", 1256}, {"fa", 1256}, {"ur", 1256}, {"et", 1257}, {"lv", 1257}, {"lt", 1257},
    };
    if (language == "zh")
        return (region == "TW" || region == "HK" || region == "MO") ? 950 : 936;
    for (const TLanguage &entry : kLanguages)
        if (language == entry.Language)
            return entry.CodePage;
    return 1252;
}

} // namespace

unsigned GetACP()
{
    if (unsigned cp = g_acpOverride.load())
        return cp;
    const QByteArray fromEnv = qgetenv("KV_ANSI_CODEPAGE");
    bool ok = false;
    const unsigned cp = fromEnv.toUInt(&ok);
    if (ok && cp != 0)
        return cp;
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return CodePageForLanguage(value);
    }
    return 1252;
}

void SetACP(unsigned codePage)
{
    g_acpOverride.store(codePage);
}

bool IsValidCodePage(unsigned codePage)
{
    if (!FindCodePage(codePage))
        return false;
    return Cache().Get(codePage, true) != iconv_t(-1);
}

const char *IconvCharsetName(unsigned codePage)
{
    const TCodePageName *entry = FindCodePage(codePage);
    return entry ? entry->Name : nullptr;
}

bool IsSingleByteCodePage(unsigned codePage)
{
    const TCodePageName *entry = FindCodePage(codePage);
    return entry && entry->SingleByte;
}

bool MapsUnassignedToC1(unsigned codePage)
{
    return codePage == 874 || (codePage >= 1250 && codePage <= 1258);
}

TCodePageDecodeResult DecodeCodePage(unsigned codePage, bool strict, const char *source, qint64 length,
                                     char16_t *target, qint64 targetCapacity, bool final)
{
    TCodePageDecodeResult result;
    iconv_t cd = FindCodePage(codePage) ? Cache().Get(codePage, true) : iconv_t(-1);
    if (cd == iconv_t(-1)) {
        result.Error = ERROR_INVALID_PARAMETER;
        return result;
    }
    char *in = const_cast<char *>(source);
    size_t inLeft = size_t(length);
    char *out = reinterpret_cast<char *>(target);
    size_t outLeft = size_t(targetCapacity) * 2;
    const auto putReplacement = [&] {
        const char16_t replacement = 0xFFFD;
        std::memcpy(out, &replacement, 2);
        out += 2;
        outLeft -= 2;
    };
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != size_t(-1))
            break;
        const int error = errno;
        if (error == E2BIG)
            break;
        if (error == EINVAL) {
            // A character cut off by the end of the source.
            if (!final) {
                result.Incomplete = true;
                break;
            }
            if (strict) {
                result.Error = ERROR_NO_UNICODE_TRANSLATION;
                result.ErrorOffset = in - source;
                break;
            }
            if (outLeft < 2)
                break;
            putReplacement();
            in += inLeft;
            inLeft = 0;
            break;
        }
        if (error == EILSEQ) {
            const uchar byte = uchar(*in);
            if (byte >= 0x80 && byte <= 0x9F && MapsUnassignedToC1(codePage)) {
                if (outLeft < 2)
                    break;
                const char16_t control = byte;
                std::memcpy(out, &control, 2);
                out += 2;
                outLeft -= 2;
                ++in;
                --inLeft;
                continue;
            }
            if (strict) {
                result.Error = ERROR_NO_UNICODE_TRANSLATION;
                result.ErrorOffset = in - source;
                break;
            }
            if (outLeft < 2)
                break;
            putReplacement();
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        result.Error = ERROR_INVALID_PARAMETER;
        break;
    }
    result.Consumed = in - source;
    result.Produced = (out - reinterpret_cast<char *>(target)) / 2;
    return result;
}

int MultiByteToWideChar(unsigned codePage, unsigned flags, const char *source, int length, char16_t *target,
                        int targetCapacity, int *error)
{
    const auto fail = [error](int code) {
        if (error)
            *error = code;
        return 0;
    };
    if (error)
        *error = ERROR_SUCCESS;
    if (flags & ~MB_ERR_INVALID_CHARS)
        return fail(ERROR_INVALID_FLAGS);
    // Code pages that, like on Windows, refuse the strict flag.
    static const unsigned kNoStrict[] = {42,    50220, 50221, 50222, 50225, 50227, 50229,
                                         52936, 54936, 57002, 57003, 57004, 57005, 57006,
                                         57007, 57008, 57009, 57010, 57011, 65000};
    if (flags & MB_ERR_INVALID_CHARS)
        for (unsigned cp : kNoStrict)
            if (cp == codePage)
                return fail(ERROR_INVALID_FLAGS);
    if (!source || length < -1 || targetCapacity < 0 || !IsValidCodePage(codePage))
        return fail(ERROR_INVALID_PARAMETER);
    if (length == -1)
        length = int(std::strlen(source)) + 1;
    const bool strict = flags & MB_ERR_INVALID_CHARS;
    if (!target || targetCapacity == 0) {
        // Only the length is wanted: convert into scratch space.
        std::vector<char16_t> scratch(4096);
        qint64 total = 0;
        qint64 offset = 0;
        while (offset < length) {
            TCodePageDecodeResult r = DecodeCodePage(codePage, strict, source + offset, length - offset,
                                                     scratch.data(), qint64(scratch.size()), true);
            if (r.Error != ERROR_SUCCESS)
                return fail(r.Error);
            total += r.Produced;
            offset += r.Consumed;
            if (r.Consumed == 0)
                break;
        }
        return int(total);
    }
    TCodePageDecodeResult r = DecodeCodePage(codePage, strict, source, length, target, targetCapacity, true);
    if (r.Error != ERROR_SUCCESS)
        return fail(r.Error);
    if (r.Consumed < length)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    return int(r.Produced);
}

QByteArray WideCharToMultiByte(unsigned codePage, QStringView text, char replacement)
{
    QByteArray result;
    iconv_t cd = FindCodePage(codePage) ? Cache().Get(codePage, false) : iconv_t(-1);
    if (cd == iconv_t(-1) || text.isEmpty())
        return result;
    result.resize(text.size() * 2 + 16);
    char *in = reinterpret_cast<char *>(const_cast<QChar *>(text.data()));
    size_t inLeft = size_t(text.size()) * 2;
    qint64 written = 0;
    while (inLeft > 0) {
        char *out = result.data() + written;
        size_t outLeft = size_t(result.size() - written);
        const size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
        const int error = errno;
        written = out - result.data();
        if (r != size_t(-1))
            break;
        if (error == E2BIG) {
            result.resize(result.size() * 2);
            continue;
        }
        if (error == EILSEQ || error == EINVAL) {
            // One replacement per character: a whole surrogate pair is skipped at once.
            if (written + 1 > result.size())
                result.resize(result.size() * 2);
            const char16_t *unit = reinterpret_cast<const char16_t *>(in);
            const bool control = inLeft >= 2 && unit[0] >= 0x80 && unit[0] <= 0x9F &&
                                 MapsUnassignedToC1(codePage) && ByteUnassigned(codePage, uchar(unit[0]));
            result[written++] = control ? char(unit[0]) : replacement;
            const size_t skip =
                (inLeft >= 4 && QChar::isHighSurrogate(unit[0]) && QChar::isLowSurrogate(unit[1]))
                    ? 4
                    : qMin<size_t>(2, inLeft);
            in += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        break;
    }
    // Stateful encodings end with a shift back to the initial state.
    for (;;) {
        char *out = result.data() + written;
        size_t outLeft = size_t(result.size() - written);
        const size_t r = iconv(cd, nullptr, nullptr, &out, &outLeft);
        written = out - result.data();
        if (r == size_t(-1) && errno == E2BIG) {
            result.resize(result.size() * 2);
            continue;
        }
        break;
    }
    result.resize(written);
    return result;
}

bool BuildByteTable(const char *iconvName, char16_t table[256])
{
    std::memset(table, 0, 256 * sizeof(char16_t));
    iconv_t cd = iconv_open("UTF-16LE", iconvName);
    if (cd == iconv_t(-1))
        return false;
    for (int byte = 0; byte < 256; ++byte) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in[1] = {char(byte)};
        char16_t out[4] = {};
        char *inPtr = in;
        size_t inLeft = 1;
        char *outPtr = reinterpret_cast<char *>(out);
        size_t outLeft = sizeof(out);
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1))
            continue;
        // Sets that combine characters hold the last one back until flushed.
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        if (outPtr - reinterpret_cast<char *>(out) == 2 && out[0] != 0xFFFD)
            table[byte] = out[0];
    }
    iconv_close(cd);
    return true;
}

const char *CharNextExA(unsigned codePage, const char *p, const char *end)
{
    if (!p || p >= end)
        return p;
    if (IsSingleByteCodePage(codePage) || !IsValidCodePage(codePage))
        return p + 1;
    const qint64 window = qMin<qint64>(4, end - p);
    char16_t units[2];
    TCodePageDecodeResult r = DecodeCodePage(codePage, true, p, window, units, 1, true);
    if (r.Produced == 0 && r.Error == ERROR_SUCCESS)
        r = DecodeCodePage(codePage, true, p, window, units, 2, true);
    if (r.Produced == 0 || r.Consumed == 0)
        return p + 1;
    return p + r.Consumed;
}

} // namespace kv
