/*
 * Holds the strings and their attached objects in two parallel lists, where entry i of one belongs
 * to entry i of the other. Whatever adds, removes or clears must do the same to both.
 */
#include "app/MyLimitedStrings.h"

#include <algorithm>

TMyLimitedStrings::TMyLimitedStrings(int limit) : m_limit(std::max(limit, 0)) {}

int TMyLimitedStrings::IndexOf(const QString &s) const
{
    const QString folded = s.toCaseFolded();
    for (int i = 0; i < m_strings.size(); ++i)
        if (m_strings[i].toCaseFolded() == folded)
            return i;
    return -1;
}

int TMyLimitedStrings::Add(const QString &s)
{
    return AddObject(s, QVariant());
}

int TMyLimitedStrings::AddObject(const QString &s, const QVariant &object)
{
    // Tested before MakeRoom, so that a duplicate doesn't push out the oldest string.
    if (Contains(s))
        return -1;
    MakeRoom(1);
    m_strings.append(s);
    m_objects.append(object);
    return int(m_strings.size()) - 1;
}

void TMyLimitedStrings::Insert(int index, const QString &s)
{
    InsertObject(index, s, QVariant());
}

void TMyLimitedStrings::InsertObject(int index, const QString &s, const QVariant &object)
{
    if (Contains(s))
        return;
    MakeRoom(1);
    // Clamped after MakeRoom, which may have shortened the list. With a limit of 3 and 3 strings
    // held, index 3 becomes 2.
    const int at = std::clamp(index, 0, int(m_strings.size()));
    m_strings.insert(at, s);
    m_objects.insert(at, object);
}

void TMyLimitedStrings::MakeRoom(int n)
{
    if (m_limit == 0 || m_strings.size() < m_limit || n <= 0)
        return;
    // n may exceed what is held: 3 strings and n = 5 remove 3.
    const int count = std::min(int(m_strings.size()), n);
    m_strings.remove(0, count);
    m_objects.remove(0, count);
}

void TMyLimitedStrings::Delete(int index)
{
    m_strings.removeAt(index);
    m_objects.removeAt(index);
}

void TMyLimitedStrings::Clear()
{
    m_strings.clear();
    m_objects.clear();
}

void TMyLimitedStrings::SetStrings(const QStringList &strings)
{
    Clear();
    for (const QString &s : strings)
        Add(s);
}

void TMyLimitedStrings::Assign(const TMyLimitedStrings &source)
{
    if (&source == this)
        return;
    m_strings = source.m_strings;
    m_objects = source.m_objects;
}
