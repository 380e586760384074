#pragma once

// A short history list: strings in insertion order, no two equal without
// regard to case (Unicode case folding), and at most Limit of them; the
// oldest make room for a new one. A limit of 0 means no limit.

#include <QString>
#include <QStringList>
#include <QVariant>

class TMyLimitedStrings
{
public:
    // A negative limit is taken as 0.
    explicit TMyLimitedStrings(int limit = 0);

    int Limit() const { return m_limit; }
    int Count() const { return int(m_strings.size()); }
    const QString &operator[](int index) const { return m_strings.at(index); }
    const QVariant &Object(int index) const { return m_objects.at(index); }
    const QStringList &Strings() const { return m_strings; }

    // The position of a string equal to s without regard to case, or -1.
    int IndexOf(const QString &s) const;
    bool Contains(const QString &s) const { return IndexOf(s) >= 0; }

    // Appends s unless the list holds it already (then nothing changes and
    // the answer is -1); otherwise first makes room for one string and
    // answers the new string's index.
    int Add(const QString &s);
    int AddObject(const QString &s, const QVariant &object);
    // Inserts s at index (clamped to the list) unless the list holds it.
    void Insert(int index, const QString &s);
    void InsertObject(int index, const QString &s, const QVariant &object);
    // With a limit and at least Limit strings held, deletes the first
    // min(count, n) strings, the oldest.
    void MakeRoom(int n);

    void Delete(int index);
    void Clear();
    // Replaces the contents with the strings of another list, in order,
    // through Add (duplicates fall out, the limit holds).
    void SetStrings(const QStringList &strings);
    // The contents of another list, limit unchanged.
    void Assign(const TMyLimitedStrings &source);

private:
    int m_limit = 0;
    QStringList m_strings;
    QList<QVariant> m_objects;
};
