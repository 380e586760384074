/*
 * Pins the behaviour of object identities and of the statement list on small hand-made data.
 * Identities are built from a name, a class, an owner name, an owner class and a namespace, then
 * compared, re-owned and cloned. The list is exercised through adding, copying, moving and
 * deleting, with a counter on its change callback. The last test shares one list between a writer
 * thread and a polling reader, using the link between a statement's line number and its text to
 * detect incomplete items.
 */
#include "metadata/Statements.h"
#include "metadata/ObjectIdentity.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace
{

// Empty classes that serve only as distinct typeid values. The comparisons need different types
// here, not any behaviour.
class TTable
{
};
class TColumn
{
};
class TDatabaseA
{
};
class TDatabaseB
{
};

// The second member is false for plain objects and true for the two database classes. An owner
// passed with true loses its name, as the empty owner name in ComparisonRules shows.
TMetaClassRef Table()
{
    return {typeid(TTable), false};
}
TMetaClassRef Column()
{
    return {typeid(TColumn), false};
}
TMetaClassRef DatabaseA()
{
    return {typeid(TDatabaseA), true};
}
TMetaClassRef DatabaseB()
{
    return {typeid(TDatabaseB), true};
}

} // namespace

TEST(ObjectIdentity, ComparisonRules)
{
    // Both columns share name, class, namespace and owner class. Only the owner names Orders and
    // Items differ, so the name check passes while the identity checks fail.
    auto ordersId = TObjectIdentifyingInfo::CreateWithInfo("id", Column(), "Orders", Table(), "dbo");
    auto itemsId = TObjectIdentifyingInfo::CreateWithInfo("id", Column(), "Items", Table(), "dbo");
    EXPECT_TRUE(ordersId->HasSameName(*itemsId));
    EXPECT_FALSE(ordersId->IsSameObject(*itemsId));
    EXPECT_FALSE(ordersId->Matches(*itemsId));

    // Tables owned by two different database classes still match; the
    // owner name is dropped for database owners.
    auto a = TObjectIdentifyingInfo::CreateWithInfo("T", Table(), "SourceDb", DatabaseA(), "dbo");
    auto b = TObjectIdentifyingInfo::CreateWithInfo("T", Table(), "TargetDb", DatabaseB(), "dbo");
    EXPECT_TRUE(a->GetOwnerName().isEmpty());
    EXPECT_TRUE(a->Matches(*b));
    // Name, owner and namespace equal those of a, so the object's own class is what makes Matches
    // fail.
    auto column = TObjectIdentifyingInfo::CreateWithInfo("T", Column(), "", DatabaseA(), "dbo");
    EXPECT_FALSE(a->Matches(*column));
    EXPECT_TRUE(a->HasSameOwner(*b) == false); // different owner classes
    auto a2 = TObjectIdentifyingInfo::CreateWithInfo("U", Table(), "", DatabaseA(), "sales");
    EXPECT_TRUE(a->HasSameOwner(*a2)); // database owner: namespaces do not matter

    // Its name, class and namespace are the ones ordersId holds for its owner, which is what
    // IsOwnedBy compares against.
    auto orders = TObjectIdentifyingInfo::CreateWithInfo("Orders", Table(), "", DatabaseA(), "dbo");
    auto archive = TObjectIdentifyingInfo::CreateWithInfo("Archive", Table(), "", DatabaseA(), "hist");
    EXPECT_TRUE(ordersId->IsOwnedBy(*orders));
    // ReplaceOwner changes nothing when the old owner is not the owner.
    itemsId->ReplaceOwner(*orders, *archive);
    EXPECT_EQ(itemsId->GetOwnerName(), QStringLiteral("Items"));
    // A successful replacement takes over the namespace along with the name: Orders in dbo becomes
    // Archive in hist.
    ordersId->ReplaceOwner(*orders, *archive);
    EXPECT_EQ(ordersId->GetOwnerName(), QStringLiteral("Archive"));
    EXPECT_EQ(ordersId->GetNameSpace(), QStringLiteral("hist"));
}

TEST(ObjectIdentity, CloneKeepsKindAndSearchList)
{
    auto proc = TIdentifyingInfoWSearchNameSpaces::CreateWithInfo("p", Table(), "", DatabaseA(), "");
    // The factory result is reached through a more general type, so a cast is needed to get at the
    // search list.
    static_cast<TIdentifyingInfoWSearchNameSpaces &>(*proc).GetSearchNameSpaces() << "dbo"
                                                                                  << "sales";
    proc->SetExtra("x");
    proc->SetSystemObject(true);
    // The clone keeps the derived type, the search list and the system flag, but drops the extra
    // text.
    auto copy = proc->Clone();
    auto *withList = dynamic_cast<TIdentifyingInfoWSearchNameSpaces *>(copy.get());
    ASSERT_NE(withList, nullptr);
    EXPECT_EQ(withList->GetSearchNameSpaces(), (QStringList{"dbo", "sales"}));
    EXPECT_TRUE(copy->GetSystemObject());
    EXPECT_TRUE(copy->GetExtra().isEmpty());
    EXPECT_TRUE(copy->Matches(*proc));
}

TEST(Statements, ListBasicsAndAssign)
{
    TBaseCompileSequence list;
    int changes = 0;
    // The count of 2 expected below covers two Add calls and a SetText on a statement already in
    // the list, so editing a listed statement raises no change event.
    list.OnChange = [&](TBaseCompileSequence *) { ++changes; };
    TBaseStatement *first = list.Add();
    first->SetText(" \r\n\t ");
    EXPECT_TRUE(first->IsEmpty());
    auto filled = std::make_unique<TBaseStatement>();
    filled->SetText("SELECT 1");
    filled->StartOffset = 10;
    filled->StartLine = 3;
    filled->SetObjectNames("dbo.t");
    // Ownership passes to the list and filled is null from here on, so the statement is read back
    // through GetItem.
    list.Add(std::move(filled));
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(list.GetItem(1)->IsEmpty());
    EXPECT_EQ(list.GetItem(1)->GetTextToEnd(), QStringLiteral("SELECT 1"));
    EXPECT_EQ(list.GetItem(1)->GetIndex(), 1);
    EXPECT_THROW(list.GetItem(2), EThreadSafeListError);

    TBaseCompileSequence copy;
    copy.Assign(list);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.GetItem(1)->GetText(), QStringLiteral("SELECT 1"));
    EXPECT_EQ(copy.GetItem(1)->StartOffset, 10);
    EXPECT_EQ(copy.GetItem(1)->StartLine, 3);
    EXPECT_EQ(copy.GetItem(1)->GetObjectNames(), QStringLiteral("dbo.t"));

    // Moves SELECT 1 in front of the blank statement. Delete(0) then removes SELECT 1 and leaves
    // the blank one.
    list.GetItem(1)->SetIndex(0);
    EXPECT_EQ(list.GetItem(0)->GetText(), QStringLiteral("SELECT 1"));
    list.Delete(0);
    EXPECT_EQ(list.Count(), 1);
}

// A parser thread appends statements while a reader polls the newest one:
// the reader must always find a complete statement.
TEST(Statements, ReaderNeverSeesHalfInsertedStatement)
{
    constexpr int kStatements = 20000;
    TBaseCompileSequence list;
    std::atomic<bool> writing{true};
    std::atomic<int> faults{0};
    std::thread writer([&] {
        for (int i = 0; i < kStatements; ++i) {
            // The fields are filled before Add, because the reader may fetch the statement as soon
            // as it is in the list.
            auto statement = std::make_unique<TBaseStatement>();
            statement->StartLine = i + 1;
            statement->SetText(QStringLiteral("SELECT %1").arg(i));
            list.Add(std::move(statement));
            // After each 1000 statements the first two swap places and swap back inside one update
            // block. The order is therefore unchanged at the end, which the final loop relies on.
            if (i % 1000 == 999) {
                list.BeginUpdate();
                list.Move(0, 1);
                list.Move(1, 0);
                list.EndUpdate();
            }
        }
        writing = false;
    });
    int reads = 0;
    // The reads == 0 condition forces at least one check even when the writer finishes before the
    // reader starts.
    while (writing || reads == 0) {
        // The list only grows in this test, so count - 1 stays a valid index even if more
        // statements arrive before GetItem runs.
        const int count = list.Count();
        if (count == 0)
            continue;
        ++reads;
        const TBaseStatement *last = list.GetItem(count - 1);
        if (last->GetText() != QStringLiteral("SELECT %1").arg(last->StartLine - 1))
            ++faults;
    }
    // Join comes before the assertions: ASSERT_EQ may return from the test, and destroying a
    // joinable std::thread terminates the program.
    writer.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(list.Count(), kStatements);
    for (int i = 0; i < kStatements; ++i)
        ASSERT_EQ(list.GetItem(i)->StartLine, i + 1);
}
