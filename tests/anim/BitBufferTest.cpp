// Bit fields least significant bit first, and the prefix code over symbols
// that packed animation data uses for its names.
#include "core/BitBuffer.h"
#include "anim/SymbolCodeTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(BitBufferTest, FieldsReadAcrossBytesAndWords)
{
    // Word 0 has bits 30 and 31 set, word 1 has bits 0 and 2 set.
    const uint8_t bytes[] = {0x00, 0x00, 0x00, 0xC0, 0x05, 0x00, 0x00, 0x00};
    BitBuffer buffer;
    buffer.SetBuffer(bytes, sizeof(bytes));
    EXPECT_EQ(buffer.GetSize(), 64u);
    // Bits 30, 31 of the first word, then bits 0 to 2 of the second as bits
    // 2 to 4 of the result.
    EXPECT_EQ(buffer.ReadBits(30, 5), 0b10111u);
    EXPECT_EQ(buffer.GetPosition(), 0u);
    EXPECT_EQ(buffer.ReadBits(0, 32), 0xC0000000u);
    EXPECT_EQ(buffer.ReadBits(32, 32), 0x5u);

    const uint8_t widths[] = {4, 26, 3, 0, 1};
    uint32_t fields[5] = {};
    EXPECT_EQ(buffer.ReadFields(0, fields, widths, 5), 34u);
    EXPECT_EQ(fields[0], 0u);
    EXPECT_EQ(fields[1], 0u);
    EXPECT_EQ(fields[2], 0b111u);  // bits 30, 31 and 32
    EXPECT_EQ(fields[3], 0u);
    EXPECT_EQ(fields[4], 0u);

    // Nothing is read past the last byte: missing bits are 0.
    EXPECT_EQ(buffer.ReadBits(60, 16), 0x0u);
    buffer.SetPosition(56);
    EXPECT_EQ(buffer.ReadBits(8), 0u);
    EXPECT_EQ(buffer.GetPosition(), 64u);
}

TEST(BitBufferTest, WritesTouchOnlyTheirBits)
{
    uint8_t bytes[] = {0x00, 0xFF};
    BitBuffer::WriteBitsAt(bytes, 0b101, 6, 3);
    EXPECT_EQ(bytes[0], 0x40);  // bit 6 set, bit 7 clear
    EXPECT_EQ(bytes[1], 0xFF);  // bit 0 set, the rest kept
    BitBuffer::WriteBitsAt(bytes, 0b010, 6, 3);
    EXPECT_EQ(bytes[0], 0x80);
    EXPECT_EQ(bytes[1], 0xFE);

    BitBuffer buffer;
    ASSERT_TRUE(buffer.AllocateBits(70));
    EXPECT_EQ(buffer.GetSize(), 70u);
    buffer.WriteBits(0x3, 2);
    buffer.WriteFloat(1.5f);
    buffer.WriteBits(0xFFFFFFFF, 32);
    buffer.WriteBits(0xFF, 8);  // only 4 bits fit
    EXPECT_EQ(buffer.GetPosition(), 74u);
    buffer.SetPosition(0);
    EXPECT_EQ(buffer.ReadBits(2), 0x3u);
    EXPECT_EQ(buffer.ReadFloat(), 1.5f);
    EXPECT_EQ(buffer.ReadBits(32), 0xFFFFFFFFu);
    EXPECT_EQ(buffer.ReadBits(8), 0xFu);
    EXPECT_EQ(buffer.GetData()[8], 0x3F);  // the last byte's 6 bits, nothing beyond

    BitBuffer tail;
    ASSERT_TRUE(tail.AllocateBits(40));
    tail.SetPosition(3);
    tail.Append(buffer);
    tail.SetPosition(3);
    EXPECT_EQ(tail.ReadBits(2), 0x3u);
    EXPECT_EQ(tail.ReadFloat(), 1.5f);
    EXPECT_EQ(buffer.GetPosition(), 70u);

    buffer.Free();
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);
}

Symbol Name(uint64_t crc)
{
    Symbol symbol;
    symbol.mCrc64 = crc;
    return symbol;
}

struct Code {
    uint64_t mSymbol;
    uint64_t mCode;
    uint32_t mLength;
};

void ExpectCodes(const SymbolCodeTable& table, const std::vector<Code>& codes)
{
    for (const Code& code : codes) {
        SCOPED_TRACE(code.mSymbol);
        const SymbolCodeTable::Node* node = table.FindSymbol(Name(code.mSymbol));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->mCode, code.mCode);
        EXPECT_EQ(node->mCodeLength, code.mLength);
    }
}

TEST(SymbolCodeTableTest, CodesFollowWeightsAndOrderOfAdding)
{
    SymbolCodeTable equal;
    equal.AddSymbol(Name(10), 5);
    equal.AddSymbol(Name(20), 5);
    equal.Build();
    ExpectCodes(equal, {{10, 0, 1}, {20, 1, 1}});

    // 1 and 1 join to a node of weight 2, which goes after the entry of
    // weight 2: that entry is child 0 of the root.
    SymbolCodeTable table;
    table.AddSymbol(Name(1), 1);
    table.AddSymbol(Name(2), 1);
    table.AddSymbol(Name(3), 1);
    table.AddSymbol(Name(3), 1);  // the same name adds up
    table.Build();
    EXPECT_EQ(table.GetCount(), 3);
    EXPECT_EQ(table.FindSymbol(Name(3))->mWeight, 2u);
    ExpectCodes(table, {{3, 0b0, 1}, {1, 0b01, 2}, {2, 0b11, 2}});
    EXPECT_EQ(table.FindSymbol(Name(4)), nullptr);

    // Decoding reads the branch bits from the buffer's position.
    const uint8_t bytes[] = {0b00111010};  // from bit 1: 1 0 | 1 1 | 1 0 | 0
    BitBuffer bits;
    bits.SetBuffer(bytes, 1);
    bits.SetPosition(1);
    const uint64_t expected[] = {1, 2, 1, 3};
    for (uint64_t want : expected) {
        Symbol out;
        ASSERT_TRUE(table.DecodeSymbol(bits, out));
        EXPECT_EQ(out.mCrc64, want);
    }
    EXPECT_EQ(bits.GetPosition(), 8u);
    EXPECT_EQ(table.Decode(bits), nullptr);  // the buffer ends inside a code
}

TEST(SymbolCodeTableTest, SingleAndEmptyTables)
{
    BitBuffer bits;
    SymbolCodeTable empty;
    empty.Build();
    EXPECT_EQ(empty.Decode(bits), nullptr);

    SymbolCodeTable single;
    single.AddSymbol(Name(99), 3);
    single.Build();
    const Symbol* symbol = single.Decode(bits);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->mCrc64, 99u);
    EXPECT_EQ(bits.GetPosition(), 0u);

    // Sums above 32 bits do not wrap round: the heavy pair stays on top.
    SymbolCodeTable heavy;
    heavy.AddSymbol(Name(1), 0xFFFFFFFF);
    heavy.AddSymbol(Name(2), 0xFFFFFFFF);
    heavy.AddSymbol(Name(3), 1);
    heavy.Build();
    EXPECT_EQ(heavy.GetRoot()->mWeight, 0x1FFFFFFFFull);
    EXPECT_EQ(heavy.FindSymbol(Name(2))->mCodeLength, 1u);
    EXPECT_EQ(heavy.FindSymbol(Name(1))->mCodeLength, 2u);
}

} // namespace
