#pragma once

// A set of the indexes 0..size-1 that answers its smallest member in a few
// word steps: a bitmap with one summary level per 64-fold, each summary bit
// standing for a non-empty word of the level below.

#include <cstdint>
#include <vector>

class TIndexSet
{
public:
    // Empties the set and makes room for the indexes 0..size-1.
    void Reset(int size)
    {
        m_levels.clear();
        size_t words = (size_t(size > 0 ? size : 1) + 63) / 64;
        for (;;) {
            m_levels.emplace_back(words, 0);
            if (words == 1)
                break;
            words = (words + 63) / 64;
        }
    }
    void Insert(int index)
    {
        size_t i = size_t(index);
        for (std::vector<std::uint64_t> &level : m_levels) {
            std::uint64_t &word = level[i >> 6];
            const bool wasEmpty = word == 0;
            word |= std::uint64_t(1) << (i & 63);
            if (!wasEmpty)
                return;
            i >>= 6;
        }
    }
    void Erase(int index)
    {
        size_t i = size_t(index);
        for (std::vector<std::uint64_t> &level : m_levels) {
            std::uint64_t &word = level[i >> 6];
            word &= ~(std::uint64_t(1) << (i & 63));
            if (word != 0)
                return;
            i >>= 6;
        }
    }
    // The smallest index in the set; -1 when it is empty.
    int First() const
    {
        if (m_levels.empty())
            return -1;
        size_t i = 0;
        for (size_t l = m_levels.size(); l-- > 0;) {
            const std::uint64_t word = m_levels[l][i];
            if (word == 0)
                return -1;
            i = i * 64 + size_t(__builtin_ctzll(word));
        }
        return int(i);
    }

private:
    std::vector<std::vector<std::uint64_t>> m_levels;
};
