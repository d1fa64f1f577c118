/*
 * Tests DataBuffer, a growable byte buffer, across several areas. It covers the growth steps of
 * the append functions, padding added and removed by scheme, in-place transforms, and the ways
 * storage changes hands: borrowed, taken, adopted, or passed to a StringBuffer. It also checks
 * what forced allocation failure leaves behind, and that using a destroyed buffer stops the
 * process.
 */
#include "base/DataBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "AllocFailure.h"
#include "base/Memory.h"
#include "text/StringBuffer.h"

namespace {

// Copies the contents for comparison; an empty buffer gives an empty vector.
std::vector<uint8_t> bytes(const DataBuffer& b) {
    return std::vector<uint8_t>(b.getData(), b.getData() + b.getSize());
}

// Appending null data or zero bytes succeeds without allocating, so capacity stays 0.
TEST(DataBuffer, StartsEmptyWithoutStorage) {
    DataBuffer b;
    EXPECT_EQ(b.getData(), nullptr);
    EXPECT_EQ(b.getSize(), 0u);
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(b.byteAt(0), nullptr);
    EXPECT_TRUE(b.append(nullptr, 5));
    EXPECT_TRUE(b.append("x", 0));
    EXPECT_EQ(b.capacity(), 0u);
}

// The new capacity is the current size plus a step that grows with the size, or the needed size
// when that is larger. For example, 99999 + 1000 gives 99999 + 50000 = 149999, and 999999 adds
// 100000. From 1000000 up the size doubles, but 1000000 + 2000000 needs 3000000, which beats the
// doubled 2000000.
TEST(DataBuffer, AppendFollowsTheGrowthTiers) {
    struct Case {
        uint32_t size;
        uint32_t add;
        uint32_t expectedCapacity;
    } cases[] = {
        {0, 1, 20000},
        {0, 30000, 30000},
        {40000, 30000, 70000},
        {50000, 1000, 100000},
        {99999, 1000, 149999},
        {100000, 1000, 200000},
        {999999, 1000, 1099999},
        {1000000, 1000, 2000000},
        {12000000, 1000, 24000000},
        {1000000, 2000000, 3000000},  // larger than the tier: at least what is needed
    };
    for (const Case& c : cases) {
        DataBuffer b;
        // One fill vector is large enough for both the starting size and the append.
        std::vector<uint8_t> fill(c.size > c.add ? c.size : c.add, 7);
        // appendExact sets the starting size, so only the append's growth shows in capacity.
        ASSERT_TRUE(b.appendExact(fill.data(), c.size));
        ASSERT_TRUE(b.append(fill.data(), c.add));
        EXPECT_EQ(b.capacity(), c.expectedCapacity) << c.size << "+" << c.add;
        EXPECT_EQ(b.getSize(), c.size + c.add);
    }
}

// appendByte's first growth is 10000 bytes, while appendUtf8's is 20000. Code points take one to
// three bytes, e.g. 0x20AC becomes E2 82 AC.
TEST(DataBuffer, SmallAppendsGrowByFixedSteps) {
    DataBuffer b;
    ASSERT_TRUE(b.appendByte(1));
    EXPECT_EQ(b.capacity(), 10000u);
    DataBuffer u;
    EXPECT_EQ(u.appendUtf8(0x41), 1u);
    EXPECT_EQ(u.capacity(), 20000u);
    EXPECT_EQ(u.appendUtf8(0xE9), 2u);
    EXPECT_EQ(u.appendUtf8(0x20AC), 3u);
    EXPECT_EQ(u.appendUtf8(0xD800), 3u);  // a lone surrogate is encoded as it is
    EXPECT_EQ(bytes(u),
              (std::vector<uint8_t>{0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xED, 0xA0, 0x80}));
}

// 200000 appends of 48 bytes give 9600000 bytes. Fewer than 60 moves of the data pointer show that
// the buffer does not reallocate on each append.
TEST(DataBuffer, AppendingManySmallPiecesStaysAmortised) {
    DataBuffer b;
    uint8_t* lastData = nullptr;
    int reallocations = 0;
    for (int i = 0; i < 200000; ++i) {
        ASSERT_TRUE(b.append("0123456789abcdef0123456789abcdef0123456789abcdef", 48));
        if (b.getData() != lastData) {
            ++reallocations;
            lastData = b.getData();
        }
    }
    EXPECT_EQ(b.getSize(), 48u * 200000);
    EXPECT_LT(reallocations, 60);
}

// In these cases, scheme 0 pads with bytes equal to the count and adds a whole block when the data
// is already aligned (16 + 16). Scheme 3 pads with zeros and scheme 4 with spaces, and neither
// adds anything when aligned. A value of -1 leaves the bytes unchecked.
TEST(DataBuffer, Padding) {
    struct Case {
        uint32_t size;
        int scheme;
        int block;
        uint32_t added;
        int value;
    } cases[] = {
        {16, 0, 16, 16, 16},  {20, 0, 16, 12, 12}, {16, 3, 16, 0, -1},
        {20, 3, 16, 12, 0},   {5, 0, 8, 3, 3},     {5, 0, 12, 11, 11},
        {20, 4, 16, 12, ' '}, {16, 2, 16, 0, -1},  {16, 7, 16, 0, -1},
    };
    for (const Case& c : cases) {
        DataBuffer b;
        std::vector<uint8_t> fill(c.size, 0xEE);
        b.append(fill.data(), c.size);
        ASSERT_TRUE(b.appendPadding(c.scheme, c.block));
        ASSERT_EQ(b.getSize(), c.size + c.added) << c.scheme << "/" << c.size;
        for (uint32_t i = c.size; i < b.getSize() && c.value >= 0; ++i)
            EXPECT_EQ(*b.byteAt(i), c.value);
    }
    // Scheme 1 brings "abc" to one 16-byte block whose last byte is the count, 13; removePadding
    // strips those 13 bytes again.
    DataBuffer random;
    random.append("abc", 3);
    random.appendPadding(1, 16);
    EXPECT_EQ(random.getSize(), 16u);
    EXPECT_EQ(*random.byteAt(15), 13);
    random.removePadding(1);
    EXPECT_EQ(random.getSize(), 3u);

    // A last byte of 200 is larger than the 10-byte size, and removePadding(0) then empties the
    // buffer.
    DataBuffer bogus;
    std::vector<uint8_t> ten(10, 0);
    ten[9] = 200;
    bogus.append(ten.data(), 10);
    bogus.removePadding(0);
    EXPECT_EQ(bogus.getSize(), 0u);
}

TEST(DataBuffer, Transforms) {
    DataBuffer b;
    const uint8_t seven[] = {1, 2, 3, 4, 5, 6, 7};
    b.append(seven, 7);
    // Each full 4-byte group is reversed, and a shorter tail is reversed on its own: 5,6,7 becomes
    // 7,6,5.
    b.swapByteOrder32();
    EXPECT_EQ(bytes(b), (std::vector<uint8_t>{4, 3, 2, 1, 7, 6, 5}));
    DataBuffer six;
    six.append(seven, 6);
    six.swapByteOrder32();
    EXPECT_EQ(bytes(six), (std::vector<uint8_t>{4, 3, 2, 1, 6, 5}));

    DataBuffer zeros;
    const uint8_t z[] = {1, 0, 2, 0, 0};
    zeros.append(z, 5);
    // The size up to the last non-zero byte: {1,0,2,0,0} gives 3.
    EXPECT_EQ(zeros.sizeWithoutTrailingZeros(), 3u);

    DataBuffer wide;
    const char16_t text[] = u"a-b-c";
    // 10 bytes are the five UTF-16 units without the terminator; removing '-' leaves three units,
    // 6 bytes.
    wide.append(text, 10);
    wide.removeWideChar(u'-');
    EXPECT_EQ(wide.getSize(), 6u);
    EXPECT_EQ(std::memcmp(wide.getData(), u"abc", 6), 0);
    wide.replaceWideChar(u'b', u'B');
    EXPECT_EQ(std::memcmp(wide.getData(), u"aBc", 6), 0);
    wide.clear();
    // The terminator is included: u"hi" adds 6 bytes, and nullptr adds only a terminator, 2 bytes.
    wide.appendWideString(u"hi");
    EXPECT_EQ(wide.getSize(), 6u);
    wide.appendWideString(nullptr);
    EXPECT_EQ(wide.getSize(), 8u);

    DataBuffer front;
    front.append("abcdef", 6);
    front.removeFromStart(2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(front.getData()), front.getSize()), "cdef");
    front.removeFromStart(front.getSize());
    EXPECT_EQ(front.getSize(), 0u);
}

TEST(DataBuffer, OwnershipMoves) {
    static uint8_t borrowed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        DataBuffer b;
        // Appending to borrowed data copies it into owned storage first, which keeps the 8
        // borrowed bytes ahead of the new one.
        b.borrowData(borrowed, 8);
        EXPECT_TRUE(b.isBorrowed());
        ASSERT_TRUE(b.append("x", 1));
        EXPECT_FALSE(b.isBorrowed());
        EXPECT_NE(b.getData(), borrowed);
        EXPECT_EQ(b.getSize(), 9u);
        EXPECT_EQ(*b.byteAt(7), 8);
    }  // destroying must not free the borrowed block (ASan would report it)
    DataBuffer a, c;
    a.append("data", 4);
    // takeFrom leaves the source without storage; takeFromOrClear(nullptr) empties c but keeps its
    // storage.
    c.takeFrom(a);
    EXPECT_EQ(a.getData(), nullptr);
    EXPECT_EQ(c.getSize(), 4u);
    c.takeFromOrClear(nullptr);
    EXPECT_EQ(c.getSize(), 0u);
    EXPECT_NE(c.getData(), nullptr);

    void* block = qv::allocBytes(3);
    std::memcpy(block, "xyz", 3);
    DataBuffer adopted;
    adopted.adoptData(block, 3);
    EXPECT_EQ(adopted.capacity(), 3u);
    ASSERT_TRUE(adopted.ensureCapacity(100));
    EXPECT_EQ(adopted.capacity(), 100u);
    ASSERT_TRUE(adopted.shrinkToFit());
    EXPECT_EQ(adopted.capacity(), 7u);
    // A size beyond capacity is clamped to the capacity.
    adopted.setSize(50);
    EXPECT_EQ(adopted.getSize(), 7u);

    StringBuffer sb;
    DataBuffer text;
    text.append("hello", 6);  // with its terminator
    // The 6 bytes include the terminator, so the string's size is 5, and the DataBuffer gives up
    // its storage.
    ASSERT_TRUE(sb.takeFromDataBuffer(text));
    EXPECT_STREQ(sb.getString(), "hello");
    EXPECT_EQ(sb.getSize(), 5);
    EXPECT_EQ(sb.growthIncrement(), 1024);
    EXPECT_EQ(text.getData(), nullptr);
}

// When growth fails, the old contents are not kept: the buffer is left empty without storage, and
// later appends work again.
TEST(DataBuffer, FailedGrowthEmptiesTheBuffer) {
    DataBuffer b;
    b.append("keep", 4);
    std::vector<uint8_t> big(30000, 1);
    {
        AllocFailure failAll;
        EXPECT_FALSE(b.append(big.data(), 30000));
    }
    EXPECT_EQ(b.getSize(), 0u);
    EXPECT_EQ(b.getData(), nullptr);
    EXPECT_TRUE(b.append("again", 5));
}

TEST(DataBufferDeathTest, UseAfterDestructionStopsTheProcess) {
    // Placement new lets the object be destroyed while its memory stays valid, so the call after
    // destruction reaches the buffer's own check.
    alignas(DataBuffer) unsigned char storage[sizeof(DataBuffer)];
    auto* b = new (storage) DataBuffer();
    b->~DataBuffer();
    EXPECT_DEATH(b->getSize(), "DataBuffer");
}

}  // namespace
