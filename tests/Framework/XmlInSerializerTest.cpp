/*
 * Each test writes an XML document, and sometimes a companion binary, into the local folder, opens
 * it and checks what the reads give back. Opening parses the document into a queue of records, and
 * each read takes its values from the front, so reads must follow document order and one that took
 * too much or too little would shift every value after it. Many targets start with a marker value,
 * which shows whether a failed or short read left them alone or cleared them.
 */
#include "Framework/PcInFileStorage.h"
#include "Framework/XmlInSerializer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "SerializerTestSupport.h"
#include "VfsTestFolder.h"

using namespace tarn;
using serializer_test::Part;

namespace {

// Adds a clean resource manager and one serializer per test to the folder fixture.
class XmlInSerializerTest : public VfsFolder {
protected:
    // The base runs first because it makes the folder and resets the file layer that Over depends
    // on. The manager is then reset, so that Part is registered afresh for each test.
    void SetUp() override
    {
        VfsFolder::SetUp();
        ResourceManager::Reset();
        ResourceManager::Instance().RegisterFactory(Part::kTypeName, &serializer_test::CreatePart);
    }
    // Teardown runs in the reverse order: the serializer goes while the file layer and the folder
    // it reads from still exist, and the base removes them last.
    void TearDown() override
    {
        serializer.reset();
        ResourceManager::Reset();
        VfsFolder::TearDown();
    }

    // A serializer over the document (and the companion bytes, when given).
    XmlInSerializer& Over(const std::string& document, const std::string* companion = nullptr,
                          const std::string& baseId = "")
    {
        // Written to the local folder, which is the current directory, so the bare name "r.xml"
        // finds it below.
        Write(local / "r.xml", document);
        PcInFileStorage storage;
        SafePointer<SeekableInBuffer> bin;
        if (companion) {
            Write(local / "r.bin", *companion);
            // Without a companion, bin stays null and the serializer is opened with no binary
            // source.
            bin = storage.OpenSeekableInBuffer("r.bin", false);
        }
        serializer = std::make_unique<XmlInSerializer>(nullptr);
        opened = serializer->Open(bin, storage.OpenInBuffer("r.xml", false), baseId);
        // The reference is good only until the next call to Over or the teardown, since both
        // destroy the serializer it points to.
        return *serializer;
    }

    std::unique_ptr<XmlInSerializer> serializer;
    // Result of the last Open. It is kept apart because Over returns the serializer even when
    // parsing failed.
    bool opened = false;
};

// Compares floats by bit pattern, which is needed for a NaN because it never equals itself.
uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

} // namespace

// Opening already consumes the wrapper's start, so only "/doc" is left. HasMoreItems answers false
// at an end record and also removes it; on the empty queue it stays false.
TEST_F(XmlInSerializerTest, AWrapperAloneLeavesItsEndRecord)
{
    XmlInSerializer& s = Over("<?xml version=\"1.0\"?>\n<doc a=\"1\">\n</doc>\n");
    EXPECT_TRUE(opened);
    ASSERT_EQ(s.GetQueue().size(), 1u);
    EXPECT_EQ(s.GetQueue().front().name, "/doc");
    EXPECT_TRUE(s.GetQueue().front().isEnd);
    EXPECT_FALSE(s.HasMoreItems());
    EXPECT_TRUE(s.GetQueue().empty());
    EXPECT_FALSE(s.HasMoreItems());
    EXPECT_FALSE(s.IsNextString());
}

// Covers narrowing, entity decoding and unreadable text. Spaces inside an element are kept for
// strings, while the spaces between elements produce no records.
TEST_F(XmlInSerializerTest, ScalarsReadTheirElementTextsInOrder)
{
    XmlInSerializer& s = Over("<doc>\n"
                              "  <name type=\"string\">  spaced &amp; kept </name>\n"
                              "  <u8 type=\"uint8\">300</u8> <i8 type=\"int8\">-1</i8>\n"
                              "  <bad type=\"int32\">abc</bad> <flag type=\"bool\">true</flag>\n"
                              "  <size type=\"size_t\">42</size> <big type=\"int64\">-9000000000</big>\n"
                              "  <f type=\"float32\">2.5</f> <u16 type=\"uint16\">65535</u16>\n"
                              "</doc>");
    EXPECT_TRUE(opened);
    EXPECT_TRUE(s.IsNextString());
    std::string name;
    uint8_t u8 = 0;
    int8_t i8 = 0;
    int32_t bad = 17;
    bool flag = false;
    uint32_t size = 0;
    int64_t big = 0;
    float f = 0;
    uint16_t u16 = 0;
    s.ReadString(name).ReadUInt8(u8).ReadInt8(i8).ReadInt32(bad).ReadBool(flag).ReadSize(size).ReadInt64(big);
    s.ReadFloat(f).ReadUInt16(u16);
    EXPECT_EQ(name, "  spaced & kept ");
    // 300 does not fit in eight bits and wraps: 300 - 256 = 44.
    EXPECT_EQ(u8, 44);
    EXPECT_EQ(i8, -1);
    // "abc" is not a number, so the target keeps its earlier 17, yet the element is consumed and
    // the flag after it reads correctly.
    EXPECT_EQ(bad, 17);
    EXPECT_TRUE(flag);
    EXPECT_EQ(size, 42u);
    EXPECT_EQ(big, -9000000000LL);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(u16, 65535);
    // Past the end of the queue (the wrapper's end record is taken as one more value).
    s.ReadInt32(bad);
    EXPECT_EQ(bad, 17);
    // The queue is now empty, and each of these reads must leave its target untouched, the blob
    // included.
    name = "kept";
    ResourceId id("/kept");
    std::vector<uint8_t> blob{1};
    s.ReadString(name).ReadId(id).ReadBlob(blob);
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(id.GetText(), "/kept");
    EXPECT_EQ(blob, std::vector<uint8_t>{1});
}

// Shape and count both matter here: square brackets on a quaternion mean Euler angles and round
// ones its four components, and texts with too few or too many numbers are tried for each type.
TEST_F(XmlInSerializerTest, VectorsQuaternionsAndMatricesHaveTheirTextForms)
{
    XmlInSerializer& s = Over("<doc>"
                              "<v type=\"Vector\">(1 2)</v><v2 type=\"Vector2\"> ( 3  4 5 ) </v2>"
                              "<c type=\"Color\">(1 2)</c>"
                              "<e type=\"Quaternion\">[0 0 0]</e><q type=\"Quaternion\">(0.5 0.5 0.5 0.5)</q>"
                              "<short type=\"Quaternion\">(1 2)</short>"
                              "<m type=\"Matrix\">[1 2 3] (1 0 0 0)</m>"
                              "<m2 type=\"Matrix\">{ 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 17 }</m2>"
                              "<m3 type=\"Matrix\">{ 5 6</m3>"
                              "</doc>");
    Vec3 v;
    Vector2 v2;
    Color color{9, 9, 9, 9};
    Quaternion euler(0, 0, 0, 0);
    Quaternion q;
    Quaternion shortQ(7, 7, 7, 7);
    s.ReadVector(v).ReadVector2(v2).ReadColor(color).ReadQuaternion(euler).ReadQuaternion(q).ReadQuaternion(shortQ);
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(v.y, 2);
    // A missing vector component is overwritten with this NaN pattern, whereas the missing blue of
    // the color below keeps its 9.
    EXPECT_EQ(Bits(v.z), 0x7FBFFFFFu);
    EXPECT_EQ(v2.x, 3);
    EXPECT_EQ(v2.y, 4);
    EXPECT_EQ(color.r, 1);
    EXPECT_EQ(color.g, 2);
    EXPECT_EQ(color.b, 9);
    EXPECT_EQ(euler, Quaternion(1, 0, 0, 0));
    EXPECT_EQ(q, Quaternion(0.5f, 0.5f, 0.5f, 0.5f));
    // Two of four components are not enough, so the quaternion is left whole rather than partly
    // filled.
    EXPECT_EQ(shortQ, Quaternion(7, 7, 7, 7));

    Matrix m;
    m.m[15] = 99;
    s.ReadMatrix(m);
    // The bracketed position lands in elements 3, 7 and 11, the last of each of the first three
    // rows, and the rotation is the identity. Element 15 was set to 99 beforehand to prove that
    // the bottom row is written too.
    const float expected[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.m[i], expected[i]) << i;
    // The text holds 17 numbers for 16 elements. The float placed after the matrix would change
    // from -1 if the extra one were stored.
    struct Padded {
        Matrix matrix;
        float after = -1;
    } padded;
    s.ReadMatrix(padded.matrix);
    EXPECT_EQ(padded.matrix.m[0], 1);
    EXPECT_EQ(padded.matrix.m[15], 1);
    EXPECT_EQ(padded.after, -1);
    Matrix open;
    open.m[2] = 8;
    s.ReadMatrix(open);
    EXPECT_EQ(open.m[0], 5);
    EXPECT_EQ(open.m[1], 6);
    // With no closing brace, the two numbers present are stored and the remaining elements keep
    // their values.
    EXPECT_EQ(open.m[2], 8);
}

// A turn of 1.5707963 radians about z has the half angle 45 degrees, so w and z are both the
// square root of 0.5, about 0.7071.
TEST_F(XmlInSerializerTest, EulerAnglesBuildTheRotation)
{
    XmlInSerializer& s = Over("<doc><e type=\"Quaternion\">[0 0 1.5707963]</e></doc>");
    Quaternion q;
    s.ReadQuaternion(q);
    EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(q.z, std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(q.x, 0, 1e-6);
}

// The same loop reads items from plain words, from braced groups and from child elements. The
// HasMoreItems call that returns false has already taken the container's end record, which is why
// the later containers can follow on without EndContainer.
TEST_F(XmlInSerializerTest, ContainersTakeTheirItemsFromTextOrChildren)
{
    XmlInSerializer& s = Over("<doc>\n"
                              " <a>1.5 2.5</a>\n"
                              " <b>{1 2 3} {4 5 6}</b>\n"
                              " <c>\n  <i type=\"int32\">7</i>\n  <i type=\"int32\">8</i>\n </c>\n"
                              " <d></d>\n"
                              "</doc>");
    std::vector<float> floats;
    s.BeginContainer();
    while (s.HasMoreItems()) {
        float value = 0;
        s.ReadFloat(value);
        floats.push_back(value);
    }
    s.EndContainer();
    EXPECT_EQ(floats, (std::vector<float>{1.5f, 2.5f}));

    std::vector<Vec3> vectors;
    s.BeginContainer();
    while (s.HasMoreItems()) {
        Vec3 value;
        s.ReadVector(value);
        vectors.push_back(value);
    }
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_EQ(vectors[1].z, 6);

    std::vector<int32_t> ints;
    s.BeginContainer();
    while (s.HasMoreItems()) {
        int32_t value = 0;
        s.ReadInt32(value);
        ints.push_back(value);
    }
    EXPECT_EQ(ints, (std::vector<int32_t>{7, 8}));

    s.BeginContainer();
    EXPECT_FALSE(s.HasMoreItems());
    // The wrapper's end, then nothing: an empty queue reads nothing.
    EXPECT_FALSE(s.HasMoreItems());
    s.BeginContainer();
    EXPECT_FALSE(s.HasMoreItems());
}

// Spaces and tabs both separate items, and the blanks at either end add none.
TEST_F(XmlInSerializerTest, ThreeWordsMakeThreeItems)
{
    XmlInSerializer& s = Over("<doc><a> 1 2\t3 </a></doc>");
    s.BeginContainer();
    int count = 0;
    // The bound of 10 stops the loop if HasMoreItems never turns false.
    while (s.HasMoreItems() && count < 10) {
        int32_t value = 0;
        s.ReadInt32(value);
        EXPECT_EQ(value, ++count);
    }
    EXPECT_EQ(count, 3);
}

// A relative id is joined to the base id, and one starting with a slash stands alone; both come
// out in lower case. In element names a double underscore stands for "::", so
// network__Win32SocketManager finds the factory registered above.
TEST_F(XmlInSerializerTest, ReferencesAndIdsResolveAgainstTheBaseId)
{
    ResourceManager::Instance().RegisterFactory("network::Win32SocketManager", &serializer_test::CreatePart);
    XmlInSerializer& s = Over("<doc>"
                              "<id type=\"string\">engine</id><id type=\"string\">/Abs/Path</id>"
                              "<test__Part ID=\"engine\" ID=\"ignored\"><name type=\"string\">v8</name>"
                              "<size type=\"int32\">8</size><position type=\"Vector\">(1 2 3)</position>"
                              "<_Null_/></test__Part>"
                              "<network__Win32SocketManager ID=\"/net\"><name type=\"string\">n</name>"
                              "<size type=\"int32\">1</size><position type=\"Vector\">(0 0 0)</position>"
                              "<_Null_/></network__Win32SocketManager>"
                              "<_Null_ ID=\"x\"></_Null_>"
                              "<after type=\"int32\">5</after>"
                              "</doc>",
                              nullptr, "/cars");
    ResourceId relative;
    ResourceId absolute;
    s.ReadId(relative).ReadId(absolute);
    EXPECT_EQ(relative.GetText(), "/cars/engine");
    EXPECT_EQ(absolute.GetText(), "/abs/path");

    ResourceObject* object = nullptr;
    s.ReadReference(object);
    ASSERT_NE(object, nullptr);
    // ReadReference hands back a raw pointer, so the test puts it in a ResourcePointer to hold the
    // object while it is checked.
    ResourcePointer<ResourceObject> owner(object);
    auto* part = static_cast<Part*>(object);
    // The element carries two ID attributes and the first one wins.
    EXPECT_EQ(part->GetId().GetText(), "/cars/engine");
    EXPECT_EQ(part->name, "v8");
    EXPECT_EQ(part->position.z, 3);
    EXPECT_EQ(part->next, nullptr);

    ResourceObject* socket = nullptr;
    s.ReadReference(socket);
    ASSERT_NE(socket, nullptr);
    ResourcePointer<ResourceObject> socketOwner(socket);
    EXPECT_EQ(socket->GetId().GetText(), "/net");

    Part sentinel;
    // Starts as a non-null pointer, so the null below proves that the _Null_ element wrote to it.
    // Reading 5 afterwards shows that the whole element was consumed.
    ResourceObject* cleared = &sentinel;
    s.ReadReference(cleared);
    EXPECT_EQ(cleared, nullptr);
    int32_t after = 0;
    s.ReadInt32(after);
    EXPECT_EQ(after, 5);
}

// A binary element holds an offset into the companion, not the data. ReadBinary gets its length
// from the caller, so 4 bytes from offset 3 give "3456". ReadBlob first reads a uint64 length and
// then the offset: 4 bytes from 6 give "6789".
TEST_F(XmlInSerializerTest, BinaryBlocksComeFromTheCompanion)
{
    const std::string companion = "0123456789";
    XmlInSerializer& s = Over("<doc><b type=\"binary\">3</b><z type=\"binary\">5</z>"
                              "<n type=\"uint64\">4</n><o type=\"binary\">6</o>"
                              "<n type=\"uint64\">5</n><o type=\"binary\">6</o>"
                              "<n type=\"uint64\">0</n>"
                              "<after type=\"int32\">1</after></doc>",
                              &companion);
    char bytes[4] = {'x', 'x', 'x', 'x'};
    s.ReadBinary(bytes, 4);
    EXPECT_EQ(std::string(bytes, 4), "3456");
    // A zero length still consumes its element; otherwise the blob read next would start at the 5.
    s.ReadBinary(bytes, 0);
    std::vector<uint8_t> blob;
    s.ReadBlob(blob);
    EXPECT_EQ(std::string(blob.begin(), blob.end()), "6789");
    // Five bytes at offset 6 are more than the companion holds.
    s.ReadBlob(blob);
    EXPECT_TRUE(blob.empty());
    blob = {1};
    // A blob of length zero has no binary element after it, so the read must stop at the length or
    // it would swallow the "after" value.
    s.ReadBlob(blob);
    EXPECT_TRUE(blob.empty());
    int32_t after = 0;
    s.ReadInt32(after);
    EXPECT_EQ(after, 1);
}

// The two reads differ when there is no companion: ReadBinary leaves the caller's buffer as it
// was, while ReadBlob empties the vector.
TEST_F(XmlInSerializerTest, WithoutACompanionBinaryReadsNothing)
{
    XmlInSerializer& s = Over("<doc><b type=\"binary\">0</b><n type=\"uint64\">4</n><o type=\"binary\">0</o></doc>");
    char bytes[2] = {'x', 'y'};
    s.ReadBinary(bytes, 2);
    EXPECT_EQ(std::string(bytes, 2), "xy");
    std::vector<uint8_t> blob{1};
    s.ReadBlob(blob);
    EXPECT_TRUE(blob.empty());
}

TEST_F(XmlInSerializerTest, AMalformedDocumentKeepsTheRecordsBeforeTheError)
{
    XmlInSerializer& s = Over("<doc><a type=\"int32\">3</a><b x='1'/></doc>");
    EXPECT_FALSE(opened);
    // Attribute values must be in double quotes. The single quote is character 32 of the line, and
    // the reported column is one past it.
    EXPECT_EQ(s.GetErrorText(), "expecting '\"' line 1, col 33");
    int32_t value = 0;
    s.ReadInt32(value);
    EXPECT_EQ(value, 3);
}

// The storage takes its root from the serializer, then puts it before the names it looks up, so
// "x.txt" is found as "data/x.txt".
TEST_F(XmlInSerializerTest, AStorageReadsItsRootFromADocument)
{
    XmlInSerializer& s = Over("<doc><root type=\"string\">data/</root></doc>");
    PcInFileStorage storage;
    storage.Read(s);
    EXPECT_EQ(storage.GetRoot(), "data/");
    Write(local / "data" / "x.txt", "x");
    EXPECT_TRUE(storage.FileExists("x.txt"));
}
