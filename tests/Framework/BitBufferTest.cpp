/*
 * Checks bit-level writing and reading of messages held in word arrays by comparing exact bytes,
 * positions and overflow flags. A writer gets its storage from Allocate or Attach and takes fields
 * at a moving bit position; its GetData is then attached to a reader together with a length in
 * bits. Overflow differs between the two sides: a writer ignores further fields until
 * SetBitPosition succeeds, while a reader refuses just the request that does not fit and keeps its
 * flag. The last tests move bits from a reader into a writer through CopyBits. Random data comes
 * from fixed seeds, so a failure repeats.
 */
#include "Framework/BitBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using tarn::InBitBuffer;
using tarn::MemoryInBitBuffer;
using tarn::MemoryOutBitBuffer;
using tarn::SafePointer;

namespace {

// The first n bytes of the buffer's memory image.
std::vector<uint8_t> Bytes(MemoryOutBitBuffer& out, size_t n)
{
    // Going through GetData matters: the buffer may still hold the newest word back from the
    // array, and the tests expect those bits in this image. Comparing bytes instead of words also
    // pins the storage order, whatever the machine's own byte order.
    const auto* data = reinterpret_cast<const uint8_t*>(out.GetData());
    return std::vector<uint8_t>(data, data + n);
}

// A received message of exactly its own bytes on the heap, so that the sanitizer sees
// any read past them.
struct Message {
    std::unique_ptr<uint8_t[]> bytes;
    explicit Message(const std::vector<uint8_t>& content) : bytes(new uint8_t[content.size() + (content.empty() ? 1 : 0)])
    {
        std::memcpy(bytes.get(), content.data(), content.size());
    }
    // The array may end inside a word, as with a five-byte message, so a reader may load the last
    // word only as far as its bytes go.
    const uint32_t* Words() const { return reinterpret_cast<const uint32_t*>(bytes.get()); }
};

// A source that logs how CopyBits asks for its bits.
class LoggingIn : public InBitBuffer {
public:
    LoggingIn(const uint32_t* words, uint32_t bits) { inner_.Attach(words, bits); }
    // Holds the Read and ReadValue calls in order, with the length in bytes for Read and in bits
    // for ReadValue.
    std::vector<std::string> log;

    bool IsAtEnd() override { return inner_.IsAtEnd(); }
    uint64_t Read(void* data, uint64_t length) override
    {
        log.push_back("Read " + std::to_string(length));
        return inner_.Read(data, length);
    }
    // Forwarded without a log entry, so a copy that fetched its bits this way would show up as a
    // missing entry in the expected log.
    uint32_t ReadBits(int n) override { return inner_.ReadBits(n); }
    uint32_t ReadValue(int n) override
    {
        log.push_back("ReadValue " + std::to_string(n));
        return inner_.ReadValue(n);
    }
    void SetBitPosition(uint64_t p) override { inner_.SetBitPosition(p); }
    uint32_t GetBitPosition() const override { return inner_.GetBitPosition(); }
    bool IsOverflow() const override { return inner_.IsOverflow(); }
    uint64_t GetSize() const override { return inner_.GetSize(); }
    uint32_t GetSizeInBits() const override { return inner_.GetSizeInBits(); }

private:
    MemoryInBitBuffer inner_;
};

// Counts bits as the buffers do, from the top bit of byte 0. Bit 10 is in byte 1 and is shifted
// down by 7 - 2 = 5.
bool BitAt(const uint8_t* bytes, size_t bit)
{
    return (bytes[bit / 8] >> (7 - bit % 8)) & 1;
}

} // namespace

TEST(BitBuffer, FieldsAreWrittenMostSignificantBitFirst)
{
    MemoryOutBitBuffer out;
    out.Allocate(64);
    out.WriteBits(0x12, 8);
    out.WriteBits(0xA, 4);
    out.WriteBits(0x3, 4);
    out.WriteBits(1, 1);
    // The low three bits of this value are zero, so with the single 1 before them the last four
    // bits are 1000 and the third byte becomes 0x80.
    out.WriteBits(0xFFFFFFF0, 3); // bits above the field's width are ignored
    EXPECT_EQ(out.GetSizeInBits(), 20u);
    EXPECT_EQ(out.GetSize(), 3u);
    EXPECT_EQ(Bytes(out, 3), (std::vector<uint8_t>{0x12, 0xA3, 0x80}));

    MemoryInBitBuffer in;
    // The length is given in bits and is shorter than the 20 written. After 8 + 4 + 4 = 16 bits
    // one is left, so the end is reached inside the third byte and not at its edge.
    in.Attach(out.GetData(), 17);
    EXPECT_EQ(in.ReadBits(8), 0x12u);
    EXPECT_EQ(in.ReadBits(4), 0xAu);
    EXPECT_EQ(in.ReadBits(4), 0x3u);
    EXPECT_FALSE(in.IsAtEnd());
    EXPECT_EQ(in.ReadBits(1), 1u);
    EXPECT_TRUE(in.IsAtEnd());
    EXPECT_FALSE(in.IsOverflow());
}

TEST(BitBuffer, AFullWordIsStoredOnlyWhenTheNextFieldStarts)
{
    // A non-zero pattern makes the zeroing by Attach visible; with an array of zeros the check on
    // words[1] would prove nothing.
    uint32_t words[2] = {0xDEADBEEF, 0xDEADBEEF};
    MemoryOutBitBuffer out;
    out.Attach(words, 2); // zeroes the caller's array
    EXPECT_EQ(words[1], 0u);
    out.WriteBits(0x89ABCDEF, 32);
    EXPECT_EQ(words[0], 0u); // held in the buffer until needed
    out.WriteBits(1, 1);
    // Asking through GetData also brings out the single bit of the second word, which is the top
    // bit of the fifth byte.
    EXPECT_EQ(Bytes(out, 5), (std::vector<uint8_t>{0x89, 0xAB, 0xCD, 0xEF, 0x80}));
    EXPECT_EQ(out.GetSize(), 5u);
}

TEST(BitBuffer, FieldsAcrossWordBoundariesReadBackAtAnyOffset)
{
    // A 24-bit field at bit 20: its top 12 bits end word 0, its low 12 start word 1.
    MemoryOutBitBuffer out;
    out.Allocate(64);
    // Moving forward over bits that were not written leaves them zero, which gives the leading 00
    // 00 0 in the expected bytes.
    out.SetBitPosition(20);
    out.WriteBits(0xABCDEF, 24);
    EXPECT_EQ(Bytes(out, 6), (std::vector<uint8_t>{0x00, 0x00, 0x0A, 0xBC, 0xDE, 0xF0}));
    MemoryInBitBuffer in;
    in.Attach(out.GetData(), 44);
    in.SetBitPosition(20);
    EXPECT_EQ(in.ReadBits(24), 0xABCDEFu);

    // Any sequence of widths and values comes back as written, from any start.
    std::mt19937 random(7);
    // The starts lie on and next to word edges, so fields begin at the last bit of a word, at the
    // first bit of the next and just after it.
    for (uint32_t start : {0u, 1u, 7u, 31u, 32u, 33u}) {
        SCOPED_TRACE(start);
        std::vector<std::pair<uint32_t, int>> fields;
        MemoryOutBitBuffer writer;
        // The loop starts its last field below bit 4000 and a field has at most 32 bits, so the
        // total stays at 4031 or less and fits.
        writer.Allocate(4096);
        writer.SetBitPosition(start);
        uint32_t total = start;
        while (total < 4000) {
            const int width = 1 + static_cast<int>(random() % 32);
            // Width 32 has its own mask because shifting a 32-bit 1 by 32 is undefined. For width
            // 5 the mask is 32 - 1 = 31.
            const uint32_t value = static_cast<uint32_t>(random()) & (width == 32 ? 0xFFFFFFFFu : (1u << width) - 1);
            writer.WriteBits(value, width);
            fields.emplace_back(value, width);
            total += static_cast<uint32_t>(width);
        }
        ASSERT_FALSE(writer.IsOverflow());
        ASSERT_EQ(writer.GetSizeInBits(), total);
        MemoryInBitBuffer reader;
        reader.Attach(writer.GetData(), total);
        // Brings the reader to the bit where the writer's first field began; from here the widths
        // must follow in the same order, since the message itself does not store them.
        reader.SkipBits(start);
        for (const auto& [value, width] : fields)
            ASSERT_EQ(reader.ReadBits(width), value) << "width " << width;
        EXPECT_TRUE(reader.IsAtEnd());
        EXPECT_FALSE(reader.IsOverflow());
    }
}

TEST(BitBuffer, AWriteBeyondTheArraySetsOverflowAndKeepsTheSize)
{
    MemoryOutBitBuffer out;
    out.Allocate(32);
    out.WriteBits(0xFFFFF, 20);
    // 20 + 13 = 33 bits exceed the 32 available. The field is refused as a whole: no part of it is
    // stored, and the size stays at 20 bits, or 3 bytes.
    out.WriteBits(0x1FFF, 13);
    EXPECT_TRUE(out.IsOverflow());
    EXPECT_EQ(out.GetSizeInBits(), 20u);
    EXPECT_EQ(out.GetSize(), 3u);
    // One bit would fit in the 12 that are free, but the flag blocks it. A message that lost a
    // field must not go on with later fields in the wrong place.
    out.WriteBits(1, 1); // ignored from now on
    EXPECT_EQ(out.GetBitPosition(), 20u);
    EXPECT_EQ(out.GetCapacityInBits(), 32u);
    EXPECT_EQ(out.GetFreeBits(), 12u);

    out.SetBitPosition(20); // clears the flag
    EXPECT_FALSE(out.IsOverflow());
    out.WriteBits(0xABC, 12); // exactly fills the array
    EXPECT_FALSE(out.IsOverflow());
    EXPECT_EQ(out.GetFreeBits(), 0u);
    // The refused fields left no trace: the 20 one-bits are followed directly by 0xABC.
    EXPECT_EQ(Bytes(out, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFA, 0xBC}));

    out.SetBitPosition(33); // beyond the array: refused
    EXPECT_TRUE(out.IsOverflow());
    EXPECT_EQ(out.GetBitPosition(), 32u);
    out.SetBitPosition(32); // the very end is a position
    EXPECT_FALSE(out.IsOverflow());
    out.WriteBits(1, 1);
    EXPECT_TRUE(out.IsOverflow());

    for (int width : {33, -1}) { // widths no field has
        // A fresh buffer for each width, because the flag set by the first bad width would still
        // be standing for the second. There is ample room, so the width alone causes the overflow.
        MemoryOutBitBuffer other;
        other.Allocate(64);
        other.WriteBits(0, width);
        EXPECT_TRUE(other.IsOverflow()) << width;
    }
}

TEST(BitBuffer, MovingTheWritePositionBackReplacesOnlyTheBitsWritten)
{
    MemoryOutBitBuffer out;
    out.Allocate(64);
    out.WriteBits(0xAABBCC, 24);
    out.SetBitPosition(8);
    // The size follows the current position, 8 bits or 1 byte, and not the furthest bit ever
    // written.
    EXPECT_EQ(out.GetSize(), 1u);
    EXPECT_EQ(Bytes(out, 3), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC})); // still in memory
    out.WriteBits(0x0, 4);
    // Bits 8 to 11 are the upper half of 0xBB, which becomes 0x0B. Its lower half and the byte
    // after it must survive the write.
    EXPECT_EQ(Bytes(out, 3), (std::vector<uint8_t>{0xAA, 0x0B, 0xCC}));
    EXPECT_EQ(out.GetSizeInBits(), 12u);
}

TEST(BitBuffer, StorageComesFromAllocateOrAttach)
{
    MemoryOutBitBuffer none;
    none.WriteBits(1, 1); // no storage yet
    EXPECT_TRUE(none.IsOverflow());
    EXPECT_EQ(none.GetCapacityInBits(), 0u);
    EXPECT_EQ(none.Write("x", 1), 0u);

    MemoryOutBitBuffer out;
    out.Allocate(33); // rounded up to whole words
    EXPECT_EQ(out.GetCapacityInBits(), 64u);
    // Leaves a full word waiting in the buffer, so the next Allocate must drop that word too and
    // not let it run into the new message.
    out.WriteBits(0xFFFFFFFF, 32);
    out.Allocate(64); // a new message: zeroed, position 0
    EXPECT_EQ(out.GetBitPosition(), 0u);
    EXPECT_EQ(Bytes(out, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    // Zero bits is a valid request that replaces the 64-bit storage with none, so even a single
    // bit overflows afterwards.
    out.Allocate(0);
    out.WriteBits(1, 1);
    EXPECT_TRUE(out.IsOverflow());
}

TEST(BitBuffer, ByteWritesReportWhatFitted)
{
    MemoryOutBitBuffer out;
    out.Allocate(64);
    out.WriteBits(1, 3); // bytes land at an odd bit offset
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    // Bytes are taken one at a time until one does not fit, unlike a single field, which is stored
    // whole or not at all. The return value counts those stored.
    EXPECT_EQ(out.Write(bytes, sizeof(bytes)), 7u); // 3 + 7 * 8 = 59; the eighth does not fit
    EXPECT_TRUE(out.IsOverflow());
    EXPECT_EQ(out.GetSizeInBits(), 59u);

    MemoryInBitBuffer in;
    in.Attach(out.GetData(), 59);
    EXPECT_EQ(in.ReadBits(3), 1u);
    uint8_t back[8];
    // The filler differs from zero, so a last byte of 0 shows that Read cleared it and did not
    // merely leave it alone.
    std::memset(back, 0xEE, sizeof(back));
    EXPECT_EQ(in.Read(back, sizeof(back)), 7u);
    EXPECT_EQ(std::memcmp(back, bytes, 7), 0);
    EXPECT_EQ(back[7], 0u); // what could not be read is zero
    EXPECT_TRUE(in.IsOverflow());

    MemoryOutBitBuffer text;
    text.Allocate(64);
    // The count is that of the characters, without the terminating zero.
    EXPECT_EQ(text.WriteString("abc"), 3u);
    EXPECT_EQ(Bytes(text, 3), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST(BitBuffer, ReadsPastTheEndYieldZeroAndLeaveThePosition)
{
    Message message({0xF5});
    MemoryInBitBuffer in;
    // The message has 4 bits although its byte holds 8. The size in bytes rounds up to 1, but
    // reads are bounded by the bits.
    in.Attach(message.Words(), 4);
    EXPECT_EQ(in.GetSize(), 1u);
    EXPECT_EQ(in.ReadBits(8), 0u);
    EXPECT_TRUE(in.IsOverflow());
    EXPECT_EQ(in.GetBitPosition(), 0u);
    EXPECT_EQ(in.ReadBits(4), 0xFu); // a smaller read still succeeds
    EXPECT_TRUE(in.IsAtEnd());
    EXPECT_TRUE(in.IsOverflow()); // the flag stays for the object's lifetime
    // Attaching again goes back to position 0 but does not clear the flag, so a caller cannot use
    // the flag to judge the second message alone.
    in.Attach(message.Words(), 8);
    EXPECT_TRUE(in.IsOverflow());
    EXPECT_EQ(in.ReadBits(0), 0u); // an empty field reads nothing
    EXPECT_EQ(in.GetBitPosition(), 0u);
    EXPECT_EQ(in.ReadBits(8), 0xF5u);
}

TEST(BitBuffer, PositionsOutsideTheMessageAreRefused)
{
    struct Case {
        const char* name;
        void (*move)(MemoryInBitBuffer&);
        bool overflow;
        uint32_t position;
    };
    // Moves start from bit 3 of 37. SkipBits(34) lands on 37, the end, and 35 would give 38. Skip
    // counts bytes: 4 gives 3 + 32 = 35, and 5 gives 43. In 32-bit arithmetic 3 + 0xFFFFFFFF wraps
    // to 2, which looks like a valid position, so the sum must not be formed that way.
    const Case cases[] = {
        {"SetBitPosition to the end", [](MemoryInBitBuffer& in) { in.SetBitPosition(37); }, false, 37},
        {"SetBitPosition past the end", [](MemoryInBitBuffer& in) { in.SetBitPosition(38); }, true, 3},
        {"SetBitPosition far past", [](MemoryInBitBuffer& in) { in.SetBitPosition(UINT64_MAX); }, true, 3},
        {"SkipBits within", [](MemoryInBitBuffer& in) { in.SkipBits(34); }, false, 37},
        {"SkipBits past the end", [](MemoryInBitBuffer& in) { in.SkipBits(35); }, true, 3},
        {"SkipBits wrapping 32 bits", [](MemoryInBitBuffer& in) { in.SkipBits(0xFFFFFFFF); }, true, 3},
        {"Skip within", [](MemoryInBitBuffer& in) { EXPECT_TRUE(in.Skip(4)); }, false, 35},
        {"Skip past the end", [](MemoryInBitBuffer& in) { EXPECT_FALSE(in.Skip(5)); }, true, 3},
        {"Skip back", [](MemoryInBitBuffer& in) { EXPECT_FALSE(in.Skip(-1)); }, true, 3},
        {"Skip huge", [](MemoryInBitBuffer& in) { EXPECT_FALSE(in.Skip(INT64_MAX)); }, true, 3},
    };
    // 37 bits in five bytes of their own: the last word is only one byte long.
    Message message({0x01, 0x02, 0x03, 0x04, 0xF8});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryInBitBuffer in;
        in.Attach(message.Words(), 37);
        // Starting away from 0 tells a refused move, which stays at 3, from one that falls back to
        // the start.
        in.ReadBits(3);
        c.move(in);
        EXPECT_EQ(in.IsOverflow(), c.overflow);
        EXPECT_EQ(in.GetBitPosition(), c.position);
    }

    MemoryInBitBuffer in;
    in.Attach(message.Words(), 37);
    in.SetBitPosition(32);
    EXPECT_EQ(in.ReadBits(5), 0x1Fu);
    in.SetBitPosition(8);
    // Bits 8 to 31 give 0x020304 and the five one-bits at the top of 0xF8 follow, hence the shift
    // by 5.
    EXPECT_EQ(in.ReadBits(29), (0x020304u << 5) | 0x1Fu); // across into the short last word
    EXPECT_TRUE(in.IsAtEnd());
    in.SetBitPosition(0);
    EXPECT_EQ(in.ReadBits(32), 0x01020304u);
    // Five bits are left and six are asked for: the result is zero, not the five bits that exist.
    EXPECT_EQ(in.ReadBits(6), 0u);
    EXPECT_TRUE(in.IsOverflow());

    MemoryInBitBuffer empty;
    empty.Attach(nullptr, 100); // no data: an empty message
    EXPECT_EQ(empty.GetSizeInBits(), 0u);
    EXPECT_EQ(empty.ReadBits(1), 0u);
    EXPECT_TRUE(empty.IsOverflow());
}

TEST(BitBuffer, CopyBitsMovesBlocksThenBytesThenBits)
{
    // 8203 bits from bit 3 of the source to bit 5 of the destination: neither side is
    // byte-aligned, so every byte of the copy crosses byte and word boundaries.
    std::vector<uint8_t> content(1040);
    std::mt19937 random(11);
    for (auto& b : content)
        b = static_cast<uint8_t>(random());
    Message message(content);
    // Kept as a plain pointer as well, since the log is not part of the InBitBuffer interface that
    // the SafePointer offers.
    auto* source = new LoggingIn(message.Words(), static_cast<uint32_t>(content.size() * 8));
    SafePointer<InBitBuffer> pointer(source);
    source->SkipBits(3);

    MemoryOutBitBuffer out;
    out.Allocate(8300);
    out.WriteBits(0x15, 5);
    EXPECT_EQ(out.CopyBits(pointer, 8203), 8203u);
    // 8203 = 1024 * 8 + 1 * 8 + 3: one full block, one remaining byte, then three bits as a value.
    EXPECT_EQ(source->log, (std::vector<std::string>{"Read 1024", "Read 1", "ReadValue 3"}));
    EXPECT_EQ(source->GetBitPosition(), 8206u);
    EXPECT_EQ(out.GetSizeInBits(), 8208u);
    EXPECT_FALSE(out.IsOverflow());

    const auto* copied = reinterpret_cast<const uint8_t*>(out.GetData());
    // The five bits written before the copy share their byte with its first three bits and must
    // still be there.
    EXPECT_EQ(copied[0] >> 3, 0x15);
    for (size_t i = 0; i < 8203; ++i)
        ASSERT_EQ(BitAt(copied, 5 + i), BitAt(content.data(), 3 + i)) << "bit " << i;
}

TEST(BitBuffer, CopyBitsReportsWhatWasReallyMoved)
{
    // 13 bytes are 104 bits; the cases below attach as many of them as they need.
    std::vector<uint8_t> content(13, 0xA5);
    Message message(content);

    {
        SCOPED_TRACE("short source");
        SafePointer<InBitBuffer> source(new MemoryInBitBuffer);
        // Attach belongs to the memory reader and not to the base class that the SafePointer
        // holds, hence the cast.
        static_cast<MemoryInBitBuffer*>(source.Get())->Attach(message.Words(), 100);
        MemoryOutBitBuffer out;
        out.Allocate(8300);
        // The block read of 1024 bytes delivers 12, and the 4 bits left of the 100 are not copied.
        // The shortage marks the source and not the destination.
        EXPECT_EQ(out.CopyBits(source, 8203), 96u); // 12 whole bytes, then nothing more
        EXPECT_EQ(out.GetSizeInBits(), 96u);
        EXPECT_FALSE(out.IsOverflow());
        EXPECT_TRUE(source->IsOverflow());
    }
    {
        SCOPED_TRACE("short tail");
        SafePointer<InBitBuffer> source(new MemoryInBitBuffer);
        static_cast<MemoryInBitBuffer*>(source.Get())->Attach(message.Words(), 10);
        MemoryOutBitBuffer out;
        out.Allocate(64);
        // Two bits are left after the first byte, so the read of 5 fails and its zero result must
        // not be written as if it were data.
        EXPECT_EQ(out.CopyBits(source, 13), 8u); // one byte, then 5 bits the source lacks
    }
    {
        SCOPED_TRACE("full destination");
        SafePointer<InBitBuffer> source(new MemoryInBitBuffer);
        static_cast<MemoryInBitBuffer*>(source.Get())->Attach(message.Words(), 104);
        MemoryOutBitBuffer out;
        out.Allocate(64);
        // The destination takes 8 of the 12 bytes offered. The count follows what was stored, not
        // what was read from the source.
        EXPECT_EQ(out.CopyBits(source, 100), 64u);
        EXPECT_TRUE(out.IsOverflow());
    }
    {
        SCOPED_TRACE("no source");
        MemoryOutBitBuffer out;
        out.Allocate(64);
        EXPECT_EQ(out.CopyBits(SafePointer<InBitBuffer>(), 8), 0u);
    }
}
