/*
 * Feeds hand-built byte sequences to the binary input serializer and checks the values that come
 * out and how many bytes they took. The bytes are written to a file and read back through a file
 * buffer, a binary stream and the serializer on top of it; the fixture keeps the buffer to follow
 * the position. Typed values carry no tags, so the reads have to come in the order of the bytes.
 * The last test leaves out the file and the serializer and reads a string through a stream over a
 * bit buffer.
 */
#include "Framework/BitBuffer.h"
#include "Framework/InStream.h"
#include "Framework/PcInFileStorage.h"
#include "Framework/ResourceStorage.h"
#include "Framework/StreamInSerializer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "SerializerTestSupport.h"
#include "VfsTestFolder.h"

using namespace tarn;
using serializer_test::Bytes;
using serializer_test::Part;

namespace {

class StreamInSerializerTest : public VfsFolder {
protected:
    void SetUp() override
    {
        VfsFolder::SetUp();
        ResourceManager::Reset();
        // Registered after the reset, for the tests in which a reference names its type and the
        // object has to be made from that name.
        ResourceManager::Instance().RegisterFactory(Part::kTypeName, &serializer_test::CreatePart);
    }
    void TearDown() override
    {
        serializer.reset();
        ResourceManager::Reset();
        VfsFolder::TearDown();
    }

    // A serializer over a file holding the bytes.
    StreamInSerializer& Over(const Bytes& bytes)
    {
        // A further call rewrites the same file and replaces the serializer, so a reference
        // returned earlier is dead from then on.
        Write(local / "r.tnrc", bytes.data);
        PcInFileStorage storage;
        // The storage is local and goes away on return, while the buffer it opened lives on
        // through file and the stream.
        file = storage.OpenSeekableInBuffer("r.tnrc", false);
        serializer = std::make_unique<StreamInSerializer>(
            SafePointer<InStream>(new BinaryInStream(SafePointer<InBuffer>(file))), nullptr);
        return *serializer;
    }
    // The stream reads from this same buffer, so the value moves along with the serializer's
    // reads.
    uint64_t Position() { return file->Tell(); }

    SafePointer<SeekableInBuffer> file;
    std::unique_ptr<StreamInSerializer> serializer;
};

} // namespace

TEST_F(StreamInSerializerTest, TypedReadsTakeTheirSizesLittleEndian)
{
    Bytes bytes;
    bytes.Str("abc").F(1.5f).Raw<int64_t>(-2).U64(3).Raw<int32_t>(-4).Raw<uint16_t>(5).Raw<int16_t>(-6).U8(7);
    bytes.Raw<int8_t>(-8).U32(9).U8(1).F(1).F(2).F(3).F(4).F(5).F(0.5f).F(0.25f).F(0.125f).F(0.0625f);
    bytes.F(6).F(7).F(8).F(9);
    for (int i = 0; i < 16; ++i)
        bytes.F(static_cast<float>(i));
    InSerializer& s = Over(bytes);
    std::string text;
    float f = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    int32_t i32 = 0;
    uint16_t u16 = 0;
    int16_t i16 = 0;
    uint8_t u8 = 0;
    int8_t i8 = 0;
    uint32_t size = 0;
    bool flag = false;
    Vector2 v2;
    Vec3 v3;
    Quaternion q;
    Color color;
    Matrix matrix;
    s.ReadString(text).ReadFloat(f).ReadInt64(i64).ReadUInt64(u64).ReadInt32(i32).ReadUInt16(u16).ReadInt16(i16);
    s.ReadUInt8(u8).ReadInt8(i8).ReadSize(size).ReadBool(flag).ReadVector2(v2).ReadVector(v3).ReadQuaternion(q);
    s.ReadColor(color).ReadMatrix(matrix);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(i64, -2);
    EXPECT_EQ(u64, 3u);
    EXPECT_EQ(i32, -4);
    EXPECT_EQ(u16, 5);
    EXPECT_EQ(i16, -6);
    EXPECT_EQ(u8, 7);
    EXPECT_EQ(i8, -8);
    EXPECT_EQ(size, 9u);
    EXPECT_TRUE(flag);
    EXPECT_EQ(v2.x, 1);
    EXPECT_EQ(v2.y, 2);
    EXPECT_EQ(v3.x, 3);
    EXPECT_EQ(v3.z, 5);
    EXPECT_EQ(q, Quaternion(0.5f, 0.25f, 0.125f, 0.0625f));
    EXPECT_EQ(color.r, 6);
    EXPECT_EQ(color.a, 9);
    EXPECT_EQ(matrix.m[15], 15);
    // A value read at the wrong width would shift what follows and leave the position off the end.
    EXPECT_EQ(Position(), bytes.data.size());

    // Past the end every target stays as it was, without any report.
    text = "keep";
    f = 9;
    q = Quaternion(1, 2, 3, 4);
    std::vector<uint8_t> blob{1, 2};
    ResourceId id("/kept");
    // The reads are chained without a check in between: one that finds no bytes keeps its target
    // and the chain goes on.
    s.ReadString(text).ReadFloat(f).ReadQuaternion(q).ReadBlob(blob).ReadId(id).ReadBool(flag);
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(f, 9);
    EXPECT_EQ(q, Quaternion(1, 2, 3, 4));
    EXPECT_EQ(blob, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(id.GetText(), "/kept");
    EXPECT_TRUE(flag);
}

TEST_F(StreamInSerializerTest, EmptyValuesTakeTheirFixedBytes)
{
    Bytes bytes;
    // In order: an empty string, an empty blob, a container with just its end byte, then items
    // that are each led by a byte 1, with a byte 0 after the two floats.
    bytes.U32(0).U64(0).U8(0).U8(1).Str("x").U8(1).F(1.5f).U8(1).F(2.5f).U8(0).U8(1).Str("s");
    InSerializer& s = Over(bytes);
    std::string text = "before";
    s.ReadString(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(Position(), 4u);
    std::vector<uint8_t> blob{9};
    s.ReadBlob(blob);
    EXPECT_TRUE(blob.empty());
    // An empty string is its four-byte length and an empty blob its eight-byte one, 4 + 8 = 12.
    // The empty container then adds a single byte.
    EXPECT_EQ(Position(), 12u);
    s.BeginContainer();
    EXPECT_FALSE(s.HasMoreItems());
    s.EndContainer();
    EXPECT_EQ(Position(), 13u);
    // A container of one string item, then one of two floats.
    s.BeginContainer();
    ASSERT_TRUE(s.HasMoreItems());
    s.ReadString(text);
    EXPECT_EQ(text, "x");
    float values[2] = {};
    int count = 0;
    // HasMoreItems consumes its byte, so it has to stand first in the condition: the third call
    // takes the 0 that ends the floats before count stops the loop. The other way round, that 0
    // would be left for IsNextString.
    while (s.HasMoreItems() && count < 2)
        s.ReadFloat(values[count++]);
    EXPECT_EQ(values[1], 2.5f);
    EXPECT_TRUE(s.IsNextString());
    s.ReadString(text);
    EXPECT_EQ(text, "s");
}

TEST_F(StreamInSerializerTest, IdsAreFoldedAndBlobsReadTheirBytes)
{
    Bytes bytes;
    bytes.Str("/Cars/Car1").U64(3).U8(7).U8(8).U8(9);
    InSerializer& s = Over(bytes);
    ResourceId id;
    std::vector<uint8_t> blob;
    s.ReadId(id).ReadBlob(blob);
    // The bytes hold capitals, so the lower case comes from the reading side.
    EXPECT_EQ(id.GetText(), "/cars/car1");
    EXPECT_EQ(blob, (std::vector<uint8_t>{7, 8, 9}));
}

TEST_F(StreamInSerializerTest, NullAndEmptyReferencesConsumeJustTheirThreeStrings)
{
    Bytes bytes;
    bytes.Str("_Null_").Str("/x").Str("").Str(Part::kTypeName).Str("").Str("u").U32(77);
    InSerializer& s = Over(bytes);
    // The pointer starts at a real object, not at null, so a reader that stored null for a missing
    // reference would be caught.
    Part sentinel;
    ResourceObject* object = &sentinel;
    s.ReadReference(object);
    EXPECT_EQ(object, &sentinel);
    // A reference is a type name, an id and a third string, each behind a four-byte length: (4 +
    // 6) + (4 + 2) + 4 = 20.
    EXPECT_EQ(Position(), 4u + 6 + 4 + 2 + 4);
    s.ReadReference(object);
    EXPECT_EQ(object, &sentinel);
    int32_t after = 0;
    s.ReadInt32(after);
    // The number directly follows the second reference, so it comes out right only if no fields
    // were read for the Part that the reference names.
    EXPECT_EQ(after, 77);
}

TEST_F(StreamInSerializerTest, AReferenceMakesTheObjectAndReadsItsFieldsInline)
{
    Bytes bytes;
    bytes.Str(Part::kTypeName).Str("/engine").Str("");
    // The fields follow in the order name, size, position and next, the last being a null
    // reference with its own three strings.
    bytes.Str("v8").U32(8).F(1).F(2).F(3).Str("_Null_").Str("").Str("");
    bytes.U32(99);
    InSerializer& s = Over(bytes);
    ResourceObject* object = nullptr;
    s.ReadReference(object);
    ASSERT_NE(object, nullptr);
    // Takes charge of the new object, which the read handed back as a raw pointer.
    ResourcePointer<ResourceObject> owner(object);
    auto* part = static_cast<Part*>(object);
    EXPECT_EQ(part->GetId().GetText(), "/engine");
    EXPECT_EQ(part->name, "v8");
    EXPECT_EQ(part->size, 8);
    EXPECT_EQ(part->position.y, 2);
    EXPECT_EQ(part->next, nullptr);
    int32_t after = 0;
    s.ReadInt32(after);
    EXPECT_EQ(after, 99);
}

TEST_F(StreamInSerializerTest, ALengthBeyondTheFileAllocatesNothing)
{
    // One huge length and one that is a single byte too long: six bytes follow the length, and 7
    // are claimed.
    for (uint32_t claimed : {0xFFFFFFFFu, 7u}) {
        Bytes bytes;
        bytes.U32(claimed).U8('a').U8('b').U32(5);
        InSerializer& s = Over(bytes);
        std::string text = "old";
        int32_t later = -1;
        s.ReadString(text).ReadInt32(later);
        EXPECT_EQ(text, "");
        EXPECT_EQ(later, -1);
        // The bad length empties the string and uses up the rest of the file, so the number after
        // it is not read from the wrong place and later stays -1.
        EXPECT_EQ(Position(), bytes.data.size());
    }
    Bytes blobBytes;
    blobBytes.U64(0xFFFFFFFFFFFFull).U8(1);
    InSerializer& s = Over(blobBytes);
    std::vector<uint8_t> blob{4};
    s.ReadBlob(blob);
    EXPECT_TRUE(blob.empty());
}

TEST_F(StreamInSerializerTest, FromAStreamOfUnknownLengthAStringGrowsOnlyAsBytesArrive)
{
    // Length 1000, then three bytes: the string is not kept.
    const uint32_t words[2] = {1000u, 0x00636261u};
    auto* message = new MemoryInBitBuffer;
    // Just 7 of the 8 bytes are attached: four for the length and then 61 62 63, which is "abc" in
    // little-endian order.
    message->Attach(words, 7 * 8);
    BinaryInStream stream{SafePointer<InBuffer>(message)};
    std::string text = "old";
    stream.ReadString(text);
    // As with a file, the old text is gone and the partial text is not handed out.
    EXPECT_EQ(text, "");
    EXPECT_TRUE(stream.IsAtEnd());
}
