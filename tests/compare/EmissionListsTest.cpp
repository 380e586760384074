// The lists an emission fills and reads: the final list, whose own scripts
// lie in blocks, beside scripts handed to it; and an item's script list,
// whose first script is read without the list's array.

#include "compare/BaseDbKelvaneScripts.h"
#include "compare/HashedList.h"

#include <gtest/gtest.h>

namespace
{

// Joins the texts in index order with '|', so one string comparison checks number, content and
// order at once; it relies on no test text holding a '|'.
QString FinalTexts(const TkvlFinalScriptList &list)
{
    QStringList texts;
    for (int i = 0; i < list.Count(); ++i)
        texts << list.GetScriptListItem(i)->Text;
    return texts.join(QLatin1Char('|'));
}

} // namespace

TEST(FinalScriptList, MadeAndHandedScriptsKeepTheirOrderOverBlocksAndClearings)
{
    TkvlFinalScriptList list;
    // Over several blocks, with handed scripts between them, twice: a
    // clearing leaves the list as new.
    for (int round = 0; round < 2; ++round) {
        QStringList expected;
        for (int i = 0; i < 700; ++i) {
            const QString text = QStringLiteral("S%1 R%2").arg(i).arg(round);
            // Eight scripts a round, at 5, 102, 199 and so on up to 684, are made outside the list
            // and handed over with their ownership; the other 692 come from AddNew.
            if (i % 97 == 5) {
                auto handed = std::make_unique<TkvlBaseScript>(nullptr);
                handed->SetText(text);
                list.Add(std::move(handed));
            } else {
                // The expected list gets the bare text, so the blanks and line ends put around it
                // here must be gone when Text is read back.
                list.AddNew(nullptr)->SetText(QStringLiteral("  \r\n") + text + QStringLiteral("\t\r\n"));
            }
            expected << text;
        }
        ASSERT_EQ(list.Count(), 700);
        EXPECT_EQ(FinalTexts(list), expected.join(QLatin1Char('|')));
        list.MoveToFront(699);
        // The second index counts in the list as the first move left it: with S699 in front,
        // position 300 holds S299, so the list now starts S299, S699, S0.
        list.MoveToFront(300);
        expected.move(699, 0);
        expected.move(300, 0);
        EXPECT_EQ(FinalTexts(list), expected.join(QLatin1Char('|')));
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
    }
}

TEST(FinalScriptList, TextsSharedWithTheItemScriptsOutliveTheList)
{
    TkvlItemScriptList scripts(nullptr);
    for (int i = 0; i < 300; ++i)
        scripts.AddScript(QStringLiteral("CREATE TABLE T%1").arg(i), skCreate, 1, 0);
    {
        // The inner block ends the final list's life before the item's scripts are read again.
        TkvlFinalScriptList list;
        for (int i = 0; i < scripts.Count(); ++i)
            list.AddNew(nullptr)->SetText(scripts.GetItems(i)->Text);
        EXPECT_EQ(list.GetScriptListItem(299)->Text, QStringLiteral("CREATE TABLE T299"));
    }
    EXPECT_EQ(scripts.GetItems(0)->Text, QStringLiteral("CREATE TABLE T0"));
    EXPECT_EQ(scripts.GetItems(299)->Text, QStringLiteral("CREATE TABLE T299"));
}

TEST(ItemScriptList, TheFirstScriptFollowsEveryChangeOfTheList)
{
    TkvlItemScriptList list(nullptr);
    EXPECT_THROW(list.GetItems(0), std::out_of_range);
    list.AddScript(QStringLiteral("B"), skChange, 1, 0);
    list.AddScript(QStringLiteral("C"), skChange, 1, 0);
    EXPECT_EQ(list.GetItems(0)->Text, QStringLiteral("B"));
    list.InsertScript(0, QStringLiteral("A"), skDrop, 1, 0);
    EXPECT_EQ(list.GetItems(0)->Text, QStringLiteral("A"));
    EXPECT_EQ(list.GetItems(1)->Text, QStringLiteral("B"));
    EXPECT_EQ(list.FirstKind(), skDrop);
    list.InsertScript(5, QStringLiteral("D"), skCreate, 1, 0); // clamped to the end
    EXPECT_EQ(list.GetItems(0)->Text, QStringLiteral("A"));
    EXPECT_EQ(list.GetItems(3)->Text, QStringLiteral("D"));

    TkvlItemScriptList copy(nullptr);
    copy.AddScript(QStringLiteral("old"), skCreate, 1, 0);
    copy.AssignScripts(list);
    EXPECT_EQ(copy.GetItems(0)->Text, QStringLiteral("A"));
    // Same text but another object: the copy gets scripts of its own instead of pointers into the
    // source list.
    EXPECT_NE(copy.GetItems(0), list.GetItems(0));
    TkvlItemScriptList empty(nullptr);
    // Assigning an empty list must also drop the first script remembered from before, or index 0
    // would still answer with A.
    copy.AssignScripts(empty);
    EXPECT_EQ(copy.Count(), 0);
    EXPECT_THROW(copy.GetItems(0), std::out_of_range);

    list.Clear();
    EXPECT_THROW(list.GetItems(0), std::out_of_range);
    list.AddScript(QStringLiteral("E"), skCreate, 1, 0);
    EXPECT_EQ(list.GetItems(0)->Text, QStringLiteral("E"));
}

TEST(HashedListItems, AnIndexOutsideTheListIsRefused)
{
    THashedList list;
    int a = 0;
    list.Add(&a);
    EXPECT_EQ(list.GetItems(0), &a);
    // With one entry, 1 is the first index past the end and -1 the first below the start, so both
    // bounds are tried.
    EXPECT_THROW(list.GetItems(1), EHashedListError);
    EXPECT_THROW(list.GetItems(-1), EHashedListError);
}
