/*
 * Checks the growth, index and ownership rules of the pointer and integer arrays, the ownership of
 * a linked list of named items, and the replacing and case-sensitive lookup of the hash map.
 * Tracked counts live objects so a test can see whether a container deleted what it held or left
 * it to the caller. AllocFailure makes an append fail, to show a failed append leaves the array as
 * it was.
 */
#include <gtest/gtest.h>

#include "AllocFailure.h"
#include "base/ExtIntArray.h"
#include "base/ExtPtrArray.h"
#include "containers/HashMap.h"
#include "containers/LinkedList.h"
#include "containers/NamedObject.h"
#include "text/StringBuffer.h"

namespace {

// Counts live instances so that ownership rules can be checked.
struct Tracked : QuiverObject {
    // Live Tracked objects across all tests; each test expects it back at 0 when it ends.
    static int alive;
    int id;
    explicit Tracked(int i) : id(i) { ++alive; }
    ~Tracked() override { --alive; }
};
int Tracked::alive = 0;

// Call only where item i is a Tracked; the cast is not checked.
int idAt(const ExtPtrArray& a, int i) { return static_cast<Tracked*>(a.itemAt(i))->id; }

TEST(ExtPtrArray, GrowsByDoublingFromFive) {
    ExtPtrArray a;
    std::vector<int> capacities;
    for (int i = 0; i < 41; ++i) {
        ASSERT_TRUE(a.append(nullptr));
        if (capacities.empty() || capacities.back() != a.capacity())
            capacities.push_back(a.capacity());
    }
    // Capacity starts at 5 and doubles: 41 appends pass 5, 10, 20 and 40 and end at 80.
    EXPECT_EQ(capacities, (std::vector<int>{5, 10, 20, 40, 80}));
}

TEST(ExtPtrArray, StepStopsGrowingAtOneHundredThousand) {
    ExtPtrArray a;
    for (int i = 0; i < 250001; ++i) a.append(nullptr);
    // 5, 10, ... 81920, 163840 (step capped at 100000), 263840
    EXPECT_EQ(a.capacity(), 263840);
}

TEST(ExtPtrArray, RemoveAndIndexRules) {
    // Zero arguments still give the starting capacity of 5.
    ExtPtrArray a(0, 0);
    EXPECT_EQ(a.capacity(), 5);
    for (int i = 1; i <= 3; ++i) a.append(new Tracked(i));
    // Indexes outside 0 to count - 1 give null rather than failing.
    EXPECT_EQ(a.itemAt(-1), nullptr);
    EXPECT_EQ(a.itemAt(3), nullptr);
    // removeAt hands the item back and shifts later items down; the caller now owns it.
    QuiverObject* first = a.removeAt(0);
    EXPECT_EQ(static_cast<Tracked*>(first)->id, 1);
    delete first;
    ASSERT_EQ(a.count(), 2);
    EXPECT_EQ(idAt(a, 0), 2);
    EXPECT_EQ(idAt(a, 1), 3);
    EXPECT_EQ(a.removeAt(5), nullptr);
    EXPECT_EQ(static_cast<Tracked*>(a.last())->id, 3);
    QuiverObject* second = a.itemAt(0);
    QuiverObject* third = a.itemAt(1);
    a.clear();  // does not delete
    EXPECT_EQ(Tracked::alive, 2);
    // popLast on an empty array returns null.
    EXPECT_EQ(a.popLast(), nullptr);
    delete second;
    delete third;
}

TEST(ExtPtrArray, DeleteAllDeletesAndFailedAppendChangesNothing) {
    {
        ExtPtrArray a(2, 1);
        a.append(new Tracked(1));
        a.append(new Tracked(2));
        {
            AllocFailure failAll;
            // On the stack, so the array must neither keep nor delete it when the append fails.
            Tracked extra(3);
            EXPECT_FALSE(a.append(&extra));
        }
        EXPECT_EQ(a.count(), 2);
        EXPECT_EQ(idAt(a, 1), 2);
        // deleteAll deletes each item, which brings alive back to 0 below.
        a.deleteAll();
        EXPECT_EQ(a.count(), 0);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(ExtIntArray, Basics) {
    // The integer array starts at capacity 2 even with zero arguments.
    ExtIntArray a(0, 0);
    EXPECT_EQ(a.capacity(), 2);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(a.append(i * 3));
    EXPECT_EQ(a.itemAt(99), 297);
    // Reading past the end gives 0.
    EXPECT_EQ(a.itemAt(100), 0);
    a.removeAt(0);
    EXPECT_EQ(a.itemAt(0), 3);
    EXPECT_EQ(a.count(), 99);
}

TEST(LinkedList, OwnsItemsAndPayloads) {
    {
        LinkedList list;
        EXPECT_TRUE(list.appendNamed(new NamedObject("a", StringBuffer::createNew("1"))));
        EXPECT_TRUE(list.appendNamed(new NamedObject("b", nullptr)));
        // append returns the new count, 3 after two named items.
        EXPECT_EQ(list.append(new LinkedListItem(new NamedObject("c", nullptr))), 3);
        EXPECT_STREQ(list.first()->payload()->name().getString(), "a");
        EXPECT_STREQ(list.last()->previous()->payload()->name().getString(), "b");
    }  // ASan reports any leak of items, payloads or values
}

TEST(HashMap, PutReplacesAndLookupIsCaseSensitive) {
    HashMap map(0);
    ASSERT_TRUE(map.put("Key", StringBuffer::createNew("first")));
    ASSERT_TRUE(map.put("Key", StringBuffer::createNew("second")));
    // Preloaded text shows that a failed get empties out rather than leaving it as it was.
    StringBuffer out("stale");
    ASSERT_TRUE(map.get("Key", out));
    EXPECT_STREQ(out.getString(), "second");
    EXPECT_FALSE(map.get("key", out));
    EXPECT_EQ(out.getSize(), 0);
    EXPECT_EQ(map.find("KEY"), nullptr);
    // A null value is stored; get returns true with an empty result.
    ASSERT_TRUE(map.put("empty", nullptr));
    ASSERT_TRUE(map.get("empty", out));
    EXPECT_EQ(out.getSize(), 0);

    // Many names in few buckets all stay reachable.
    HashMap small(3);
    for (int i = 0; i < 200; ++i) {
        StringBuffer name("name");
        name.appendInt(i);
        StringBuffer* value = StringBuffer::createNew();
        value->appendInt(i * i);
        ASSERT_TRUE(small.put(name.getString(), value));
    }
    for (int i = 0; i < 200; ++i) {
        StringBuffer name("name");
        name.appendInt(i);
        ASSERT_TRUE(small.get(name.getString(), out));
        EXPECT_EQ(out.intValue(), i * i);
    }
}

}  // namespace
