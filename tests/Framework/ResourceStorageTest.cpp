/*
 * Runs the file storage behind the resource manager on files in a test folder. An id is turned
 * into a file name, Open picks a binary or an XML serializer for that file, and reading through it
 * builds Part objects. The tests typically write a file, open it by id, read and close, then
 * compare the objects. The dependency tree records which reference is read inside which.
 */
#include "Framework/PcInFileStorage.h"
#include "Framework/ResourceStorage.h"
#include "Framework/StreamInSerializer.h"
#include "Framework/XmlInSerializer.h"

#include <gtest/gtest.h>

#include "SerializerTestSupport.h"
#include "VfsTestFolder.h"

using namespace tarn;
using serializer_test::Bytes;
using serializer_test::Part;

namespace {

// The boot storage's root is empty: resource files live in the test's current folder.
class ResourceStorageTest : public VfsFolder {
protected:
    void SetUp() override
    {
        VfsFolder::SetUp();
        ResourceManager::Reset();
        ResourceObject::ResetIdCounter();
        manager().RegisterFactory(Part::kTypeName, &serializer_test::CreatePart);
    }
    void TearDown() override
    {
        // Comes before the base class's teardown, because the reset also deletes serializers that
        // a test left open.
        ResourceManager::Reset();
        ResourceObject::ResetIdCounter();
        VfsFolder::TearDown();
    }
    static ResourceManager& manager() { return ResourceManager::Instance(); }
    static FileResourceStorage& storage() { return *static_cast<FileResourceStorage*>(manager().GetStorage()); }

    // Reads the resource of the id from its file as a Part (owned by the result).
    ResourcePointer<ResourceObject> Load(const ResourceId& id, bool& binary)
    {
        InSerializer* serializer = storage().Open(id, binary);
        ResourceObject* object = nullptr;
        serializer->ReadReference(object);
        storage().Close(serializer);
        return ResourcePointer<ResourceObject>(object);
    }
};

// A ".tnrc" reference to a Part and its fields, with a null reference at its end.
void AppendPart(Bytes& bytes, const std::string& id, const std::string& name, uint32_t size, float x)
{
    // Writes type name, id text, an empty string, then the fields name, size and position; x = 4
    // gives the position 4, 5, 6. The bytes stop there, and the caller appends what next refers
    // to: another part or a _Null_ reference.
    bytes.Str(Part::kTypeName).Str(id).Str("").Str(name).U32(size).F(x).F(x + 1).F(x + 2);
}

} // namespace

TEST_F(ResourceStorageTest, TheManagerMountsTheBootStorageAndKeepsItAcrossResets)
{
    // The second round runs after a Reset, so the storage must have been mounted again under both
    // ids.
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(manager().GetStorage(), nullptr);
        EXPECT_EQ(manager().GetStorage()->GetManager(), &manager());
        SafePointer<InFileStorage> main;
        SafePointer<InFileStorage> boot;
        manager().Get(main, ResourceId("/main_storage"));
        manager().Get(boot, ResourceId("/boot_storage"));
        ASSERT_TRUE(main);
        EXPECT_EQ(main.Get(), boot.Get());
        EXPECT_NE(dynamic_cast<PcInFileStorage*>(main.Get()), nullptr);
        ResourceManager::Reset();
    }
}

TEST_F(ResourceStorageTest, FileNamesFallBackToTheNearestAncestorsFile)
{
    EXPECT_EQ(storage().GetFileName(ResourceId("/cars/car1/engine")), "cars/car1/engine");
    EXPECT_FALSE(storage().Exists(ResourceId("/cars/car1/engine")));
    EXPECT_EQ(storage().GetFileName(ResourceId()), "");
    Write(local / "cars" / "car1.xml", "<doc/>");
    EXPECT_EQ(storage().GetFileName(ResourceId("/cars/car1/engine")), "cars/car1");
    EXPECT_TRUE(storage().Exists(ResourceId("/cars/car1/engine")));
    EXPECT_FALSE(storage().IsBinary(ResourceId("/cars/car1/engine")));
    Write(local / "cars.tnrc", "");
    // car2 has no file, and the new cars.tnrc is the nearest one above it. Its being empty does
    // not matter, as only the name is asked for.
    EXPECT_EQ(storage().GetFileName(ResourceId("/cars/car2")), "cars");
}

TEST_F(ResourceStorageTest, BinaryFilesWinOverXmlAndXmlGetsItsBasePath)
{
    Write(local / "cars.xml", "<doc/>");
    Write(local / "cars.tnrc", "");
    Write(local / "cars" / "car1.xml", "<doc/>");
    // A .bin file is not the binary form: beside car1.xml it must not stop the XML from being
    // chosen.
    Write(local / "cars" / "car1.bin", "123");
    EXPECT_TRUE(storage().IsBinary(ResourceId("/cars")));
    bool binary = false;
    InSerializer* stream = storage().Open(ResourceId("/cars"), binary);
    EXPECT_TRUE(binary);
    EXPECT_NE(dynamic_cast<StreamInSerializer*>(stream), nullptr);
    InSerializer* xml = storage().Open(ResourceId("/cars/car1"), binary);
    EXPECT_FALSE(binary);
    auto* asXml = dynamic_cast<XmlInSerializer*>(xml);
    ASSERT_NE(asXml, nullptr);
    EXPECT_EQ(asXml->GetBaseId(), "/cars");
    EXPECT_EQ(asXml->GetName(), "cars/car1");
    storage().Close(stream);
    // The XML serializer stays open: a reset deletes it.
}

TEST_F(ResourceStorageTest, ObjectsReadInXmlAndBinaryFormAreTheSame)
{
    // The base id of /car is the root, so the relative ID engine becomes /engine, the same id that
    // the binary form spells out.
    Write(local / "car.xml", "<car>\n"
                             " <name type=\"string\">car</name><size type=\"int32\">4</size>\n"
                             " <position type=\"Vector\">(1 2 3)</position>\n"
                             " <test__Part ID=\"engine\">\n"
                             "  <name type=\"string\">v8</name><size type=\"int32\">8</size>\n"
                             "  <position type=\"Vector\">(4 5 6)</position><_Null_/>\n"
                             " </test__Part>\n"
                             "</car>\n");
    // The same fields, value by value.
    Bytes bytes;
    // The outer object has no reference header, since Read is called on an existing Part; its
    // bytes begin with the first field.
    bytes.Str("car").U32(4).F(1).F(2).F(3);
    AppendPart(bytes, "/engine", "v8", 8, 4);
    bytes.Str("_Null_").Str("").Str("");
    Write(local / "truck.tnrc", bytes.data);

    Part fromXml;
    Part fromBinary;
    // Starts as the opposite of the first expected answer, so the check shows that Open wrote it.
    bool binary = true;
    InSerializer* xml = storage().Open(ResourceId("/car"), binary);
    EXPECT_FALSE(binary);
    fromXml.Read(*xml);
    storage().Close(xml);
    InSerializer* stream = storage().Open(ResourceId("/truck"), binary);
    EXPECT_TRUE(binary);
    fromBinary.Read(*stream);
    storage().Close(stream);
    for (const Part* part : {&fromXml, &fromBinary}) {
        EXPECT_EQ(part->name, "car");
        EXPECT_EQ(part->size, 4);
        EXPECT_EQ(part->position.z, 3);
        ASSERT_NE(part->next, nullptr);
        EXPECT_EQ(part->next->GetId().GetText(), "/engine");
        EXPECT_EQ(part->next->name, "v8");
        EXPECT_EQ(part->next->position.x, 4);
        EXPECT_EQ(part->next->next, nullptr);
    }
}

TEST_F(ResourceStorageTest, ReadingARegisteredIdReadsTheOneObjectAgain)
{
    Bytes bytes;
    // Two records share one id but are named s0 and s1, which tells which was read last.
    for (int i = 0; i < 2; ++i)
        AppendPart(bytes, "/shared", "s" + std::to_string(i), 1, 0), bytes.Str("_Null_").Str("").Str("");
    for (int round = 0; round < 2; ++round) {
        Write(local / "twice.tnrc", bytes.data);
        bool binary = false;
        InSerializer* s = storage().Open(ResourceId("/twice"), binary);
        ResourceObject* first = nullptr;
        ResourceObject* second = nullptr;
        ResourcePointer<ResourceObject> registered;
        // Only the second round has an object registered under the id. There both references fill
        // that object, ending with two reads and the name s1; in the first round each reference
        // makes an object of its own.
        if (round == 1) {
            registered = manager().Create<ResourceObject>(Part::kTypeName, ResourceId("/shared"));
            ASSERT_TRUE(manager().IsLoaded(ResourceId("/shared")));
        }
        s->ReadReference(first);
        s->ReadReference(second);
        storage().Close(s);
        if (round == 0) {
            ResourcePointer<ResourceObject> a(first), b(second);
            EXPECT_NE(first, second);
        } else {
            EXPECT_EQ(first, registered.Get());
            EXPECT_EQ(second, registered.Get());
            EXPECT_EQ(static_cast<Part*>(first)->reads, 2);
            EXPECT_EQ(static_cast<Part*>(first)->name, "s1");
        }
    }
}

TEST_F(ResourceStorageTest, AnInvalidIdTextStillMakesAnObjectRecordedUnderTheEmptyName)
{
    Bytes bytes;
    // Just the fields and a null next: ReadObject below is given the type name and id that would
    // otherwise precede them.
    bytes.Str("").U32(0).F(0).F(0).F(0).Str("_Null_").Str("").Str("");
    Write(local / "bad.tnrc", bytes.data);
    bool binary = false;
    auto* s = static_cast<StreamInSerializer*>(storage().Open(ResourceId("/bad"), binary));
    ResourceObject* object = nullptr;
    ResourceUtility& utility = manager().GetUtility();
    // Upper case makes the id text invalid, so the object keeps its number from construction,
    // while the tree records a node with an empty name.
    utility.ReadObject(*s, object, Part::kTypeName, "Upper");
    ResourcePointer<ResourceObject> owner(object);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetId().GetText().rfind("/id_", 0), 0u);
    const auto& children = utility.GetTree().GetRoot()->children;
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->name, "");
    // An empty id text does nothing at all.
    ResourceObject* untouched = object;
    utility.ReadObject(*s, untouched, Part::kTypeName, "");
    EXPECT_EQ(untouched, object);
    storage().Close(s);
}

TEST(DependencyTree, RecordsEveryPushUnderTheTopOfTheStack)
{
    DependencyTree tree;
    tree.Push("a");
    tree.Push("b");
    tree.Pop();
    // The tree has one node per name, so this second push finds the node of the first and adds it
    // to a's children again.
    tree.Push("b");
    DependencyTree::Node* a = tree.GetNode("a");
    ASSERT_EQ(a->children.size(), 2u);
    EXPECT_EQ(a->children[0], tree.GetNode("b"));
    EXPECT_EQ(a->children[1], tree.GetNode("b"));
    EXPECT_EQ(tree.GetRoot()->children, std::vector<DependencyTree::Node*>{a});
    // The depth is 2, so the last three pops find an empty stack and must leave the depth at 0.
    for (int i = 0; i < 5; ++i)
        tree.Pop();
    EXPECT_EQ(tree.GetDepth(), 0u);
    tree.Reset();
    EXPECT_TRUE(tree.GetRoot()->children.empty());
    EXPECT_EQ(tree.GetDepth(), 0u);
}

TEST_F(ResourceStorageTest, ReferencesNestOnlySixtyFourDeep)
{
    constexpr int kLevels = 65;
    Bytes bytes;
    std::string xml = "<doc>";
    for (int i = 1; i <= kLevels; ++i) {
        // A part's bytes end where its next reference begins, so records written one after the
        // other nest, and a single _Null_ closes the innermost.
        AppendPart(bytes, "/p" + std::to_string(i), "p", static_cast<uint32_t>(i), 0);
        xml += "<test__Part ID=\"/p" + std::to_string(i) + "\"><name type=\"string\">p</name>"
               "<size type=\"int32\">" + std::to_string(i) + "</size><position type=\"Vector\">(0 0 0)</position>";
    }
    bytes.Str("_Null_").Str("").Str("");
    xml += "<_Null_/>";
    for (int i = 1; i <= kLevels; ++i)
        xml += "</test__Part>";
    xml += "</doc>";
    Write(local / "deep.tnrc", bytes.data);
    Write(local / "deeper.xml", xml);
    for (const char* id : {"/deep", "/deeper"}) {
        SCOPED_TRACE(id);
        bool binary = false;
        ResourcePointer<ResourceObject> top = Load(ResourceId(id), binary);
        int depth = 0;
        const Part* last = nullptr;
        for (auto* part = static_cast<const Part*>(top.Get()); part; part = part->next) {
            ++depth;
            last = part;
        }
        EXPECT_EQ(depth, 64);
        ASSERT_NE(last, nullptr);
        // Sizes count from 1 at the top, so 64 here means that the chain was cut at its end: part
        // 65 is the missing one.
        EXPECT_EQ(last->size, 64);
        // The stack must be empty again after the refused level, or later reads would start with
        // less room to nest.
        EXPECT_EQ(manager().GetUtility().GetTree().GetDepth(), 0u);
    }
}
