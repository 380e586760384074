#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

// Collects UTF-16 text one unit or one string at a time; the capacity grows
// by doubling, so appending costs no allocation most of the time. The SQL
// scanners gather each token's text in one and read back its tail, a range
// or its last unit.
class TStrConcatenator
{
public:
    TStrConcatenator();
    // The capacity is rounded up to a power of two.
    explicit TStrConcatenator(qint32 capacity);
    TStrConcatenator(const TStrConcatenator &) = delete;
    TStrConcatenator &operator=(const TStrConcatenator &) = delete;

    void AppendChar(QChar unit);
    void AppendString(QStringView text);
    // Empties the builder and shrinks it back to 16 units; returns 0.
    int Clear();
    // Cuts or extends the content (extension leaves the new units as they
    // are); a negative length raises ERangeError. When growing fails for
    // lack of memory the length stays as it was.
    void SetLength(qint32 length);
    // Reallocates to exactly `capacity` units; ERangeError below the length.
    void SetCapacity(qint32 capacity);

    qint32 Length() const { return m_length; }
    qint32 Capacity() const { return m_capacity; }
    QString AsString() const;
    // At most `count` units from the 0-based `start`; empty when the builder
    // is empty, `start` is past the end or `count` is not positive.
    QString SubString(qint32 start, qint32 count) const;
    // The last `count` units; with `skipBlanks`, trailing units of 32 or
    // below are left out first.
    QString Tail(qint32 count, bool skipBlanks = false) const;
    // The last unit, or 0 when empty.
    QChar LastChar() const;

private:
    void Grow(qint32 length);

    std::unique_ptr<char16_t[]> m_buffer;
    qint32 m_length = 0;
    qint32 m_capacity = 0;
};

// Hash of a keyword: the sum of 13 * b + 1 over the low bytes b of its units,
// ASCII letters folded to upper case, so letter case and order do not count.
qint32 KeywordHash(QStringView text);
