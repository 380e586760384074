/*
 * Converts text between UTF-16 and the character sets of one table, addressed by index.
 * TCharsetDecoder settles once which route an index takes (byte table, platform code page,
 * built-in UTF-8 or Shift-JIS), and TEncoderStream and LoadTextFromStream decode through it,
 * handling UCS-2 themselves. TEncoderStream counts positions in UTF-16 units and keeps beacons,
 * pairs of source offset and unit position, to return to earlier text without decoding from the
 * start. EncodeString goes the other way through reverse tables, which are built on first use,
 * shared between threads and freed by ReleaseCharsetCaches.
 */
#include "common/CharsetEncoding.h"

#include "platform/Iconv.h"

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

// ---------------------------------------------------------------------------
// Byte streams

namespace kv
{

// Reads from the current position, not from the start, and yields an empty array at or past the
// end. The second resize cuts the result to what was really delivered.
QByteArray TByteStream::ReadAll()
{
    const qint64 size = GetSize();
    const qint64 position = Position();
    QByteArray result;
    if (size > position) {
        result.resize(size - position);
        result.resize(qMax<qint64>(0, Read(result.data(), result.size())));
    }
    return result;
}

qint64 TMemoryByteStream::Read(void *buffer, qint64 count)
{
    // The rest of the data is held between 0 and `count`. Seek allows a position past the end:
    // with 10 bytes and position 12 the rest is -2, which becomes 0.
    const qint64 n = qBound<qint64>(0, m_data.size() - m_position, count);
    if (n > 0)
        std::memcpy(buffer, m_data.constData() + m_position, size_t(n));
    m_position += n;
    return n;
}

qint64 TMemoryByteStream::Write(const void *buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    // Writing overwrites in place and grows the data only where it runs past the end. The
    // non-const data() below detaches, so a byte array sharing this content keeps its old bytes.
    if (m_position + count > m_data.size())
        m_data.resize(m_position + count);
    std::memcpy(m_data.data() + m_position, buffer, size_t(count));
    m_position += count;
    return count;
}

qint64 TMemoryByteStream::Seek(qint64 offset, TSeekOrigin origin)
{
    // From the end the offset is added, so a negative offset goes back into the data.
    // TEncoderStream::Seek subtracts it instead.
    qint64 target = origin == soBeginning ? offset
                    : origin == soCurrent ? m_position + offset
                                          : m_data.size() + offset;
    // There is no upper limit: past the end, Read returns 0 and Write enlarges the data.
    m_position = qMax<qint64>(0, target);
    return m_position;
}

bool TMemoryByteStream::SetSize(qint64 size)
{
    m_data.resize(qMax<qint64>(0, size));
    // Shrinking pulls the position back to the new end; growing leaves it alone.
    m_position = qMin<qint64>(m_position, m_data.size());
    return true;
}

qint64 TDeviceByteStream::Read(void *buffer, qint64 count)
{
    if (!m_device || count <= 0)
        return 0;
    // QIODevice reports an error as -1. It becomes 0 here, so callers can't tell a failed read
    // from the end of the data.
    return qMax<qint64>(0, m_device->read(static_cast<char *>(buffer), count));
}

qint64 TDeviceByteStream::Write(const void *buffer, qint64 count)
{
    if (!m_device || count <= 0)
        return 0;
    return qMax<qint64>(0, m_device->write(static_cast<const char *>(buffer), count));
}

qint64 TDeviceByteStream::Seek(qint64 offset, TSeekOrigin origin)
{
    if (!m_device)
        return 0;
    // A move by 0 is a question for the position and is answered without touching the device.
    if (origin == soCurrent && offset == 0)
        return m_device->pos();
    const qint64 target = origin == soBeginning ? offset
                          : origin == soCurrent ? m_device->pos() + offset
                                                : m_device->size() + offset;
    // The result of seek is not checked; the position returned is the one the device really has,
    // so after a failed seek the caller sees the old one.
    m_device->seek(qMax<qint64>(0, target));
    return m_device->pos();
}

qint64 TDeviceByteStream::GetSize()
{
    return m_device ? m_device->size() : 0;
}

bool TDeviceByteStream::SetSize(qint64 size)
{
    // Files and memory buffers are the two devices that can be resized here. Any other kind, or no
    // device, gives false and stays as it is.
    if (auto *file = qobject_cast<QFileDevice *>(m_device))
        return file->resize(qMax<qint64>(0, size));
    if (auto *buffer = qobject_cast<QBuffer *>(m_device)) {
        // The byte array behind the buffer is resized directly, without the QBuffer noticing, so
        // its position has to be pulled back by hand when it lies past the new end.
        buffer->buffer().resize(qMax<qint64>(0, size));
        if (buffer->pos() > buffer->size())
            buffer->seek(buffer->size());
        return true;
    }
    return false;
}

} // namespace kv

// ---------------------------------------------------------------------------
// The table

namespace
{

// Where an entry's own table comes from. ByteTable turns to it when the entry's code page has not
// supplied one.
enum TTableSource {
    tsNone,     // no table
    tsIconv,    // the published mapping, as glibc has it
    tsAscii,    // 0x00..0x7E only
    tsSwe7,     // ASCII with the Swedish letters
    tsGeostd8,  // Georgian GEOSTD8
    tsKeybcs2,  // Kamenicky
    tsIdentity, // fallback of the double-byte sets: every byte as the character of its number
};

// The place of a row in kCharsets is the index of the set, and IsMultiByteCharset and
// FillCharsetList use such indexes as plain numbers, so rows can't be moved or inserted without
// changing them. Where rows share a code page, DefaultCharsetIndex finds the first: 1252 leads to
// entry 1, not to the later rows.
struct TCharsetEntry {
    const char *Name;
    int CodePage; // -1: none
    TTableSource Table;
    // Set in the tsIconv rows, null in the others.
    const char *IconvName;
};

// The names are shown and stored as they are.
const TCharsetEntry kCharsets[CharsetCount] = {
    {"", -1, tsNone, nullptr},
    {"latin1 (ISO 8859-1 West European)", 1252, tsIconv, "ISO-8859-1"},
    {"armscii8 (ARMSCII-8 Armenian)", -1, tsIconv, "ARMSCII-8"},
    {"ascii (ASCII)", 1252, tsAscii, nullptr},
    {"cp850 (DOS West European)", 850, tsIconv, "IBM850"},
    {"cp852 (DOS Central European)", 852, tsIconv, "IBM852"},
    {"cp866 (DOS Russian)", 866, tsIconv, "IBM866"},
    {"cp1250 (Windows Central European)", 1250, tsIconv, "CP1250"},
    {"cp1251 (Windows Cyrillic)", 1251, tsIconv, "CP1251"},
    {"cp1256 (Windows Arabic)", 1256, tsIconv, "CP1256"},
    {"cp1257 (Windows Baltic)", 1257, tsIconv, "CP1257"},
    {"dec8 (DEC West European)", -1, tsIconv, "DEC-MCS"},
    {"geostd8 (GEOSTD8 Georgian)", -1, tsGeostd8, nullptr},
    {"greek (ISO 8859-7 Greek)", 28597, tsIconv, "ISO-8859-7"},
    {"hebrew (ISO 8859-8 Hebrew)", 28598, tsIconv, "ISO-8859-8"},
    {"hp8 (HP West European)", -1, tsIconv, "HP-ROMAN8"},
    {"keybcs2 (DOS Kamenicky Czech-Slova)", -1, tsKeybcs2, nullptr},
    {"koi8r (KOI8-R Relcom Russian)", 20866, tsIconv, "KOI8-R"},
    {"koi8u (KOI8-U Ukrainian)", 21866, tsIconv, "KOI8-U"},
    {"latin2 (ISO 8859-2 Central European", 28592, tsIconv, "ISO-8859-2"},
    {"latin5 (ISO 8859-9 Turkish)", 1254, tsIconv, "ISO-8859-9"},
    {"latin7 (ISO 8859-13 Baltic)", 1257, tsIconv, "ISO-8859-13"},
    {"macce (Mac Central European)", 10029, tsIconv, "MAC-CENTRALEUROPE"},
    {"macroman (Mac West European)", 10000, tsIconv, "MACINTOSH"},
    {"swe7 (7bit Swedish)", 20107, tsSwe7, nullptr},
    {"Unicode (UTF-8)", 65001, tsNone, nullptr},
    {"Unicode (UTF-16)", 1200, tsNone, nullptr},
    {"Unicode (UTF-32)", 12000, tsNone, nullptr},
    {"Unicode (UCS-2)", 1200, tsNone, nullptr},
    {"latin3 (ISO 8859-3 South European)", 28593, tsIconv, "ISO-8859-3"},
    {"latin4 (ISO 8859-4 North European)", 28594, tsIconv, "ISO-8859-4"},
    {"latin6 (ISO 8859-10 Nordic)", -1, tsIconv, "ISO-8859-10"},
    {"latin8 (ISO 8859-14 Celtic)", -1, tsIconv, "ISO-8859-14"},
    {"iso8859-5 (Cyrillic)", 28595, tsIconv, "ISO-8859-5"},
    {"iso8859-6 (Arabic)", 28596, tsIconv, "ISO-8859-6"},
    {"CCSID 1026 - EBCDIC Turkey Latin-5", 1026, tsIconv, "IBM1026"},
    {"Codepage 1254 - Windows Turkish", 1254, tsIconv, "CP1254"},
    {"Codepage 1255 - Windows Hebrew", 1255, tsIconv, "CP1255"},
    {"Codepage 1258 - Windows Vietnamese", 1258, tsIconv, "CP1258"},
    {"Codepage 437 - US, Europe", 437, tsIconv, "IBM437"},
    {"CCSID 500 - EBCDIC Latin-1", 500, tsIconv, "IBM500"},
    {"Codepage 737 - WIN Greece", 737, tsIconv, "CP737"},
    {"Codepage 855 - OS2 Cyrillic", 855, tsIconv, "IBM855"},
    {"Codepage 856 - Hebrew", 856, tsIconv, "IBM856"},
    {"Codepage 857 - OS2 Turkey", 857, tsIconv, "IBM857"},
    {"Codepage 860 - Portuguese", 860, tsIconv, "IBM860"},
    {"Codepage 862 - OS2 Hebrew", 862, tsIconv, "IBM862"},
    {"Codepage 863 - Canadian-French", 863, tsIconv, "IBM863"},
    {"Codepage 864 - OS2 Arabic", 864, tsIconv, "IBM864"},
    {"Codepage 865 - Norway, Denmark", 865, tsIconv, "IBM865"},
    {"Codepage 869 - OS2 Greece", 869, tsIconv, "IBM869"},
    {"Codepage 874 - OS2/AIX Thailand", 874, tsIconv, "CP874"},
    {"CCSID 875 - EBCDIC Greece", 875, tsIconv, "IBM875"},
    {"CCSID 871 - EBCDIC Iceland", 871, tsIconv, "IBM871"},
    {"Big5", 950, tsIdentity, nullptr},
    {"Korean (Unified Hangeul)", 949, tsIdentity, nullptr},
    {"EUC Japanese", 20932, tsIdentity, nullptr},
    {"Simplified Chinese (Hong Kong, PRC)", 936, tsIdentity, nullptr},
    {"Japanese", 932, tsIdentity, nullptr},
    {"iso8859-9 (Turkish)", 28599, tsIconv, "ISO-8859-9"},
    {"iso8859-4 (Baltic)", 28594, tsIconv, "ISO-8859-4"},
    {"latin15 (ISO 8859-15)", -1, tsIconv, "ISO-8859-15"},
    {"Codepage 1252 - Western Europe, America", 1252, tsIconv, "CP1252"},
    {"Codepage 1253 - Modern Greek", 1253, tsIconv, "CP1253"},
    {"Codepage 775 - Baltic", 775, tsIconv, "IBM775"},
    {"Codepage 858 - Latin-1", 858, tsIconv, "IBM858"},
    {"Codepage 943 - Japanese", 943, tsNone, nullptr},
    {"Simplified Chinese Extension (PRC)", 936, tsIdentity, nullptr},
    {"Thai Industrial Standard 620-2533", 874, tsIconv, "TIS-620"},
    {"Chinese National Standard GB 18030-2005", 54936, tsIdentity, nullptr},
    {"BASE64", -1, tsNone, nullptr},
};

bool InRange(int index)
{
    return index >= 0 && index < CharsetCount;
}

bool IsUcs2Charset(int index)
{
    // Decoding treats CharsetNone as two-byte text, whereas EncodeString writes it in the ANSI
    // code page.
    return index == CharsetNone || index == CharsetUcs2;
}

// GEOSTD8: Windows-1252 punctuation in the upper control range, Latin-1 from
// 0xA0, the Georgian letters from 0xC0.
void FillGeostd8(char16_t *table)
{
    for (int b = 0; b < 0x80; ++b)
        table[b] = char16_t(b);
    // Bytes missing from this list, such as 0x81 and 0x83, keep the 0 that ByteTable stored
    // beforehand, and decoders read 0 as undefined.
    const struct {
        int Byte;
        char16_t Char;
    } upper[] = {{0x80, 0x20AC}, {0x82, 0x201A}, {0x84, 0x201E}, {0x85, 0x2026}, {0x86, 0x2020},
                 {0x87, 0x2021}, {0x89, 0x2030}, {0x8B, 0x2039}, {0x91, 0x2018}, {0x92, 0x2019},
                 {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014},
                 {0x9B, 0x203A}, {0xFD, 0x2116}};
    for (const auto &u : upper)
        table[u.Byte] = u.Char;
    for (int b = 0xA0; b < 0xC0; ++b)
        table[b] = char16_t(b);
    // The letters are not in code point order: 0xC7 is 0x10F1, and 0xC8 goes on with 0x10D7. The
    // 38 entries fill 0xC0 to 0xE5.
    static const char16_t georgian[] = {0x10D0, 0x10D1, 0x10D2, 0x10D3, 0x10D4, 0x10D5, 0x10D6, 0x10F1,
                                        0x10D7, 0x10D8, 0x10D9, 0x10DA, 0x10DB, 0x10DC, 0x10F2, 0x10DD,
                                        0x10DE, 0x10DF, 0x10E0, 0x10E1, 0x10E2, 0x10F3, 0x10E3, 0x10E4,
                                        0x10E5, 0x10E6, 0x10E7, 0x10E8, 0x10E9, 0x10EA, 0x10EB, 0x10EC,
                                        0x10ED, 0x10EE, 0x10F4, 0x10EF, 0x10F0, 0x10F5};
    for (size_t i = 0; i < sizeof(georgian) / sizeof(georgian[0]); ++i)
        table[0xC0 + i] = georgian[i];
}

// Kamenicky (KEYBCS2): Czech and Slovak letters in 0x80..0xAF, the rest as
// code page 437.
void FillKeybcs2(char16_t *table)
{
    // The base mapping has to come first, since it would overwrite the letters. Byte 0x87, for
    // example, ends as letters[7], 0x010D.
    kv::BuildByteTable("IBM437", table);
    static const char16_t letters[48] = {
        0x010C, 0x00FC, 0x00E9, 0x010F, 0x00E4, 0x010E, 0x0164, 0x010D, 0x011B, 0x011A, 0x0139, 0x00CD,
        0x013E, 0x013A, 0x00C4, 0x00C1, 0x00C9, 0x017E, 0x017D, 0x00F4, 0x00F6, 0x00D3, 0x016F, 0x00DA,
        0x00FD, 0x00D6, 0x00DC, 0x0160, 0x013D, 0x00DD, 0x0158, 0x0165, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
        0x0148, 0x0147, 0x016E, 0x00D4, 0x0161, 0x0159, 0x0155, 0x0154, 0x00BC, 0x00A7, 0x00AB, 0x00BB};
    for (int i = 0; i < 48; ++i)
        table[0x80 + i] = letters[i];
}

// The 256-entry table through which an entry decodes and encodes: the
// mapping of its code page when the platform has one (so that text is
// written back the way it was read), otherwise its own table.
struct TByteTables {
    // One flag for each entry, so a table is built when its set is first needed and building one
    // does not hold up the others.
    std::once_flag Once[CharsetCount];
    char16_t Table[CharsetCount][256];
    bool Present[CharsetCount] = {};
};

TByteTables &ByteTables()
{
    // A static of the function is set up safely on the first call from any thread and lives until
    // the program ends, so pointers returned by ByteTable don't expire.
    static TByteTables tables;
    return tables;
}

bool UsesCodePageTable(int index)
{
    const TCharsetEntry &entry = kCharsets[index];
    // Multi-byte entries are kept out even if their page is a single-byte one. Entry 68 with page
    // 874 therefore takes its table from its own iconv name.
    return !IsMultiByteCharset(index) && entry.CodePage > 0 && kv::IsSingleByteCodePage(entry.CodePage) &&
           kv::IsValidCodePage(entry.CodePage);
}

const char16_t *ByteTable(int index)
{
    if (!InRange(index))
        return nullptr;
    TByteTables &tables = ByteTables();
    // Threads asking for the same entry at once wait here until one of them has built it, so the
    // Present flag read after this call is settled.
    std::call_once(tables.Once[index], [&tables, index] {
        char16_t *table = tables.Table[index];
        std::memset(table, 0, sizeof(tables.Table[index]));
        const TCharsetEntry &entry = kCharsets[index];
        bool present = false;
        if (UsesCodePageTable(index)) {
            present = kv::BuildByteTable(kv::IconvCharsetName(entry.CodePage), table);
            // For these pages the gaps from 0x80 to 0x9F become the control characters of the same
            // number: if 0x81 has no mapping, it decodes to U+0081 and does not count as
            // undefined.
            if (kv::MapsUnassignedToC1(unsigned(entry.CodePage)))
                for (int b = 0x80; b <= 0x9F; ++b)
                    if (table[b] == 0)
                        table[b] = char16_t(b);
            if (entry.CodePage == 1253) {
                // The bytes Greek leaves undefined decode to private-use characters.
                table[0xAA] = 0xF8F9;
                table[0xD2] = 0xF8FA;
                table[0xFF] = 0xF8FB;
            }
        }
        // Reached by entries without a usable code page as well as by those whose page could not
        // be turned into a table.
        if (!present) {
            switch (entry.Table) {
            case tsNone:
                break;
            case tsIconv:
                present = kv::BuildByteTable(entry.IconvName, table);
                break;
            case tsAscii:
            case tsSwe7:
                // Stopping before 0x7F leaves that byte and the upper half at 0. They are
                // undefined: '?' when reading loosely, an error when reading strictly.
                for (int b = 0; b < 0x7F; ++b)
                    table[b] = char16_t(b);
                // Ten ASCII signs give way to letters, so 0x5B reads as U+00C4. The signs replaced
                // have no byte left in this table, and '[' is therefore written as '?'.
                if (entry.Table == tsSwe7) {
                    table[0x40] = 0x00C9;
                    table[0x5B] = 0x00C4;
                    table[0x5C] = 0x00D6;
                    table[0x5D] = 0x00C5;
                    table[0x5E] = 0x00DC;
                    table[0x60] = 0x00E9;
                    table[0x7B] = 0x00E4;
                    table[0x7C] = 0x00F6;
                    table[0x7D] = 0x00E5;
                    table[0x7E] = 0x00FC;
                }
                present = true;
                break;
            case tsGeostd8:
                FillGeostd8(table);
                present = true;
                break;
            case tsKeybcs2:
                FillKeybcs2(table);
                present = true;
                break;
            case tsIdentity:
                // With every byte defined, strict reading never fails in this table, and the
                // reverse table gives back the same bytes. A double-byte character shows up as two
                // characters.
                for (int b = 0; b < 256; ++b)
                    table[b] = char16_t(b);
                present = true;
                break;
            }
        }
        tables.Present[index] = present;
    });
    // Null tells callers that the entry has no byte table, as with the tsNone rows;
    // TCharsetDecoder then counts the set as undefined.
    return tables.Present[index] ? tables.Table[index] : nullptr;
}

// ---------------------------------------------------------------------------
// Shift-JIS (entry 66)

bool IsShiftJisLead(int b)
{
    // Bytes outside these ranges, such as 0x85 or 0xEB, are single characters and go through
    // ShiftJisSingle.
    return (b >= 0x81 && b <= 0x84) || (b >= 0x87 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEA) ||
           (b >= 0xF0 && b <= 0xFC);
}

struct TShiftJisTables {
    // Rows by lead byte, indexed by the trail byte; 0 is undefined.
    std::vector<char16_t> Rows[256];
};

const TShiftJisTables &ShiftJisTables()
{
    static const TShiftJisTables tables = [] {
        TShiftJisTables t;
        for (int lead = 0; lead < 256; ++lead) {
            if (!IsShiftJisLead(lead))
                continue;
            std::vector<char16_t> &row = t.Rows[lead];
            row.assign(256, 0);
            // A lead byte has 188 trail bytes: 0x40 to 0xFC without 0x7F.
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (trail == 0x7F)
                    continue;
                // The last term closes the gap at 0x7F. F0 40 gives U+E000, F0 80 gives 0xE000 +
                // 0x40 - 1 = U+E03F, and F1 40 gives 0xE000 + 188 = U+E0BC.
                if (lead >= 0xF0 && lead <= 0xF9) {
                    // User-defined area: private-use characters in order.
                    row[trail] =
                        char16_t(0xE000 + (lead - 0xF0) * 188 + (trail - 0x40) - (trail > 0x7F ? 1 : 0));
                    continue;
                }
                const char pair[2] = {char(lead), char(trail)};
                char16_t units[2];
                const kv::TCodePageDecodeResult r = kv::DecodeCodePage(932, true, pair, 2, units, 1, true);
                // A cell is filled if the pair was consumed whole and gave one real character.
                // Otherwise it stays 0 and the pair is undefined.
                if (r.Error == kv::ERROR_SUCCESS && r.Consumed == 2 && r.Produced == 1 && units[0] != 0xFFFD)
                    row[trail] = units[0];
            }
        }
        // From here on the table departs from code page 932, so these lines must follow the loop,
        // which would overwrite them.
        t.Rows[0x81][0x5C] = 0x2014;
        t.Rows[0x81][0x60] = 0x301C;
        t.Rows[0x81][0x61] = 0x2016;
        t.Rows[0x81][0x7C] = 0x2212;
        t.Rows[0xFA][0x55] = 0x00A6;
        // Clearing a cell makes the pair undefined for reading. The encoder skips empty cells, so
        // the character is written by another code if one exists.
        for (int trail = 0x54; trail <= 0x5D; ++trail)
            t.Rows[0x87][trail] = 0;
        for (int trail : {0x82, 0x84, 0x8A, 0x90, 0x91, 0x92, 0x95, 0x96, 0x97, 0x9A, 0x9B, 0x9C})
            t.Rows[0x87][trail] = 0;
        t.Rows[0xFA][0x54] = 0;
        t.Rows[0xFA][0x5B] = 0;
        return t;
    }();
    return tables;
}

char16_t ShiftJisSingle(uchar b)
{
    // Half-width katakana: 0xA1 + 0xFEC0 = U+FF61, and 0xDF gives U+FF9F.
    if (b >= 0xA1 && b <= 0xDF)
        return char16_t(b + 0xFEC0);
    if (b == 0x1C)
        return 0x007F;
    if (b == 0x5C)
        return 0x00A5;
    if (b == 0x7F)
        return 0x007E;
    return b;
}

// Encoding table of entry 66: per UTF-16 unit a length (0, 1, 2) and the bytes.
struct TShiftJisCode {
    // Length 0 marks a character the set can't express; EncodeString writes '?' for it.
    quint8 Length;
    quint8 Bytes[2];
};

// Guards the building and the freeing of the encoding tables. Reading a finished table takes just
// the atomic pointer.
std::mutex g_cacheMutex;
std::atomic<TShiftJisCode *> g_shiftJisEncoder{nullptr};
std::atomic<quint8 *> g_reverseTables[CharsetCount];

const TShiftJisCode *ShiftJisEncoder()
{
    // The acquire load pairs with the release store at the end, so a thread that sees the pointer
    // also sees the filled table.
    if (TShiftJisCode *table = g_shiftJisEncoder.load(std::memory_order_acquire))
        return table;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    // Another thread may have built the table while this one waited for the lock. The mutex
    // already orders the memory, so a relaxed load is enough.
    if (TShiftJisCode *table = g_shiftJisEncoder.load(std::memory_order_relaxed))
        return table;
    // The empty parentheses zero the array, which gives every character length 0 until a code is
    // set.
    auto *table = new TShiftJisCode[65536]();
    // Overwrites what was set before, so the fixed assignments at the end win over both loops.
    // U+005C ends as byte 0x7F this way, and U+00A5 as 0x5C.
    const auto set = [table](char16_t c, int length, int b1, int b2 = 0) {
        table[c] = {quint8(length), {quint8(b1), quint8(b2)}};
    };
    for (int b = 0; b < 256; ++b)
        if (!IsShiftJisLead(b))
            set(ShiftJisSingle(uchar(b)), 1, b);
    const TShiftJisTables &rows = ShiftJisTables();
    for (int lead = 0; lead < 256; ++lead) {
        if (rows.Rows[lead].empty())
            continue;
        for (int trail = 0; trail < 256; ++trail) {
            const char16_t c = rows.Rows[lead][trail];
            // A character that already has a code keeps it. Single bytes therefore come before
            // pairs, and among pairs the one with the lowest lead and trail byte wins.
            if (c != 0 && table[c].Length == 0)
                set(c, 2, lead, trail);
        }
    }
    // Best fits and the characters several sources write for one code.
    set(0x0000, 1, 0x00);
    set(0x00A5, 1, 0x5C);
    set(0x005C, 1, 0x7F);
    set(0x007E, 1, 0x7F);
    set(0x203E, 1, 0x7E);
    set(0x001C, 1, 0x1A);
    set(0x007F, 1, 0x1C);
    set(0x2014, 2, 0x81, 0x5C);
    set(0x2015, 2, 0x81, 0x5C);
    set(0x301C, 2, 0x81, 0x60);
    set(0xFF5E, 2, 0x81, 0x60);
    set(0x2225, 2, 0x81, 0x61);
    set(0xFF0D, 2, 0x81, 0x7C);
    set(0xFFE4, 2, 0xFA, 0x55);
    set(0x3000, 2, 0x81, 0x40);
    set(0xFF61, 1, 0xA1);
    set(0xE000, 2, 0xF0, 0x40);
    // Publish last: from this moment other threads use the table without the lock.
    g_shiftJisEncoder.store(table, std::memory_order_release);
    return table;
}

// The index must be in range, because g_reverseTables is read before any check. EncodeString tests
// it beforehand.
const quint8 *ReverseTable(int index)
{
    if (quint8 *table = g_reverseTables[index].load(std::memory_order_acquire))
        return table;
    // Fetched before the lock is taken, so a slow first build of the forward table doesn't hold
    // g_cacheMutex.
    const char16_t *forward = ByteTable(index);
    if (!forward)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    if (quint8 *table = g_reverseTables[index].load(std::memory_order_relaxed))
        return table;
    auto *table = new quint8[65536];
    // One byte for each UTF-16 unit, with '?' for those the set lacks.
    std::memset(table, '?', 65536);
    for (int b = 0; b < 256; ++b)
        if (b == 0 || (forward[b] != 0 && forward[b] != 0xFFFD))
            table[forward[b]] = quint8(b);
    g_reverseTables[index].store(table, std::memory_order_release);
    return table;
}

QString HexSymbol(const uchar *bytes, int count)
{
    QString text = QStringLiteral("0x");
    // E2 28 becomes "0xE228". Upper case is applied to the digits alone, so the prefix stays
    // small.
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

[[noreturn]] void ThrowNotDefined()
{
    throw EConversionError(QStringLiteral("Code page is not defined"));
}

} // namespace

// ---------------------------------------------------------------------------
// Charset table functions

QString GetCharsetName(int index)
{
    return InRange(index) ? QString::fromLatin1(kCharsets[index].Name) : QString();
}

int CharsetIndexByName(const QString &name)
{
    // The name of entry 0 is empty, so 0 answers an empty name as well as an unknown one.
    for (int i = 0; i < CharsetCount; ++i)
        if (QString::compare(name, QLatin1String(kCharsets[i].Name), Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

int DefaultCharsetIndex()
{
    const unsigned acp = kv::GetACP();
    // Entries without a page hold -1, which as unsigned would be a huge number, hence the sign
    // test. The first match counts: 1254 gives entry 20 and not 36.
    for (int i = 0; i < CharsetCount; ++i)
        if (kCharsets[i].CodePage >= 0 && unsigned(kCharsets[i].CodePage) == acp)
            return i;
    return 0;
}

quint16 CharsetCodePage(int index)
{
    // Higher bits of the index are ignored, so 153 is taken as 25. An index still out of range
    // gives 0xFFFF, the same value as an entry whose page is -1.
    index %= 128;
    if (!InRange(index))
        return 0xFFFF;
    return quint16(kCharsets[index].CodePage & 0xFFFF);
}

bool IsMultiByteCharset(int index)
{
    // Decides which way TEncoderStream reads: for the other sets, UCS-2 apart, it counts one unit
    // per byte. Entries 68 and 70 belong to the ranges too, so 68 takes the multi-byte way even
    // when it decodes through a byte table.
    return (index >= 25 && index <= 28) || (index >= 54 && index <= 58) || (index >= 66 && index <= 70);
}

void FillCharsetList(QList<TCharsetListItem> &list, bool sorted)
{
    list.clear();
    // Just the first 25 entries are offered. Each item carries its index, since after sorting its
    // place in the list no longer tells it.
    for (int i = 1; i <= 25; ++i)
        list.append({GetCharsetName(i), i});
    if (sorted)
        std::stable_sort(list.begin(), list.end(), [](const TCharsetListItem &a, const TCharsetListItem &b) {
            return QString::compare(a.Name, b.Name, Qt::CaseInsensitive) < 0;
        });
}

// ---------------------------------------------------------------------------
// Built-in decoders

namespace
{

// The built-in decoders proper. In strict mode they stop in front of an
// invalid byte or sequence and describe it in `error`.
TBuiltinDecodeResult Utf8BuiltinStep(const char *bytes, qint64 length, char16_t *target, qint64 capacity,
                                     bool strict, QString &error)
{
    const uchar *p = reinterpret_cast<const uchar *>(bytes);
    qint64 i = 0;
    qint64 out = 0;
    while (i < length && out < capacity) {
        const uchar b = p[i];
        if (b < 0x80) {
            target[out++] = b;
            ++i;
            continue;
        }
        // Two- and three-byte sequences are known here. Stray continuation bytes and bytes from
        // 0xF0 up get 0 and count as invalid.
        const int need = (b >= 0xC0 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : 0;
        int seen = 1;
        bool valid = need != 0;
        if (valid) {
            for (; seen < need; ++seen) {
                // Returning with `i` still at the lead byte leaves the whole character unconsumed,
                // so the caller can supply the missing bytes and try again.
                if (i + seen >= length)
                    return {i, out}; // cut off by the end of the data
                if ((p[i + seen] & 0xC0) != 0x80) {
                    // Counts the offending byte too, so that the error text shows it: for E2 28 it
                    // reads "0xE228".
                    ++seen;
                    valid = false;
                    break;
                }
            }
        }
        if (!valid) {
            if (strict) {
                error = HexSymbol(p + i, seen);
                return {i, out};
            }
            // Just the lead byte is replaced, and scanning goes on right behind it. E2 28 becomes
            // "?(", and F0 9F 98 80 becomes four question marks.
            target[out++] = u'?';
            ++i;
            continue;
        }
        // E2 82 AC joins as 0x2000 | 0x80 | 0x2C = U+20AC.
        if (need == 2)
            target[out++] = char16_t(((b & 0x1F) << 6) | (p[i + 1] & 0x3F));
        else
            target[out++] = char16_t(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
        i += need;
    }
    return {i, out};
}

TBuiltinDecodeResult ShiftJisBuiltinStep(const char *bytes, qint64 length, char16_t *target, qint64 capacity,
                                         bool strict, QString &error)
{
    const TShiftJisTables &tables = ShiftJisTables();
    const uchar *p = reinterpret_cast<const uchar *>(bytes);
    qint64 i = 0;
    qint64 out = 0;
    while (i < length && out < capacity) {
        const uchar b = p[i];
        const std::vector<char16_t> &row = tables.Rows[b];
        // No row means a single-byte character.
        if (row.empty()) {
            target[out++] = ShiftJisSingle(b);
            ++i;
            continue;
        }
        if (i + 1 >= length)
            break; // a lead byte without its trail byte: left for more data
        const char16_t c = row[p[i + 1]];
        if (c == 0) {
            // An undefined pair is dropped as a whole, both bytes giving one '?', unlike the UTF-8
            // decoder, which gives up one byte at a time.
            if (strict) {
                error = HexSymbol(p + i, 2);
                return {i, out};
            }
            target[out++] = u'?';
        } else {
            target[out++] = c;
        }
        i += 2;
    }
    return {i, out};
}

} // namespace

TBuiltinDecodeResult DecodeUtf8Builtin(const char *bytes, qint64 length, char16_t *target, qint64 capacity,
                                       bool strict)
{
    // Throws for an invalid sequence even when good text stands before it. TCharsetDecoder calls
    // the step function directly, so it can hand out that text first.
    QString error;
    const TBuiltinDecodeResult r = Utf8BuiltinStep(bytes, length, target, capacity, strict, error);
    if (!error.isEmpty())
        throw ECharsetEncodingError(error);
    return r;
}

TBuiltinDecodeResult DecodeShiftJisBuiltin(const char *bytes, qint64 length, char16_t *target,
                                           qint64 capacity, bool strict)
{
    QString error;
    const TBuiltinDecodeResult r = ShiftJisBuiltinStep(bytes, length, target, capacity, strict, error);
    if (!error.isEmpty())
        throw ECharsetEncodingError(error);
    return r;
}

// ---------------------------------------------------------------------------
// The decoder behind TEncoderStream and the string functions

class TCharsetDecoder
{
public:
    enum TPath { pUndefined, pUcs2, pTable, pPlatform, pUtf8, pShiftJis };

    // Zero consumed and zero produced without Incomplete means that the next character did not fit
    // into the capacity, as with a surrogate pair where one unit was offered, or that the
    // conversion could not go on.
    struct TStep {
        qint64 Consumed = 0;
        qint64 Produced = 0;
        bool Incomplete = false; // stopped before a character cut off by the end of the data
    };

    // An index out of range or a set without any route leaves the path at pUndefined. Nothing is
    // thrown here; the error comes when decoding is tried.
    explicit TCharsetDecoder(int charset) : m_charset(charset)
    {
        if (!InRange(charset))
            return;
        m_codePage = CharsetCodePage(charset);
        // The page is tested in the table row because m_codePage holds 0xFFFF where the row has
        // -1.
        const bool valid = kCharsets[charset].CodePage > 0 && kv::IsValidCodePage(m_codePage);
        // The order matters. UTF-8 falls back to the built-in decoder, Shift-JIS uses the built-in
        // one whatever the platform offers, and the other multi-byte sets fall back to their byte
        // table if they have one.
        if (IsUcs2Charset(charset))
            m_path = pUcs2;
        else if (charset == CharsetUtf8)
            m_path = valid ? pPlatform : pUtf8;
        else if (charset == CharsetShiftJis)
            m_path = pShiftJis;
        else if (IsMultiByteCharset(charset) && valid)
            m_path = pPlatform;
        else if ((m_table = ByteTable(charset)))
            m_path = pTable;
    }

    TPath Path() const { return m_path; }
    unsigned CodePage() const { return m_codePage; }
    // True for the platform route alone; a byte table made from a code page does not count.
    bool CodePageValid() const { return m_path == pPlatform; }
    const char16_t *Table() const { return m_table; }

    // Decodes whole characters into at most `capacity` units. With `final`
    // no bytes follow: an incomplete last character becomes U+FFFD (strict:
    // an error) unless `keepTail` asks to leave it unconsumed.
    TStep Step(const char *bytes, qint64 length, char16_t *target, qint64 capacity, bool strict, bool final,
               bool keepTail) const
    {
        TStep step;
        switch (m_path) {
        case pUndefined:
        case pUcs2:
            // UCS-2 has no step: ReadUcs2 and LoadTextFromStream copy its units directly. The call
            // does not return, so no break is needed.
            ThrowNotDefined();
        case pTable: {
            const qint64 n = qMin(length, capacity);
            const uchar *p = reinterpret_cast<const uchar *>(bytes);
            const char16_t *table = m_table;
            for (qint64 i = 0; i < n; ++i) {
                const char16_t c = table[p[i]];
                // A table value of 0 stands for undefined, except for byte 0 itself.
                if (c == 0 && p[i] != 0) {
                    // Text before the bad byte is handed over first; the next step starts at that
                    // byte and throws. With "ab" and then an undefined byte, the first call
                    // returns 2 and the second raises the error.
                    if (strict) {
                        if (i == 0)
                            throw ECharsetEncodingError(QString(QChar(p[i])));
                        step.Consumed = step.Produced = i;
                        return step;
                    }
                    target[i] = u'?';
                } else {
                    target[i] = c;
                }
            }
            step.Consumed = step.Produced = n;
            return step;
        }
        case pPlatform: {
            const kv::TCodePageDecodeResult r =
                kv::DecodeCodePage(m_codePage, strict, bytes, length, target, capacity, final && !keepTail);
            // ErrorOffset is used as an index into `bytes`, so the message names the byte that
            // could not be translated.
            if (r.Error == kv::ERROR_NO_UNICODE_TRANSLATION && r.Produced == 0)
                throw ECharsetEncodingError(QString(QChar(uchar(bytes[r.ErrorOffset]))));
            if (r.Error == kv::ERROR_NO_UNICODE_TRANSLATION) {
                // What precedes the bad byte is good text; the error comes
                // with the next step.
                step.Consumed = r.Consumed;
                step.Produced = r.Produced;
                return step;
            }
            // In loose mode other errors are passed over and the counts are reported as they are.
            // The readers stop when both counts are 0.
            if (r.Error != kv::ERROR_SUCCESS && strict)
                throw EConversionError(r.Error == kv::ERROR_INVALID_PARAMETER
                                           ? QStringLiteral("The parameter values are invalid.")
                                           : QStringLiteral("Unknown conversion error."));
            step.Consumed = r.Consumed;
            step.Produced = r.Produced;
            // With keepTail the platform call is told that more data may follow. Bytes left over
            // although there was room in the target must then be a cut-off character.
            step.Incomplete =
                r.Incomplete || (final && keepTail && r.Consumed < length && r.Produced < capacity);
            return step;
        }
        case pUtf8:
        case pShiftJis: {
            QString error;
            const TBuiltinDecodeResult r =
                m_path == pUtf8 ? Utf8BuiltinStep(bytes, length, target, capacity, strict, error)
                                : ShiftJisBuiltinStep(bytes, length, target, capacity, strict, error);
            step.Consumed = r.Consumed;
            step.Produced = r.Produced;
            if (!error.isEmpty()) {
                if (r.Produced == 0)
                    throw ECharsetEncodingError(error);
                return step;
            }
            if (r.Consumed < length && r.Produced < capacity) {
                // What is left is a character cut off by the end of the data.
                if (final && !keepTail) {
                    if (strict)
                        throw ECharsetEncodingError(HexSymbol(
                            reinterpret_cast<const uchar *>(bytes) + r.Consumed, int(length - r.Consumed)));
                    // The whole tail, be it one byte or two, turns into a single U+FFFD. There is
                    // room for it because Produced is below the capacity here.
                    target[step.Produced++] = 0xFFFD;
                    step.Consumed = length;
                } else {
                    step.Incomplete = true;
                }
            }
            return step;
        }
        }
        return step;
    }

private:
    int m_charset;
    TPath m_path = pUndefined;
    unsigned m_codePage = 0xFFFF;
    const char16_t *m_table = nullptr;
};

namespace
{

// Decodes a whole block, appending to `text`; returns the bytes consumed.
qint64 DecodeBlock(const TCharsetDecoder &decoder, const char *bytes, qint64 length, bool strict, bool final,
                   QString &text)
{
    const qint64 start = text.size();
    // A set makes no more units than bytes, so this is enough, and the extra unit keeps the
    // capacity above zero. The pointer below must be taken after the resize, which may move the
    // text.
    text.resize(start + length + 1);
    char16_t *out = reinterpret_cast<char16_t *>(text.data()) + start;
    qint64 consumed = 0;
    qint64 produced = 0;
    while (consumed < length) {
        const TCharsetDecoder::TStep step = decoder.Step(bytes + consumed, length - consumed, out + produced,
                                                         length + 1 - produced, strict, final, false);
        consumed += step.Consumed;
        produced += step.Produced;
        // Without progress another round would do the same again, so the loop ends. The bytes left
        // over show in the return value, and LoadTextFromStream carries them into its next block.
        if (step.Incomplete || (step.Consumed == 0 && step.Produced == 0))
            break;
    }
    text.resize(start + produced);
    return consumed;
}

constexpr qint64 kSourceBufferSize = 512000;

} // namespace

// ---------------------------------------------------------------------------
// TEncoderStream

TEncoderStream::TEncoderStream(kv::TByteStream *source, const std::atomic<bool> *terminated, int charset)
    : FSource(source), FTerminated(terminated)
{
    // The replacement happens before anything is derived from the index, so FCharset, the code
    // page and the decoder all follow the system's ANSI set.
    if (charset == CharsetAscii)
        charset = DefaultCharsetIndex();
    FCharset = charset;
    FCodePage = CharsetCodePage(charset);
    FDecoder = std::make_unique<TCharsetDecoder>(charset);
    FCodePageValid = FDecoder->CodePageValid();
    if (!FSource) {
        // Without a source the stream counts as an empty one whose size is known; the reading
        // methods return 0.
        FSizeKnown = true;
        return;
    }
    // Reading starts at the beginning of the source, wherever it stood before.
    FSource->Seek(0, kv::TByteStream::soBeginning);
    Restart();
}

std::unique_ptr<TEncoderStream> TEncoderStream::CreateFromString(const QByteArray &bytes, int charset)
{
    auto *source = new kv::TMemoryByteStream(bytes);
    std::unique_ptr<TEncoderStream> stream(new TEncoderStream(source, nullptr, charset));
    // The stream made here deletes its source in the destructor. With the public constructor the
    // source stays the caller's and must outlive the stream.
    stream->FOwnsSource = true;
    return stream;
}

TEncoderStream::~TEncoderStream()
{
    if (FOwnsSource)
        delete FSource;
}

// A stop looks like a shorter read and not like an error. The readers return what they have, and
// the size is not marked as known on account of it.
bool TEncoderStream::CanContinue()
{
    if (OnCanContinue && !OnCanContinue(this))
        return false;
    return !(FTerminated && FTerminated->load());
}

void TEncoderStream::Restart()
{
    if (!FSource)
        return;
    // Everything learnt from the source is forgotten here: beacons, byte order, the length of the
    // mark and the size.
    FBeacons.clear();
    FSwapBytes = false;
    FDataStart = 0;
    FSource->Seek(0, kv::TByteStream::soBeginning);
    if (IsUcs2Charset(FCharset)) {
        uchar mark[2];
        if (FSource->Read(mark, 2) == 2 &&
            ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF))) {
            FDataStart = 2;
            // FE FF announces units with the high byte first; ReadUcs2 then swaps each one after
            // reading.
            FSwapBytes = mark[0] == 0xFE;
        }
    } else if (FCharset == CharsetUtf8) {
        uchar mark[3];
        if (FSource->Read(mark, 3) == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
            FDataStart = 3;
    }
    // The first beacon stands behind the mark, at unit 0. The list is therefore never empty once a
    // source is set, and MoveTo always finds a place to start from.
    FBeacons.push_back({FDataStart, 0});
    FPosition = 0;
    FSize = 0;
    FSizeKnown = false;
    FIncompleteTail = 0;
    ResetToBeacon(FBeacons.front());
}

void TEncoderStream::ResetToBeacon(const TBeacon &beacon)
{
    // Buffer and cache are emptied together with the move, since their content belongs to the old
    // position. A known size stays valid.
    FBufferStart = beacon.SourcePosition;
    FBufferPos = 0;
    FBufferLength = 0;
    FExhausted = false;
    FCacheIndex = 0;
    FCacheLength = 0;
    FPosition = beacon.Position;
    FSource->Seek(beacon.SourcePosition, kv::TByteStream::soBeginning);
    FSourcePosition = beacon.SourcePosition;
}

void TEncoderStream::CheckDefined()
{
    // The constructor accepts an undefined set; this turns it into an error at the first read or
    // move.
    if (FDecoder->Path() == TCharsetDecoder::pUndefined)
        ThrowNotDefined();
}

void TEncoderStream::Resync()
{
    // Someone else moved the source: put it back where this stream left it.
    if (FSource->Position() != FSourcePosition)
        FSource->Seek(FSourcePosition, kv::TByteStream::soBeginning);
}

qint64 TEncoderStream::Read(char16_t *target, qint64 count)
{
    if (!FSource || count < 0)
        return 0;
    CheckDefined();
    Resync();
    // A `count` of 0 asks for everything up to the end in all three readers, so `target` must then
    // have room for it.
    const qint64 start = FPosition;
    qint64 produced;
    try {
        if (FDecoder->Path() == TCharsetDecoder::pUcs2)
            produced = ReadUcs2(target, count);
        else if (!IsMultiByteCharset(FCharset))
            produced = ReadSingleByte(target, count);
        else
            produced = ReadMultiByte(target, count);
    } catch (const Exception &) {
        // The caller got none of this read's text: the position stays
        // where the read began (the text before it decodes without error).
        FSourcePosition = FSource->Position();
        // The source position is noted just before this call. Otherwise Resync would take the
        // movement of the failed read for someone else's and undo it.
        MoveTo(start);
        FSourcePosition = FSource->Position();
        throw;
    }
    FSourcePosition = FSource->Position();
    return produced;
}

qint64 TEncoderStream::ReadUcs2(char16_t *target, qint64 count)
{
    const qint64 available = (FSource->GetSize() - FDataStart) / 2;
    // An odd byte at the end can't form a unit. A source of 7 bytes with a mark holds (7 - 2) / 2
    // = 2 units and a tail of 1.
    FIncompleteTail = qMax<qint64>(0, FSource->GetSize() - FDataStart) % 2;
    qint64 n = qMax<qint64>(0, available - FPosition);
    if (count > 0)
        n = qMin(n, count);
    if (!CanContinue())
        return 0;
    // The offset is worked out from the unit position each time, so this route needs neither
    // buffer nor beacons.
    FSource->Seek(FDataStart + FPosition * 2, kv::TByteStream::soBeginning);
    const qint64 got = FSource->Read(target, n * 2) / 2;
    // Asked again after reading: if a stop came meanwhile, the units are not reported and
    // FPosition stays, so a later read delivers them again.
    if (!CanContinue())
        return 0;
    if (FSwapBytes)
        for (qint64 i = 0; i < got; ++i)
            target[i] = char16_t((target[i] << 8) | (target[i] >> 8));
    FPosition += got;
    if (FPosition >= available) {
        FSize = available;
        FSizeKnown = true;
    }
    if (OnProgress)
        OnProgress(this, FSource->Position());
    return got;
}

qint64 TEncoderStream::ReadSingleByte(char16_t *target, qint64 count)
{
    // One byte is one unit here and no mark is skipped, so FPosition serves as the source offset
    // as well.
    const qint64 sourceSize = FSource->GetSize();
    qint64 n = qMax<qint64>(0, sourceSize - FPosition);
    if (count > 0)
        n = qMin(n, count);
    if (FSource->Position() != FPosition)
        FSource->Seek(FPosition, kv::TByteStream::soBeginning);
    if (FBuffer.empty())
        FBuffer.resize(size_t(qBound<qint64>(4096, n, kSourceBufferSize)));
    qint64 produced = 0;
    while (produced < n && CanContinue()) {
        const qint64 want = qMin<qint64>(n - produced, qint64(FBuffer.size()));
        const qint64 got = FSource->Read(FBuffer.data(), want);
        if (got <= 0)
            break;
        // A strict step stops in front of an undefined byte; the next one raises.
        for (qint64 done = 0; done < got;)
            done += FDecoder
                        ->Step(FBuffer.data() + done, got - done, target + produced + done, got - done,
                               FStrict, false, false)
                        .Consumed;
        produced += got;
        FPosition += got;
        if (OnProgress)
            OnProgress(this, FSource->Position());
    }
    if (FPosition >= sourceSize) {
        // Reaching the end settles the size, and with it IsEof.
        FSize = sourceSize;
        FSizeKnown = true;
    }
    return produced;
}

bool TEncoderStream::Refill()
{
    // The 16 spare bytes make the first read of a small source come up short, which marks it as
    // exhausted at once, without another read.
    if (FBuffer.empty())
        FBuffer.resize(size_t(qBound<qint64>(4096, FSource->GetSize() + 16, kSourceBufferSize)));
    // Undecoded bytes move to the front so that a cut character meets its remaining bytes. With
    // 4096 bytes at offset 0 and 4094 used, two are kept, FBufferStart becomes 4094 and reading
    // goes on at 4096.
    const qint64 rest = FBufferLength - FBufferPos;
    if (rest > 0 && FBufferPos > 0)
        std::memmove(FBuffer.data(), FBuffer.data() + FBufferPos, size_t(rest));
    FBufferStart += FBufferPos;
    FBufferPos = 0;
    FBufferLength = rest;
    const qint64 at = FBufferStart + rest;
    if (FSource->Position() != at)
        FSource->Seek(at, kv::TByteStream::soBeginning);
    const qint64 want = qint64(FBuffer.size()) - rest;
    const qint64 got = qMax<qint64>(0, FSource->Read(FBuffer.data() + rest, want));
    // A short read is taken as the end of the source, so a source must fill the request as long as
    // it has data. The decoder is then told that nothing follows.
    if (got < want)
        FExhausted = true;
    FBufferLength += got;
    FSourcePosition = FBufferStart + FBufferLength;
    return got > 0;
}

void TEncoderStream::MarkBeacon()
{
    // Only where the position and the decoder meet at a character boundary.
    if (FSizeKnown || CachedUnits() != 0)
        return;
    // Beacon k is taken between k and k + 1 distances, which lets MoveTo find it by division. With
    // two beacons present, the next is set once FPosition is within the third stretch.
    const qint64 next = qint64(FBeacons.size()) * EncoderBeaconDistance;
    if (FPosition >= next && FPosition < next + EncoderBeaconDistance)
        FBeacons.push_back({FBufferStart + FBufferPos, FPosition});
}

namespace
{
constexpr qint64 kCacheSize = 8192;
} // namespace

// Converts up to `wanted` units (at least one whole character) into the
// cache. False at the end of the text.
bool TEncoderStream::DecodeIntoCache(qint64 wanted)
{
    if (FCache.empty())
        FCache.resize(kCacheSize + 2);
    FCacheIndex = 0;
    FCacheLength = 0;
    // The cache may take more than the caller needs now; the rest waits for the next read.
    // FPosition does not move here but when ReadMultiByte hands the units out.
    wanted = qBound<qint64>(1, wanted, kCacheSize);
    for (;;) {
        if (!CanContinue())
            return false;
        const qint64 available = FBufferLength - FBufferPos;
        if (available == 0) {
            if (FExhausted) {
                // The cache is empty at this point, so FPosition is the number of units in the
                // whole text.
                FSize = FPosition;
                FSizeKnown = true;
                return false;
            }
            // If nothing more comes, Refill marks the source as exhausted and the next round ends
            // the text.
            Refill();
            continue;
        }
        const char *bytes = FBuffer.data() + FBufferPos;
        TCharsetDecoder::TStep step =
            FDecoder->Step(bytes, available, FCache.data(), wanted, FStrict, FExhausted, FKeepIncompleteTail);
        if (step.Produced == 0 && step.Consumed == 0 && !step.Incomplete && wanted == 1) {
            // A surrogate pair where one unit was wanted: take it whole.
            step =
                FDecoder->Step(bytes, available, FCache.data(), 2, FStrict, FExhausted, FKeepIncompleteTail);
        }
        FBufferPos += step.Consumed;
        if (step.Produced > 0) {
            FCacheLength = step.Produced;
            if (OnProgress)
                OnProgress(this, FBufferStart + FBufferPos);
            return true;
        }
        // Bytes were used without giving a character; go on with what follows them.
        if (step.Consumed > 0)
            continue;
        if (step.Incomplete && !FExhausted) {
            Refill();
            continue;
        }
        // A character cut off by the end and kept for the caller, or a
        // conversion that failed without an error to report: the text ends.
        if (step.Incomplete)
            FIncompleteTail = available;
        FSize = FPosition;
        FSizeKnown = true;
        return false;
    }
}

qint64 TEncoderStream::ReadMultiByte(char16_t *target, qint64 count)
{
    const qint64 limit = count > 0 ? count : std::numeric_limits<qint64>::max();
    qint64 produced = 0;
    while (produced < limit) {
        // Units decoded earlier go out first, or the text would lose its order.
        if (CachedUnits() > 0) {
            const qint64 n = qMin(limit - produced, CachedUnits());
            std::memcpy(target + produced, FCache.data() + FCacheIndex, size_t(n) * sizeof(char16_t));
            FCacheIndex += n;
            FPosition += n;
            produced += n;
            MarkBeacon();
            continue;
        }
        if (!CanContinue() || FSizeKnown && FPosition >= FSize)
            break;
        // Steps end at every multiple of the beacon distance.
        const qint64 toBeacon = EncoderBeaconDistance - FPosition % EncoderBeaconDistance;
        const qint64 wanted = qMin(limit - produced, toBeacon);
        const qint64 available = FBufferLength - FBufferPos;
        // Larger reads decode straight into `target` and save the copy.
        if (wanted < kCacheSize || available == 0) {
            // Small reads go through the cache, as does the refilling.
            if (available == 0 && !FExhausted) {
                Refill();
                continue;
            }
            if (!DecodeIntoCache(qMin(kCacheSize, toBeacon)))
                break;
            continue;
        }
        const char *bytes = FBuffer.data() + FBufferPos;
        const TCharsetDecoder::TStep step = FDecoder->Step(bytes, available, target + produced, wanted,
                                                           FStrict, FExhausted, FKeepIncompleteTail);
        if (step.Produced == 0) {
            FBufferPos += step.Consumed;
            // Nothing was consumed either: DecodeIntoCache refills the buffer, or finds out that
            // the text has ended.
            if (step.Consumed == 0 && !DecodeIntoCache(toBeacon))
                break;
            continue;
        }
        FBufferPos += step.Consumed;
        produced += step.Produced;
        FPosition += step.Produced;
        MarkBeacon();
        if (OnProgress)
            OnProgress(this, FBufferStart + FBufferPos);
    }
    // Recognises the end when a read finishes exactly on it, so IsEof is true without another
    // read.
    if (FExhausted && FBufferPos == FBufferLength && CachedUnits() == 0 && !FSizeKnown) {
        FSize = FPosition;
        FSizeKnown = true;
    }
    return produced;
}

void TEncoderStream::MoveTo(qint64 target)
{
    target = qMax<qint64>(0, target);
    if (target == FPosition)
        return;
    if (FDecoder->Path() == TCharsetDecoder::pUcs2) {
        const qint64 available = qMax<qint64>(0, (FSource->GetSize() - FDataStart) / 2);
        FPosition = qMin(target, available);
        FSourcePosition = FSource->Seek(FDataStart + FPosition * 2, kv::TByteStream::soBeginning);
        return;
    }
    if (!IsMultiByteCharset(FCharset)) {
        // Positions past the end are cut to it. No decoding is needed, since a unit is a byte.
        FPosition = qMin(target, FSource->GetSize());
        FSourcePosition = FSource->Seek(FPosition, kv::TByteStream::soBeginning);
        return;
    }
    CheckDefined();
    if (FSizeKnown && target > FSize)
        target = FSize;
    if (target == FPosition)
        return;
    // A short way forward just skips cached units. An equal distance empties the cache, and a
    // beacon may then be due.
    if (target > FPosition && target - FPosition <= CachedUnits()) {
        FCacheIndex += target - FPosition;
        FPosition = target;
        MarkBeacon();
        return;
    }
    // The last beacon at or before the target.
    size_t k = size_t(qMin<qint64>(target / EncoderBeaconDistance, qint64(FBeacons.size()) - 1));
    // A beacon can stand a little behind its multiple: when beacon 1 lies one unit past the first
    // distance and the target is exactly that distance, beacon 0 has to be used.
    while (k > 0 && FBeacons[k].Position > target)
        --k;
    const TBeacon beacon = FBeacons[k];
    // Going on from the current place is shorter if it lies between the beacon and the target. In
    // other cases decoding starts again at the beacon.
    if (!(target > FPosition && FPosition >= beacon.Position))
        ResetToBeacon(beacon);
    Resync();
    if (FScratch.empty())
        FScratch.resize(EncoderBeaconDistance);
    // Passes over text by decoding it into a scratch area. The count is above 0 in each round,
    // since 0 would ask for the whole rest.
    while (FPosition < target) {
        const qint64 n =
            ReadMultiByte(FScratch.data(), qMin<qint64>(target - FPosition, EncoderBeaconDistance));
        // The text ended or reading was stopped, so FPosition can remain below the target.
        if (n == 0)
            break;
    }
    FSourcePosition = FSource->Position();
}

qint64 TEncoderStream::Seek(qint64 offset, kv::TByteStream::TSeekOrigin origin)
{
    if (!FSource)
        return 0;
    // Someone else used the source. A relative move trusts the old state and puts the source back;
    // an absolute one starts afresh, looking for the mark again and dropping the known size.
    if (FSource->Position() != FSourcePosition) {
        if (origin == kv::TByteStream::soCurrent)
            FSource->Seek(FSourcePosition, kv::TByteStream::soBeginning);
        else
            Restart();
    }
    qint64 target;
    switch (origin) {
    case kv::TByteStream::soBeginning:
        target = offset;
        break;
    case kv::TByteStream::soCurrent:
        target = FPosition + offset;
        break;
    default:
        // The offset counts backwards from the end: 10 means ten units before it.
        target = GetSize() - offset;
        break;
    }
    MoveTo(target);
    // The position reached, which may be less than what was asked for.
    return FPosition;
}

qint64 TEncoderStream::GetSize()
{
    if (!FSource)
        return 0;
    if (FSizeKnown)
        return FSize;
    if (FDecoder->Path() == TCharsetDecoder::pUcs2) {
        FSize = qMax<qint64>(0, (FSource->GetSize() - FDataStart) / 2);
        FSizeKnown = true;
        return FSize;
    }
    if (!IsMultiByteCharset(FCharset)) {
        FSize = FSource->GetSize();
        FSizeKnown = true;
        return FSize;
    }
    // The length in units shows only by decoding everything, so the first call on a large text is
    // slow and, in strict mode, can throw. The beacons set on the way shorten the return and later
    // moves.
    const qint64 saved = FPosition;
    MoveTo(std::numeric_limits<qint64>::max());
    const qint64 end = FPosition;
    MoveTo(saved);
    // If reading was stopped before the end, the units counted so far are returned but not stored,
    // and the next call counts again.
    return FSizeKnown ? FSize : end;
}

bool TEncoderStream::IsEof()
{
    if (!CanContinue())
        return true;
    // Before the size is known the answer is false, even for an empty text that nobody has read
    // yet.
    return FSizeKnown && FPosition >= FSize;
}

qint64 TEncoderStream::ReadText(qint64 count, QString &text)
{
    text.clear();
    // A count of 0 takes the size of the whole text and not of the rest. Read then stops at the
    // end, and the second resize cuts the surplus.
    if (count == 0)
        count = GetSize();
    if (count <= 0)
        return 0;
    text.resize(count);
    const qint64 n = Read(reinterpret_cast<char16_t *>(text.data()), count);
    text.resize(n);
    return n;
}

qint64 TEncoderStream::ReadTextAt(qint64 count, QString &text, qint64 position)
{
    Seek(position, kv::TByteStream::soBeginning);
    return ReadText(count, text);
}

// ---------------------------------------------------------------------------
// Strings and whole streams

void DecodeString(const QByteArray &bytes, int charset, int &leftover, QString &text, bool strict)
{
    text.clear();
    leftover = 0;
    // Empty input returns before the set is looked at, so even an undefined one raises no error.
    if (bytes.isEmpty())
        return;
    kv::TMemoryByteStream source(bytes);
    TEncoderStream stream(&source, nullptr, charset);
    stream.SetStrict(strict);
    // A character cut off at the end is left out of the text and counted in `leftover`, which lets
    // a caller put those bytes in front of its next block. A byte-order mark at the start of
    // `bytes` is skipped by the stream.
    stream.SetKeepIncompleteTail(true);
    // No character set makes more units than bytes.
    text.resize(bytes.size());
    const qint64 n = stream.Read(reinterpret_cast<char16_t *>(text.data()), bytes.size());
    text.resize(n);
    leftover = int(stream.IncompleteTail());
}

void DecodeString(const QByteArray &bytes, int charset, QString &text, bool strict)
{
    // A cut-off last character vanishes without notice in this variant.
    int leftover;
    DecodeString(bytes, charset, leftover, text, strict);
}

void EncodeString(QStringView text, int charset, QByteArray &bytes)
{
    bytes.clear();
    // Tested before kCharsets and the reverse tables are indexed, and even for an empty text.
    if (!InRange(charset))
        ThrowNotDefined();
    if (text.isEmpty())
        return;
    switch (charset) {
    case CharsetNone:
    case CharsetAscii:
        bytes = kv::WideCharToMultiByte(kv::GetACP(), text);
        return;
    case CharsetUtf8:
        bytes = kv::WideCharToMultiByte(65001, text);
        return;
    case CharsetUcs2:
        // The units are copied as they lie in memory, without a mark; WriteCharsetBOM adds that
        // separately.
        bytes = QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        return;
    case CharsetShiftJis: {
        const TShiftJisCode *table = ShiftJisEncoder();
        bytes.reserve(text.size() * 2);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            // A pair is one character and gives one '?'. Without the extra step each half would be
            // looked up on its own.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                bytes.append('?');
                ++i;
                continue;
            }
            const TShiftJisCode &code = table[c];
            if (code.Length == 0)
                bytes.append('?');
            else
                bytes.append(reinterpret_cast<const char *>(code.Bytes), code.Length);
        }
        return;
    }
    default:
        break;
    }
    const int codePage = kCharsets[charset].CodePage;
    // Without a valid page these sets go on to the reverse table below, just as decoding falls
    // back to the byte table.
    if (IsMultiByteCharset(charset) && codePage > 0 && kv::IsValidCodePage(unsigned(codePage))) {
        // Double-byte sets are written in their own code page.
        bytes = kv::WideCharToMultiByte(unsigned(codePage), text);
        return;
    }
    const quint8 *table = ReverseTable(charset);
    if (!table)
        ThrowNotDefined();
    // One byte per unit is the upper limit. Surrogate pairs need less, so the array is cut at the
    // end.
    bytes.resize(text.size());
    char *out = bytes.data();
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out[n++] = '?';
            ++i;
            continue;
        }
        out[n++] = char(table[c]);
    }
    bytes.resize(n);
}

QByteArray EncodeString(QStringView text, int charset)
{
    QByteArray bytes;
    EncodeString(text, charset, bytes);
    return bytes;
}

void WriteCharsetBOM(kv::TByteStream *stream, int charset)
{
    if (!stream)
        return;
    // The test comes before the set is looked at: a stream with content throws even for a set that
    // has no mark.
    if (stream->GetSize() != 0)
        throw EConversionError(QStringLiteral("Stream size is not equal zero"));
    if (IsUcs2Charset(charset))
        stream->Write("\xFF\xFE", 2);
    else if (charset == CharsetUtf8)
        stream->Write("\xEF\xBB\xBF", 3);
}

void LoadTextFromStream(int charset, kv::TByteStream &stream, QString &text, bool strict, qint64 count)
{
    text.clear();
    const qint64 position = stream.Position();
    if (charset == CharsetAscii)
        charset = DefaultCharsetIndex();
    if (IsUcs2Charset(charset)) {
        bool swap = false;
        // A mark is looked for at the very start alone; further on, the same bytes are text.
        if (position == 0) {
            uchar mark[2];
            const qint64 got = stream.Read(mark, 2);
            if (got == 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
            } else if (got == 2 && mark[0] == 0xFE && mark[1] == 0xFF) {
                swap = true;
            } else {
                stream.Seek(0, kv::TByteStream::soBeginning);
            }
        }
        // `count` limits UTF-16 units in this branch but source bytes in the one below. In both, 0
        // or less means no limit.
        qint64 units = (stream.GetSize() - stream.Position()) / 2;
        if (count > 0)
            units = qMin(units, count);
        if (units <= 0)
            return;
        text.resize(units);
        char16_t *out = reinterpret_cast<char16_t *>(text.data());
        units = stream.Read(out, units * 2) / 2;
        if (swap)
            for (qint64 i = 0; i < units; ++i)
                out[i] = char16_t((out[i] << 8) | (out[i] >> 8));
        text.resize(units);
        return;
    }
    const TCharsetDecoder decoder(charset);
    if (decoder.Path() == TCharsetDecoder::pUndefined)
        ThrowNotDefined();
    if (position == 0 && charset == CharsetUtf8) {
        uchar mark[3];
        const qint64 got = stream.Read(mark, 3);
        // Any other beginning is text and must be read again. A mark that was found stays skipped
        // and does not count towards `count`.
        if (!(got == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF))
            stream.Seek(0, kv::TByteStream::soBeginning);
    }
    qint64 remaining = qMax<qint64>(0, stream.GetSize() - stream.Position());
    if (count > 0)
        remaining = qMin(remaining, count);
    if (remaining > EncoderBeaconDistance)
        text.reserve(remaining);
    QByteArray chunk;
    qint64 carried = 0;
    while (remaining > 0 || carried > 0) {
        const qint64 want = qMin<qint64>(remaining, EncoderBeaconDistance);
        // Bytes carried over from the last block are at the front, and resizing keeps them there;
        // new data is read behind them.
        chunk.resize(carried + want);
        const qint64 got = want > 0 ? qMax<qint64>(0, stream.Read(chunk.data() + carried, want)) : 0;
        // A short read is taken as the end, whatever size the stream reported.
        remaining = got < want ? 0 : remaining - got;
        const qint64 length = carried + got;
        // In the last block a cut-off character becomes U+FFFD or, in strict mode, an error. In
        // earlier blocks it is carried on: if E2 82 ends a block, both bytes are decoded together
        // with the first byte of the next.
        const bool final = remaining == 0;
        const qint64 consumed = DecodeBlock(decoder, chunk.constData(), length, strict, final, text);
        carried = length - consumed;
        if (carried > 0)
            std::memmove(chunk.data(), chunk.constData() + consumed, size_t(carried));
        if (final)
            break;
    }
}

void RecodeStreamToUnicode(int charset, kv::TMemoryByteStream &stream)
{
    if (charset == CharsetUcs2)
        return;
    // Decoding works on a copy, and the stream gets its new content at the very end, so an
    // exception leaves it as it was.
    kv::TMemoryByteStream source(stream.Data());
    TEncoderStream encoder(&source, nullptr, charset);
    QString text;
    // The extra unit keeps the count passed to Read above 0 even when the stream is empty.
    text.resize(stream.Data().size() + 1);
    const qint64 n = encoder.Read(reinterpret_cast<char16_t *>(text.data()), text.size());
    text.resize(n);
    QByteArray result;
    result.reserve(2 + text.size() * 2);
    // The mark is written even if there is no text.
    result.append("\xFF\xFE", 2);
    result.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    stream.SetData(std::move(result));
}

void RecodeStreamFromUnicode(int charset, kv::TMemoryByteStream &stream)
{
    if (charset == CharsetUcs2)
        return;
    const QByteArray data = stream.Data();
    // The view points into `data`, which must stay alive until the loop has ended. An odd last
    // byte is ignored by the division.
    const QStringView units(reinterpret_cast<const char16_t *>(data.constData()), data.size() / 2);
    qsizetype start = 0;
    // UTF-8 keeps U+FEFF, which comes out as its own mark EF BB BF.
    if (!units.isEmpty() && units[0] == QChar(0xFEFF) && charset != CharsetUtf8)
        start = 1; // the mark has no place in the other sets
    constexpr qsizetype kChunk = 8192;
    QByteArray result;
    result.reserve(data.size());
    while (start < units.size()) {
        // The step back below happens when more text follows, where `n` is 8192, so it leaves 8191
        // and the loop still moves on.
        qsizetype n = qMin(kChunk, units.size() - start);
        // Never cut a surrogate pair in two.
        if (start + n < units.size() && units[start + n - 1].isHighSurrogate() &&
            units[start + n].isLowSurrogate())
            --n;
        result.append(EncodeString(units.mid(start, n), charset));
        start += n;
    }
    stream.SetData(std::move(result));
}

// Counts the UTF-16 units a UTF-8 text needs by looking at lead bytes alone. Sequences of 1, 2, 3
// and 4 bytes add 1, 1, 1 and 2 units, so one of each makes 10 bytes and 5 units. A stray
// continuation byte counts as one unit, and a sequence cut off by the end counts in full.
qint64 Utf8CharCount(const char *bytes, qint64 length)
{
    const uchar *p = reinterpret_cast<const uchar *>(bytes);
    qint64 units = 0;
    qint64 i = 0;
    while (i < length) {
        const uchar b = p[i];
        if (b < 0xC0) {
            i += 1;
            units += 1;
        } else if (b < 0xE0) {
            i += 2;
            units += 1;
        } else if (b < 0xF0) {
            i += 3;
            units += 1;
        } else {
            i += 4;
            units += 2;
        }
    }
    return units;
}

void ReleaseCharsetCaches()
{
    // Encoding works with plain pointers into these tables and without the lock, so no other
    // thread may be encoding during this call. The tables are built again when next needed; the
    // forward tables stay.
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    for (auto &table : g_reverseTables)
        delete[] table.exchange(nullptr);
    delete[] g_shiftJisEncoder.exchange(nullptr);
}
