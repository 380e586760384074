/*
 * Gathers UTF-16 text in one heap array whose first m_length units are the content. Appends and
 * SetLength call Grow before they write or move the length, so the content stays within
 * m_capacity. The reading methods copy units out as QString and change nothing. A call that
 * changes the object may replace the array, so no pointer into it may be kept across one.
 * KeywordHash shares none of this state.
 */
#include "common/StrConcatenator.h"

#include "common/QuenCommonFunx.h"

#include <cstring>
#include <limits>

namespace
{

constexpr qint32 kInitialCapacity = 16;

// The value itself when it is a power of two, else the next power of two.
qint64 RoundUpToPowerOfTwo(qint64 value)
{
    if (value <= 1)
        return 1;
    qint64 power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

// Keeps a capacity within qint32: doubling 2^30 gives 2^31, one above the largest qint32, so it is
// cut to 2^31 - 1.
qint32 ClampCapacity(qint64 capacity)
{
    return qint32(qMin<qint64>(capacity, std::numeric_limits<qint32>::max()));
}

} // namespace

TStrConcatenator::TStrConcatenator() : TStrConcatenator(kInitialCapacity) {}

TStrConcatenator::TStrConcatenator(qint32 capacity)
{
    m_capacity = capacity <= 0 ? kInitialCapacity : ClampCapacity(RoundUpToPowerOfTwo(capacity));
    m_buffer.reset(new char16_t[size_t(m_capacity)]);
}

// `length` is the total needed, not the extra. From 16, a need of 17 doubles to 32; a need of 100
// exceeds that and gets 128.
void TStrConcatenator::Grow(qint32 length)
{
    if (length <= m_capacity)
        return;
    qint64 capacity = qint64(m_capacity) * 2;
    if (capacity < length)
        capacity = RoundUpToPowerOfTwo(length);
    // Allocation comes first: when it fails nothing has changed.
    std::unique_ptr<char16_t[]> buffer(new char16_t[size_t(ClampCapacity(capacity))]);
    if (m_length > 0)
        std::memcpy(buffer.get(), m_buffer.get(), size_t(m_length) * sizeof(char16_t));
    m_buffer = std::move(buffer);
    m_capacity = ClampCapacity(capacity);
}

void TStrConcatenator::AppendChar(QChar unit)
{
    Grow(m_length + 1);
    m_buffer[size_t(m_length++)] = unit.unicode();
}

void TStrConcatenator::AppendString(QStringView text)
{
    if (text.isEmpty())
        return;
    // Summed in 64 bits so that an overlong result is caught before it is narrowed for Grow.
    const qint64 length = qint64(m_length) + text.size();
    if (length > std::numeric_limits<qint32>::max())
        throw std::bad_alloc();
    Grow(qint32(length));
    std::memcpy(m_buffer.get() + m_length, text.utf16(), size_t(text.size()) * sizeof(char16_t));
    m_length = qint32(length);
}

int TStrConcatenator::Clear()
{
    m_buffer.reset(new char16_t[kInitialCapacity]);
    m_capacity = kInitialCapacity;
    m_length = 0;
    return 0;
}

void TStrConcatenator::SetLength(qint32 length)
{
    if (length < 0)
        throw ERangeError(
            QStringLiteral("Parameter %1 cannot be a negative value").arg(QStringLiteral("Value")));
    Grow(length);
    m_length = length;
}

void TStrConcatenator::SetCapacity(qint32 capacity)
{
    if (capacity < m_length)
        throw ERangeError(QStringLiteral("List capacity out of bounds (%1)").arg(capacity));
    if (capacity == m_capacity)
        return;
    // A capacity of 0 still gets one unit of storage while m_capacity records 0; appending one
    // unit then grows it from 0 to 1.
    std::unique_ptr<char16_t[]> buffer(new char16_t[size_t(qMax(capacity, 1))]);
    if (m_length > 0)
        std::memcpy(buffer.get(), m_buffer.get(), size_t(m_length) * sizeof(char16_t));
    m_buffer = std::move(buffer);
    m_capacity = capacity;
}

QString TStrConcatenator::AsString() const
{
    return QString::fromUtf16(m_buffer.get(), m_length);
}

QString TStrConcatenator::SubString(qint32 start, qint32 count) const
{
    if (m_length == 0 || start < 0 || start >= m_length || count <= 0)
        return QString();
    return QString::fromUtf16(m_buffer.get() + start, qMin(count, m_length - start));
}

// For "ab" followed by two blanks, a count of 1 with `skipBlanks` gives "b"; the content itself
// keeps its blanks.
QString TStrConcatenator::Tail(qint32 count, bool skipBlanks) const
{
    qint32 end = m_length;
    if (skipBlanks)
        while (end > 0 && m_buffer[size_t(end - 1)] <= 32)
            --end;
    if (count <= 0 || end == 0)
        return QString();
    const qint32 start = qMax(0, end - count);
    return QString::fromUtf16(m_buffer.get() + start, end - start);
}

QChar TStrConcatenator::LastChar() const
{
    return m_length > 0 ? QChar(m_buffer[size_t(m_length - 1)]) : QChar(0);
}

// "ab" gives (13 * 65 + 1) + (13 * 66 + 1) = 1705. The sum wraps as unsigned, so the result can be
// negative for long texts.
qint32 KeywordHash(QStringView text)
{
    quint32 hash = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        quint32 b = text[i].unicode() & 0xFF;
        if (b >= 'a' && b <= 'z')
            b -= 32;
        hash += 13 * b + 1;
    }
    return qint32(hash);
}
