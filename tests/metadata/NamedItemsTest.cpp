/*
 * Checks named items and the collection that finds them through a hash table. An item's identity
 * is its namespace, name and object id; setting one of these files the item anew, and destroying
 * the item takes it out of the table. TTestItem and TTestCollection replace the virtual questions,
 * such as whether namespaces are used or case matters, with plain fields, so each test can choose
 * the rules it needs. Most tests change items and then look them up, to show that list and table
 * stay in step.
 */
#include "metadata/NamedItems.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Smallest concrete item; its two fields let a test steer or observe the virtual calls.
class TTestItem : public TMetaNamedItem
{
public:
    explicit TTestItem(TCollection *collection) : TMetaNamedItem(collection) {}
    bool IsSystemObject() const override { return System; }
    // Only records the call, so that a test can see whether it was made.
    void ForgetModifications() override { Forgotten = true; }
    bool System = false;
    bool Forgotten = false;
};

class TTestCollection : public TMetaNamedItemCollection
{
public:
    // Hands the item class to the base, so Add creates TTestItem objects and the cast in AddNamed
    // is valid.
    explicit TTestCollection(bool nameSpaces = false, bool caseSensitive = true)
        : TMetaNamedItemCollection(TMetaNamedItemClassOf<TTestItem>::Get()), NameSpaces(nameSpaces),
          CaseSensitive(caseSensitive)
    {
    }
    bool UsesNameSpaces() const override { return NameSpaces; }
    bool IsCaseSensitive() const override { return CaseSensitive; }
    QString GetNameFormat() const override { return Format; }

    // The collection owns the item returned. An id of -1 stands for no object id.
    TTestItem *AddNamed(const QString &name, const QString &nameSpace = QString(), qint32 id = -1)
    {
        auto *item = static_cast<TTestItem *>(Add());
        item->SetIdentity(name, nameSpace, id);
        return item;
    }
    // Full names in index order, so one comparison covers both order and contents.
    QString Names() const
    {
        QStringList out;
        for (int i = 0; i < Count(); ++i)
            out << GetItem(i)->GetFullName();
        return out.join(',');
    }

    bool NameSpaces;
    bool CaseSensitive;
    QString Format = QStringLiteral("%s");
};

TEST(NamedItem, FormatObjectId)
{
    // Upper-case hexadecimal with at least two digits: 10 gives "0A" and 300 gives "12C". Negative
    // ids give an empty text.
    const std::pair<qint32, const char *> cases[] = {
        {-1, ""}, {-5, ""}, {0, "00"}, {10, "0A"}, {255, "FF"}, {300, "12C"}, {0x7FFFFFFF, "7FFFFFFF"}};
    for (auto [id, text] : cases)
        EXPECT_EQ(TMetaNamedItem::FormatObjectId(id), QString(text)) << id;
}

TEST(NamedItem, HashTextIsUpperCasedWithNamespaceOnlyWhereHashed)
{
    TTestCollection plain;
    // The text is namespace, dot, formatted id, name. The dot stays even without a namespace, and
    // the id stands right before the name: id 10 gives ".0AORDERS".
    EXPECT_EQ(plain.AddNamed("Orders")->GetHashText(), ".ORDERS");
    EXPECT_EQ(plain.AddNamed("Orders", "", 10)->GetHashText(), ".0AORDERS");

    TTestCollection withSchemas(true);
    EXPECT_EQ(withSchemas.AddNamed("Orders", "dbo")->GetHashText(), "DBO.ORDERS");
    EXPECT_EQ(TMetaNamedItem::HashText("DBO", "ORDERS", 300), "DBO.12CORDERS");
}

TEST(NamedItem, HashCodeFollowsTheWordRule)
{
    // "ABC": words 0x00420041 (h0) and 0x00000043 (h1).
    const quint32 h0 = 0x00420041u, h1 = 0x00000043u;
    // Two UTF-16 units form a word, the first in the low half: A is 0x41 and B is 0x42, so the
    // first word is 0x00420041. Words go to h0 and h1 in turn, and the sum of products wraps at 32
    // bits.
    EXPECT_EQ(TMetaNamedItem::HashCode("ABC", 3037, 8741), h0 * 3037u + h1 * 8741u);
    EXPECT_EQ(TMetaNamedItem::HashCode("", 3037, 8741), 0u);
    // A third word folds into h0 again; a last odd unit is zero-extended.
    const quint32 h0b = 0x00000045u ^ (h0 * 33u + (h0 >> 27));
    // "CD" is the second word, 0x00440043, and reaches h1 unchanged.
    EXPECT_EQ(TMetaNamedItem::HashCode("ABCDE", 3037, 8741), h0b * 3037u + 0x00440043u * 8741u);
}

TEST(NamedCollection, CaseRuleOfLookups)
{
    struct Case {
        bool caseSensitive;
        const char *stored, *looked;
        bool found;
    };
    // Upper-casing alone would make "Straße" and "STRASSE" the same text. The lookup must still
    // tell them apart, because it compares by case folding.
    const Case cases[] = {
        {true, "Orders", "Orders", true},
        {true, "Orders", "orders", false},
        {false, "Orders", "orders", true},
        {false, "Orders", "ORDERS", true},
        {false, "Straße", "STRASSE", false}, // not equal under case folding
        {false, "Ärger", "ärger", true},
        {false, "\u212Aelvin", "kelvin", true}, // the Kelvin sign folds to k
        {false, "Orders", "Order", false},
    };
    for (const Case &k : cases) {
        TTestCollection c(false, k.caseSensitive);
        TTestItem *item = c.AddNamed(QString::fromUtf8(k.stored));
        EXPECT_EQ(c.FindItem(QString::fromUtf8(k.looked), QString(), -1), k.found ? item : nullptr)
            << k.stored << " / " << k.looked << " cs=" << k.caseSensitive;
    }
}

TEST(NamedCollection, IdentityTakesPartInLookups)
{
    TTestCollection c(true, false);
    TTestItem *t = c.AddNamed("t", "dbo", 7);
    EXPECT_EQ(c.Find("T", "DBO", 7), t);
    // An id of -1 is no wildcard: an item with id 7 is found only by that id.
    EXPECT_EQ(c.Find("t", "dbo", -1), nullptr);
    EXPECT_EQ(c.Find("t", "sales", 7), nullptr);

    // After each setter the item must answer to its new identity and no longer to the old one.
    t->SetName("u");
    EXPECT_EQ(c.Find("t", "dbo", 7), nullptr);
    EXPECT_EQ(c.Find("u", "dbo", 7), t);
    // Rename takes the namespace first, then the name.
    t->Rename("sales", "v");
    EXPECT_EQ(c.Find("v", "sales", 7), t);
    t->SetObjectId(8);
    EXPECT_EQ(c.Find("v", "sales", 8), t);
    EXPECT_EQ(c.Find("v", "sales", 7), nullptr);
}

TEST(NamedCollection, NamespaceIsNotStoredWhereNamespacesAreUnused)
{
    TTestCollection c(false);
    TTestItem *item = c.AddNamed("t");
    // On its own this call has no effect, as the collection uses no namespaces.
    item->SetNameSpace("dbo");
    EXPECT_EQ(item->GetNameSpace(), "");
    // Changing the name as well stores the namespace.
    item->Rename("old", "u");
    EXPECT_EQ(item->GetNameSpace(), "old");
    item->SetNameSpace("new");
    EXPECT_EQ(item->GetNameSpace(), "old");
    // The lookup ignores the namespace given, even though the item stores a different one.
    EXPECT_EQ(c.FindItem("u", "anything", -1), item);
}

TEST(NamedCollection, NewestEqualItemIsFound)
{
    TTestCollection c(true);
    TTestItem *first = c.AddNamed("t", "dbo");
    // Equal identities are allowed; the lookup returns the item filed last.
    TTestItem *second = c.AddNamed("t", "dbo");
    EXPECT_EQ(c.Find("t", "dbo"), second);

    // Setting the identity again only counts when it changes.
    first->SetName("t");
    EXPECT_EQ(c.Find("t", "dbo"), second);
    first->SetName("x");
    first->SetName("t");
    // Leaving "t" and coming back files the first item again, so it is now the newest although its
    // index is still 0.
    EXPECT_EQ(c.Find("t", "dbo"), first);

    // The rule survives the table growing past its first size.
    for (int i = 0; i < 5000; ++i)
        c.AddNamed(QStringLiteral("n%1").arg(i), "dbo");
    EXPECT_EQ(c.Find("t", "dbo"), first);
    // Deleting the item found uncovers the older equal one.
    c.Delete(first->GetIndex());
    EXPECT_EQ(c.Find("t", "dbo"), second);
    c.Delete(second->GetIndex());
    EXPECT_EQ(c.Find("t", "dbo"), nullptr);
}

TEST(NamedCollection, EveryItemIsFoundAfterGrowthAndDeletes)
{
    TTestCollection c(true);
    const int n = 20000;
    // Every third item gets its index as object id and the others none, so both forms of identity
    // are mixed in the table.
    for (int i = 0; i < n; ++i)
        c.AddNamed(QStringLiteral("Column%1").arg(i), QStringLiteral("s%1").arg(i % 7), i % 3 ? -1 : i);
    EXPECT_GE(c.HashTable()->BucketCount(), n);
    // Deletes the odd indices from the end down, so the positions of the items still to be deleted
    // do not shift.
    for (int i = n - 1; i >= 0; i -= 2)
        c.Delete(i);
    for (int i = 0; i < n; ++i) {
        TMetaNamedItem *found =
            c.Find(QStringLiteral("Column%1").arg(i), QStringLiteral("s%1").arg(i % 7), i % 3 ? -1 : i);
        if (i % 2 == 0) {
            ASSERT_NE(found, nullptr) << i;
            EXPECT_EQ(found->GetName(), QStringLiteral("Column%1").arg(i));
        } else {
            ASSERT_EQ(found, nullptr) << i;
        }
    }
    c.Clear();
    // Clearing the list has to empty the table too.
    EXPECT_EQ(c.HashTable()->ItemCount(), 0);
}

TEST(NamedCollection, ItemGivenItsIdentityBeforeJoiningIsFiled)
{
    TTestCollection c;
    // Without a collection there is no table to file the name in; AddItem has to do it.
    auto detached = std::make_unique<TTestItem>(nullptr);
    detached->SetName("late");
    TMetaNamedItem *item = static_cast<TMetaNamedItem *>(c.AddItem(std::move(detached)));
    EXPECT_EQ(c.Find("late"), item);

    // An item made for the collection but dropped before joining leaves the table.
    {
        auto pending = std::make_unique<TTestItem>(&c);
        pending->SetName("pending");
        // An item made for a collection can be found once it has a name, even before it joins the
        // list.
        EXPECT_NE(c.Find("pending"), nullptr);
    }
    EXPECT_EQ(c.Find("pending"), nullptr);
}

TEST(NamedCollection, QualifiedNameTriesTheShortNamespaceFirst)
{
    struct Case {
        std::vector<std::pair<const char *, const char *>> items; // (namespace, name)
        const char *text;
        const char *foundNameSpace;
    };
    // "a.b.c" is first read as namespace "a" with name "b.c", then as "a.b" with "c". The third
    // column is null where nothing may be found, and an empty string where an item without
    // namespace is expected. A text without a dot does not find "dbo.t".
    const Case cases[] = {
        {{{"a", "b.c"}, {"a.b", "c"}}, "a.b.c", "a"},
        {{{"a.b", "c"}}, "a.b.c", "a.b"},
        {{{"dbo", "t"}}, "dbo.t", "dbo"},
        {{{"dbo", "t"}}, "t", nullptr},
        {{{"", "t"}}, "t", ""},
        {{{"x", "c"}}, "a.b.c", nullptr},
    };
    for (const Case &k : cases) {
        TTestCollection c(true);
        for (auto [ns, name] : k.items)
            c.AddNamed(name, ns);
        TMetaNamedItem *found = c.FindByQualifiedName(k.text);
        if (!k.foundNameSpace) {
            EXPECT_EQ(found, nullptr) << k.text;
            EXPECT_EQ(c.IndexOfName(k.text), -1) << k.text;
        } else {
            ASSERT_NE(found, nullptr) << k.text;
            EXPECT_EQ(found->GetNameSpace(), QString(k.foundNameSpace)) << k.text;
            EXPECT_EQ(c.IndexOfName(k.text), found->GetIndex());
        }
    }
    // Without namespaces the whole text is the name.
    TTestCollection flat;
    TTestItem *dotted = flat.AddNamed("a.b");
    EXPECT_EQ(flat.FindByQualifiedName("a.b"), dotted);
}

TEST(NamedCollection, PlaceSortedReplacesTheItemByACopyAtItsPlace)
{
    TTestCollection c(true);
    c.AddNamed("A");
    c.AddNamed("C");
    TTestItem *b = c.AddNamed("B", "dbo", 5);
    b->Data = 42;
    TMetaNamedItem *placed = c.PlaceSorted(b);
    // Only the addresses are compared: the original has been replaced, so b must not be used any
    // more.
    EXPECT_NE(placed, b);
    // The bare name decides the order, so "dbo.B" stands between "A" and "C".
    EXPECT_EQ(c.Names(), "A,dbo.B,C");
    EXPECT_EQ(placed->GetIndex(), 1);
    EXPECT_EQ(placed->GetObjectId(), 5);
    EXPECT_EQ(placed->Data, 42u);
    // The call has to reach the copy, which otherwise keeps id and data of the original.
    EXPECT_TRUE(static_cast<TTestItem *>(placed)->Forgotten);
    EXPECT_EQ(c.Find("B", "dbo", 5), placed);
    EXPECT_EQ(c.Count(), 3);

    // Already in place, or last by order: the item itself comes back.
    TTestItem *d = c.AddNamed("D");
    EXPECT_EQ(c.PlaceSorted(d), d);
    EXPECT_EQ(c.PlaceSorted(c.GetItem(0)), c.GetItem(0));
    // Equal names are ordered by namespace.
    c.PlaceSorted(c.AddNamed("A", ""));
    TTestItem *aa = c.AddNamed("A", "aaa");
    TMetaNamedItem *placedA = c.PlaceSorted(aa);
    // Two items named "A" without namespace come first, since an empty namespace sorts before
    // "aaa".
    EXPECT_EQ(placedA->GetIndex(), 2);
    EXPECT_EQ(c.Names(), "A,A,aaa.A,dbo.B,C,D");
}

TEST(NamedCollection, FillStringsListsFullOrBareNamesAndSkipsDuplicates)
{
    TTestCollection c(true);
    c.AddNamed("t1", "dbo");
    c.AddNamed("t2", "sales");
    c.AddNamed("t1", "dbo"); // a duplicate
    c.AddNamed("sys1", "dbo")->System = true;

    // The second argument of FillStrings clears the list first, so "old" must vanish.
    QStringList names{"old"}, user;
    c.FillStrings(names, true, QString(), &user);
    EXPECT_EQ(names, QStringList({"dbo.t1", "sales.t2", "dbo.sys1"}));
    // System items are left out of the user list.
    EXPECT_EQ(user, QStringList({"dbo.t1", "sales.t2"}));

    // With a namespace given, only its items are listed, and by their bare names; the user list
    // still gets full names.
    c.FillStrings(names, true, "dbo", &user);
    EXPECT_EQ(names, QStringList({"t1", "sys1"}));
    EXPECT_EQ(user, QStringList({"dbo.t1"}));

    QStringList kept{"first"};
    // Without clearing, the names are appended. The user list is optional.
    c.FillStrings(kept, false, "sales", nullptr);
    EXPECT_EQ(kept, QStringList({"first", "t2"}));

    // A collection that ignores case lists every item.
    TTestCollection ci(false, false);
    ci.AddNamed("x");
    ci.AddNamed("x");
    QStringList all;
    ci.FillStrings(all, true, QString(), nullptr);
    EXPECT_EQ(all, QStringList({"x", "x"}));
}

TEST(NamedCollection, FullNamesWithFormatAndSuffix)
{
    // AddNamed creates only TTestItem objects, so an item of this class is built by hand and then
    // added.
    class TNumbered : public TTestItem
    {
    public:
        using TTestItem::TTestItem;
        QString GetNameSuffix(bool formatted) const override { return ";2"; }
    };
    TTestCollection c(true);
    c.Format = "[%s]";
    TTestItem *t = c.AddNamed("t", "dbo");
    EXPECT_EQ(t->GetFullName(false), "dbo.t");
    // The format is applied to namespace and name separately; an item without namespace gets no
    // empty pair of brackets.
    EXPECT_EQ(t->GetFullName(true), "[dbo].[t]");
    TTestItem *bare = c.AddNamed("u");
    EXPECT_EQ(bare->GetFullName(true), "[u]");

    auto numbered = std::make_unique<TNumbered>(&c);
    TNumbered *p = numbered.get();
    c.AddItem(std::move(numbered));
    p->SetIdentity("p", "dbo", -1);
    EXPECT_EQ(p->GetFullName(true, true), "[dbo].[p];2");
    EXPECT_EQ(p->GetNameWithSuffix(), "p;2");

    TTestItem loose(nullptr);
    loose.SetIdentity("x", "s", -1);
    // Without a collection there is neither a format nor a namespace rule to ask, so only the bare
    // name is left.
    EXPECT_EQ(loose.GetFullName(true), "x");
}

TEST(NamedCollection, ForEachWalksInOrderUntilStopped)
{
    TTestCollection c;
    for (const char *n : {"a", "b", "c", "d"})
        c.AddNamed(n);
    QStringList seen;
    c.ForEach([&](TMetaNamedItem *item, int index, int tag, bool &stop) {
        seen << QStringLiteral("%1%2:%3").arg(item->GetName()).arg(index).arg(tag);
        // The item at which stop is set is still visited; "d" is not.
        stop = index == 2;
    });
    EXPECT_EQ(seen, QStringList({"a0:0", "b1:0", "c2:0"}));
}

TEST(NamedCollection, AssignCopiesItemsAndResetsTheChangeCount)
{
    TTestCollection source(true);
    source.AddNamed("t", "dbo", 3)->Data = 9;
    source.AddNamed("u", "dbo");
    TTestCollection target(true);
    target.AddNamed("old");
    // Raises the count, so that the reset by Assign can be seen.
    target.IncChangeCount();
    EXPECT_TRUE(target.IsModified());
    target.Assign(&source);
    EXPECT_EQ(target.Names(), "dbo.t,dbo.u");
    EXPECT_FALSE(target.IsChanged());
    EXPECT_EQ(target.Find("t", "dbo", 3)->Data, 9u);
    EXPECT_EQ(target.Find("old"), nullptr);

    target.AppendItems(&source);
    EXPECT_EQ(target.Count(), 4);
    target.AppendItems(nullptr);
    EXPECT_EQ(target.Count(), 4);

    TTestItem plain(nullptr);
    // A source that is no collection is refused, and the target keeps its items.
    EXPECT_THROW(target.Assign(&plain), EConvertError);
    EXPECT_EQ(target.Count(), 4);
}

} // namespace

namespace
{

TEST(NamedCollection, AssigningOrAppendingItselfLosesNothing)
{
    TTestCollection c(true);
    c.AddNamed("a", "dbo");
    c.AddNamed("b", "dbo");
    // Source and target are the same object, so the items must not be cleared before they are
    // copied.
    c.Assign(&c);
    EXPECT_EQ(c.Names(), "dbo.a,dbo.b");
    // Only the items present at the start are appended, two becoming four; a loop that followed
    // the growing count would not end.
    c.AppendItems(&c);
    EXPECT_EQ(c.Names(), "dbo.a,dbo.b,dbo.a,dbo.b");
}

TEST(NamedCollection, PlaceSortedRefusesAnItemOfAnotherCollection)
{
    TTestCollection c, other;
    c.AddNamed("b");
    c.AddNamed("c");
    TTestItem *foreign = other.AddNamed("a");
    other.AddNamed("z");
    // The refusal comes before anything is moved, so both collections stay as they were.
    EXPECT_THROW(c.PlaceSorted(foreign), Exception);
    EXPECT_EQ(c.Names(), "b,c");
    EXPECT_EQ(other.Names(), "a,z");
}

} // namespace

namespace
{

TEST(NamedCollection, ItemDeletedDirectlyLeavesTheTable)
{
    TTestCollection c;
    c.AddNamed("a");
    // The destructor takes the item out of the list as well as the table, so a direct delete
    // leaves no stale entry in either.
    delete c.AddNamed("b");
    EXPECT_EQ(c.Find("b"), nullptr);
    EXPECT_EQ(c.Names(), "a");
    EXPECT_EQ(c.HashTable()->ItemCount(), 1);
}

} // namespace
