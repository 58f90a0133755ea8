/*
 * Exercises a linked list of pointers that remembers for each node whether it owns the item, and
 * that keeps one cursor for walking. First and SeekTo place the cursor and Next moves it, while
 * GetAt and Find must not disturb it. Items bump a counter when they die, so the tests can tell
 * deletion from mere removal. The fixture's four unowned items serve the cursor tests; the
 * ownership tests build lists of their own.
 */
#include "Framework/PtrList.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Counts destructor calls so tests can tell which items the list deleted. Polymorphic,
// so that deleting through the base shows whether the derived destructor ran.
struct Item {
    explicit Item(int* deaths) : deaths(deaths) {}
    virtual ~Item() { ++*deaths; }
    int* deaths;
};

struct DerivedItem : Item {
    DerivedItem(int* deaths, int* derivedDeaths) : Item(deaths), derivedDeaths(derivedDeaths) {}
    ~DerivedItem() override { ++*derivedDeaths; }
    int* derivedDeaths;
};

// Four items owned by the test (not by the list), pushed in order a, b, c, d.
struct PtrListWalk : ::testing::Test {
    // Members are destroyed in reverse order, so the list goes first, then the items, and the
    // counter their destructors write to goes last.
    int deaths = 0;
    Item a{&deaths}, b{&deaths}, c{&deaths}, d{&deaths};
    PtrList<Item> list;

    void SetUp() override
    {
        for (Item* item : {&a, &b, &c, &d})
            ASSERT_TRUE(list.PushBack(item, false));
    }
};

} // namespace

// A member-wise copy would hold the same owned items, and both lists would delete them.
static_assert(!std::is_copy_constructible_v<PtrList<Item>>);
static_assert(!std::is_copy_assignable_v<PtrList<Item>>);

TEST(PtrList, EmptyListAndNullItems)
{
    PtrList<Item> list;
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(list.GetAt(0), nullptr);
    EXPECT_FALSE(list.PushBack(nullptr, true));
    EXPECT_FALSE(list.PushFront(nullptr, true));
    EXPECT_FALSE(list.Remove(nullptr, true));
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(PtrList, FirstPushIntoEmptyListSetsTheCursor)
{
    int deaths = 0;
    Item a{&deaths}, b{&deaths}, c{&deaths};

    PtrList<Item> back;
    back.PushBack(&a, false);
    back.PushBack(&b, false);
    EXPECT_EQ(back.Next(), &b); // the cursor was on a without any First

    PtrList<Item> front;
    front.PushFront(&b, false); // cursor on b
    front.PushFront(&a, false); // an existing cursor is not moved
    front.PushBack(&c, false);  // the tail set by the first PushFront is right
    EXPECT_EQ(front.Next(), &c);
    EXPECT_EQ(front.GetAt(0), &a);
    EXPECT_EQ(front.GetAt(1), &b);
    EXPECT_EQ(front.GetAt(2), &c);
    EXPECT_EQ(front.GetCount(), 3);
}

TEST_F(PtrListWalk, GetAtLeavesTheCursorAlone)
{
    EXPECT_EQ(list.First(), &a);
    const std::pair<int, Item*> cases[] = {{-1, nullptr}, {0, &a}, {3, &d}, {4, nullptr}};
    for (const auto& [index, item] : cases)
        EXPECT_EQ(list.GetAt(index), item) << index;
    EXPECT_EQ(list.Next(), &b);
}

TEST_F(PtrListWalk, SeekToMovesOrResetsTheCursor)
{
    EXPECT_EQ(list.SeekTo(1), &b);
    EXPECT_EQ(list.Next(), &c);

    // Four items end at index 3, so seeking to 4 fails and also clears the cursor, which was on c;
    // otherwise Next would return d.
    EXPECT_EQ(list.SeekTo(4), nullptr);
    EXPECT_EQ(list.Next(), nullptr);

    list.First();
    EXPECT_EQ(list.SeekTo(-1), nullptr);
    EXPECT_EQ(list.Next(), nullptr);
}

TEST_F(PtrListWalk, WalkEndsAndStaysAtTheEnd)
{
    Item* expected[] = {&a, &b, &c, &d};
    int i = 0;
    for (Item* item = list.First(); item; item = list.Next())
        EXPECT_EQ(item, expected[i++]);
    EXPECT_EQ(i, 4);
    EXPECT_EQ(list.Next(), nullptr);
}

TEST_F(PtrListWalk, RemovingTheItemUnderTheCursorAdvancesIt)
{
    EXPECT_EQ(list.First(), &a);
    EXPECT_EQ(list.Next(), &b);
    EXPECT_TRUE(list.Remove(&b, true));
    // The cursor now sits on c, so the walk continues with d.
    EXPECT_EQ(list.Next(), &d);
    EXPECT_EQ(list.GetCount(), 3);

    // Removing elsewhere leaves the cursor where it is.
    list.SeekTo(1); // c
    EXPECT_TRUE(list.Remove(&a, true));
    EXPECT_EQ(list.Next(), &d);
    EXPECT_EQ(deaths, 0); // none of them were owned
}

TEST_F(PtrListWalk, RemoveRelinksHeadAndTail)
{
    // With both ends gone, the push of e works only if the tail moved back to c, and index 0 finds
    // b only if the head moved forward.
    EXPECT_TRUE(list.Remove(&d, true)); // tail
    EXPECT_TRUE(list.Remove(&a, true)); // head
    int deaths2 = 0;
    Item e{&deaths2};
    list.PushBack(&e, false);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAt(0), &b);
    EXPECT_EQ(list.GetAt(1), &c);
    EXPECT_EQ(list.GetAt(2), &e);

    EXPECT_FALSE(list.Remove(&a, true)); // no longer held
    // e belongs to this test body while the list lives on in the fixture, so e is taken out before
    // the body ends.
    for (Item* item : {&b, &c, &e})
        EXPECT_TRUE(list.Remove(item, true));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.First(), nullptr);

    list.PushBack(&a, false); // the emptied list starts over cleanly
    EXPECT_EQ(list.First(), &a);
    EXPECT_EQ(list.Next(), nullptr);
}

TEST(PtrList, RemoveTakesOnlyTheFirstNodeHoldingTheItem)
{
    int deaths = 0;
    Item a{&deaths}, b{&deaths};
    PtrList<Item> list;
    list.PushBack(&a, false);
    list.PushBack(&b, false);
    list.PushBack(&a, false);
    // The list a, b, a becomes b, a: the search runs from the head and stops at its first match.
    EXPECT_TRUE(list.Remove(&a, true));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetAt(0), &b);
    EXPECT_EQ(list.GetAt(1), &a);
}

TEST(PtrList, ClearAndDestructorDeleteOnlyOwnedItems)
{
    int ownedDeaths = 0, keptDeaths = 0;
    Item kept1{&keptDeaths}, kept2{&keptDeaths};
    {
        PtrList<Item> list;
        list.PushBack(new Item(&ownedDeaths), true);
        list.PushBack(&kept1, false);
        // This makes the list owned, kept1, owned, so Clear has to go by each node's own flag: two
        // deletions, and kept1 lives.
        list.PushFront(new Item(&ownedDeaths), true);
        list.Clear();
        EXPECT_EQ(ownedDeaths, 2);
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_EQ(list.First(), nullptr);

        // The third owned item and kept2 are left for the destructor, which brings the owned count
        // from 2 to 3.
        list.PushBack(new Item(&ownedDeaths), true);
        list.PushBack(&kept2, false);
    }
    EXPECT_EQ(ownedDeaths, 3);
    EXPECT_EQ(keptDeaths, 0);
}

TEST(PtrList, RemoveDeletesAnOwnedItemOnlyWhenAllowed)
{
    int deaths = 0;
    PtrList<Item> list;
    Item* handedBack = new Item(&deaths);
    Item* deleted = new Item(&deaths);
    Item notOwned{&deaths};
    list.PushBack(handedBack, true);
    list.PushBack(deleted, true);
    list.PushBack(&notOwned, false);

    // An item is deleted only when its node owns it and the second argument is true. Here it is
    // owned but the argument is false, so the caller takes it over.
    EXPECT_TRUE(list.Remove(handedBack, false));
    EXPECT_EQ(deaths, 0);
    EXPECT_TRUE(list.Remove(&notOwned, true));
    EXPECT_EQ(deaths, 0);
    EXPECT_TRUE(list.Remove(deleted, true));
    EXPECT_EQ(deaths, 1);

    EXPECT_EQ(list.GetCount(), 0);
    delete handedBack; // still alive and now ours
    EXPECT_EQ(deaths, 2);
}

TEST(PtrList, OwnedItemsAreDeletedThroughTheirVirtualDestructor)
{
    int deaths = 0, derivedDeaths = 0;
    {
        PtrList<Item> list;
        list.PushBack(new DerivedItem(&deaths, &derivedDeaths), true);
        Item* removed = new DerivedItem(&deaths, &derivedDeaths);
        list.PushBack(removed, true);
        list.Remove(removed, true);
        // The derived counter moves only if the delete goes through the virtual destructor; Remove
        // accounts for this one and the list's destructor for the second.
        EXPECT_EQ(derivedDeaths, 1);
    }
    EXPECT_EQ(derivedDeaths, 2);
    EXPECT_EQ(deaths, 2);
}

TEST_F(PtrListWalk, FindLeavesTheCursorWhereItWas)
{
    // These two calls leave the cursor on b, so Next has to give c after the three searches,
    // whether they hit or miss.
    list.First();
    list.Next();
    EXPECT_EQ(list.Find(&d), &d);
    EXPECT_EQ(list.Find(nullptr), nullptr);
    Item stranger{&deaths};
    EXPECT_EQ(list.Find(&stranger), nullptr);
    EXPECT_EQ(list.Next(), &c);
}

TEST_F(PtrListWalk, DrainHandsOverEveryItemWithItsOwnershipAndEmptiesTheList)
{
    auto* owned = new Item(&deaths);
    list.PushBack(owned, true);
    std::vector<std::pair<Item*, bool>> seen;
    // The callback gets the item with its ownership flag and must delete what was owned, as the
    // list will not: one deletion in all, not two.
    list.Drain([&seen](Item* item, bool isOwned) {
        seen.emplace_back(item, isOwned);
        if (isOwned)
            delete item;
    });
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].first, &a);
    EXPECT_FALSE(seen[0].second);
    EXPECT_TRUE(seen[4].second);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_TRUE(list.PushBack(&a, false));
    EXPECT_EQ(list.GetAt(0), &a);
}
