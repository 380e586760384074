/*
 * Checks the rules by which a list of recorded modifications accepts, refuses or clears entries.
 * Add answers with the position of the new entry or with -1, and a refusal can still empty the
 * list, so tests look at both the answer and the contents. Make builds a starting list through Add
 * itself, and Dump turns a list into one comparable line. The last test covers a flag outside the
 * list that must follow whether it holds entries.
 */
#include "metadata/ModifyList.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <functional>
#include <initializer_list>

namespace {

struct Entry {
    int kind;
    const char *text;
};

// Uses EXPECT because ASSERT can't be used in a function that returns a value. The order of
// entries matters, as each is judged by those before it: a change after a creation would be
// refused.
TModifyList Make(std::initializer_list<Entry> entries)
{
    TModifyList list;
    for (const Entry &e : entries) {
        // Fill directly in order; the start lists below are all valid.
        EXPECT_GE(list.Add(quint8(e.kind), QString::fromUtf8(e.text)), 0);
    }
    return list;
}

// Writes each entry as kind and text, as in "3:A 3:B". An entry with empty text shows as "1:", an
// empty list as an empty string.
QString Dump(const TModifyList &list)
{
    QStringList parts;
    for (int i = 0; i < list.Count(); ++i)
        parts << QStringLiteral("%1:%2").arg(list.Item(i).Kind).arg(list.Item(i).Text);
    return parts.join(QLatin1Char(' '));
}

} // namespace

TEST(ModifyList, AcceptanceTable)
{
    struct Case {
        const char *what;
        std::initializer_list<Entry> start;
        int kind;
        const char *text;
        int position;      // answer of Add
        const char *after; // the list afterwards
    };
    // A creation blocks most later entries but lets literal SQL through. A drop normally replaces
    // all entries by itself; on a newly created object it leaves nothing, as there is nothing to
    // drop.
    const Case cases[] = {
        {"first change", {}, mkChanged, "T", 0, "4:T"},
        {"same kind and text twice", {{mkChanged, "T"}}, mkChanged, "T", -1, "4:T"},
        {"same kind, other text", {{mkRename, "A"}}, mkRename, "B", 1, "3:A 3:B"},
        {"kind 0", {}, mkNone, "T", -1, ""},
        {"kind 9 keeps the list", {{mkChanged, "T"}}, mkKind9, "T", -1, "4:T"},
        {"apply empties the list", {{mkChanged, "T"}, {mkRename, "A"}}, mkApplied, "T", -1, ""},
        {"cancel empties the list", {{mkChanged, "T"}}, mkCancelled, "T", -1, ""},
        {"drop leaves only itself", {{mkRename, "A"}, {mkChanged, "T"}}, mkDropped, "T", 0, "2:T"},
        {"new object refuses a change", {{mkCreated, ""}}, mkChanged, "T", -1, "1:"},
        {"new object takes literal SQL", {{mkCreated, ""}}, mkScript, "GO", 1, "1: 5:GO"},
        {"new object takes kind 12", {{mkCreated, ""}}, mkKind12, "", 1, "1: 12:"},
        {"drop of a new object: refused, list emptied", {{mkCreated, "T"}}, mkDropped, "T", -1, ""},
        {"second creation", {{mkCreated, ""}}, mkCreated, "X", -1, "1:"},
        {"creation needs no name", {}, mkCreated, "", 0, "1:"},
        {"empty text refused", {}, mkChanged, "", -1, ""},
        {"empty literal SQL refused", {{mkCreated, ""}}, mkScript, "", -1, "1:"},
        {"kind 10 once", {{mkKind10, "a"}}, mkKind10, "b", -1, "10:a"},
        {"namespace change", {{mkRename, "A"}}, mkNameSpaceChanged, "B", 1, "3:A 13:B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TModifyList list = Make(c.start);
        EXPECT_EQ(list.Add(quint8(c.kind), QString::fromUtf8(c.text)), c.position);
        // Checked apart from the position, since -1 alone does not tell "refused, list kept" from
        // "list emptied".
        EXPECT_EQ(Dump(list), QString::fromUtf8(c.after));
    }
}

TEST(ModifyList, LookupsAndCopy)
{
    TModifyList list = Make({{mkCreated, ""}, {mkScript, "S1"}, {mkScript, "S2"}});
    EXPECT_TRUE(list.HasModification(mkCreated));
    EXPECT_FALSE(list.HasModification(mkKind10));
    // The first of the two script entries, after the creation at 0.
    EXPECT_EQ(list.IndexOfKind(mkScript), 1);
    ASSERT_NE(list.Find(mkScript), nullptr);
    EXPECT_EQ(list.Find(mkScript)->Text, QStringLiteral("S1"));
    EXPECT_EQ(list.Find(mkScript, QStringLiteral("S2"))->Text, QStringLiteral("S2"));
    EXPECT_EQ(list.Find(mkScript, QStringLiteral("S3")), nullptr);

    TModifyList copy;
    // An entry that AssignFrom has to replace.
    copy.Add(mkChanged, QStringLiteral("old"));
    copy.AssignFrom(list);
    EXPECT_EQ(Dump(copy), Dump(list));
    copy.Delete(0);
    EXPECT_FALSE(copy.HasModification(mkCreated));
    // With the creation deleted, S1 and S2 remain, and a change is accepted behind them at index
    // 2. With the creation still there it would be refused.
    EXPECT_EQ(copy.Add(mkChanged, QStringLiteral("T")), 2);
}

TEST(ModifyList, AFollowedFlagTellsWhetherTheListHoldsEntries)
{
    // Walks over whole models read the owner's flag instead of the list:
    // every way the list changes keeps the flag equal to it.
    struct Step {
        const char *what;
        std::function<void(TModifyList &)> change;
        bool holds;
    };
    // Two steps capture this list by reference, so it has to outlive the loop over them.
    TModifyList other = Make({{mkChanged, "T"}});
    // The steps build on each other: each one runs on the list the previous one left, so their
    // order can't be changed freely. After "a drop empties it" the flag is true because the drop
    // itself remains as the only entry.
    const Step steps[] = {
        {"refused entry", [](TModifyList &l) { l.Add(mkApplied, QStringLiteral("x")); }, false},
        {"entry", [](TModifyList &l) { l.Add(mkChanged, QStringLiteral("A")); }, true},
        {"second entry", [](TModifyList &l) { l.Add(mkScript, QStringLiteral("S")); }, true},
        {"one deleted", [](TModifyList &l) { l.Delete(0); }, true},
        {"last deleted", [](TModifyList &l) { l.Delete(0); }, false},
        {"assigned", [&](TModifyList &l) { l.AssignFrom(other); }, true},
        {"a drop empties it", [](TModifyList &l) { l.Add(mkDropped, QStringLiteral("A")); }, true},
        {"cleared", [](TModifyList &l) { l.Clear(); }, false},
        {"copy assigned", [&](TModifyList &l) { l = other; }, true},
        {"cancel empties it", [](TModifyList &l) { l.Add(mkCancelled, QStringLiteral("A")); }, false},
    };
    TModifyList list;
    // Starts with the wrong value, so that FollowEntries has to set the flag at once and not only
    // at the next change.
    bool holds = true;
    list.FollowEntries(&holds);
    EXPECT_FALSE(holds);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change(list);
        EXPECT_EQ(holds, step.holds);
        // Compares the flag with the list itself, besides the value expected by the table.
        EXPECT_EQ(holds, !list.IsEmpty());
    }

    // A copy keeps its entries to itself: the original's owner is not told.
    list.Add(mkChanged, QStringLiteral("B"));
    ASSERT_TRUE(holds);
    TModifyList copy(list);
    copy.Clear();
    EXPECT_TRUE(holds);
}
