#include "Framework/ConfigTree.h"

#include "Framework/BlowFishFile.h"
#include "Framework/Vfs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every test works in a folder of its own, removed afterwards, with the file layer as at
// start and no cipher keys.
class ConfigTreeFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        KovUtility::BlowFishFile::ClearKeys();
        VfsReset();
        std::string pattern = (fs::temp_directory_path() / "configtree-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        KovUtility::BlowFishFile::ClearKeys();
        VfsReset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    std::string PathOf(const std::string& name) const { return (folder / name).string(); }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string Read(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Saves every top-level node that came from sourcePath and gives the text written.
    std::string SaveText(ConfigTree& tree, const std::string& sourcePath)
    {
        const std::string out = PathOf("saved.gdb");
        EXPECT_TRUE(tree.SaveByTag(tree.GetTag(sourcePath.c_str()), out.c_str()));
        return Read(out);
    }

    fs::path folder;
};

// The example of the database format: a quoted value, a comment, a child block.
const char kCarFile[] = "Car = \"Alpha\"   // the make\n"
                        "{\n"
                        "Seats=2\n"
                        "}\n";

} // namespace

TEST_F(ConfigTreeFiles, LoadsTheExampleAndSavesItBack)
{
    const std::string path = Write("car.gdb", kCarFile);
    ConfigTree tree;
    ASSERT_TRUE(tree.LoadFile(path.c_str(), nullptr));

    ConfigNode* car = tree.Find("Car");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(tree.Find("car"), car);
    EXPECT_EQ(tree.Find("CAR"), car);
    EXPECT_STREQ(car->GetName(), "Car");
    EXPECT_STREQ(car->GetValue(), "\"Alpha\""); // no quoting: the quotes are text
    EXPECT_STREQ(tree.GetValue("car"), "\"Alpha\"");
    EXPECT_EQ(tree.GetValue("Truck"), nullptr);
    ASSERT_EQ(car->CountChildren(), 1);
    EXPECT_EQ(car->GetChild(1), nullptr);
    EXPECT_EQ(car->GetChild(-1), nullptr);
    ConfigNode* seats = car->FindChild("SEATS");
    ASSERT_NE(seats, nullptr);
    EXPECT_EQ(car->GetChild(0), seats);
    EXPECT_STREQ(seats->GetValue(), "2");
    EXPECT_EQ(seats->GetNext(), nullptr);

    // Children indented two blanks per level between braces at the parent's indentation.
    tree.AddNode("Doors", "4", nullptr, seats);
    const std::string saved = SaveText(tree, path);
    EXPECT_EQ(saved, "Car = \"Alpha\"\n"
                     "{\n"
                     "  Seats = 2\n"
                     "  {\n"
                     "    Doors = 4\n"
                     "  }\n"
                     "}\n");

    // What the tree wrote reads back into the same tree.
    ConfigTree again;
    ASSERT_TRUE(again.LoadFile(PathOf("saved.gdb").c_str(), nullptr));
    ConfigNode* doors = again.Find("car") ? again.Find("car")->FindChild("seats") : nullptr;
    ASSERT_NE(doors, nullptr);
    doors = doors->FindChild("Doors");
    ASSERT_NE(doors, nullptr);
    EXPECT_STREQ(doors->GetValue(), "4");
}

TEST_F(ConfigTreeFiles, ReadsADatabaseStoredEnciphered)
{
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(KovUtility::BlowFishFile::RegisterKey(KovUtility::BlowFishFile::kWriteKeyIndex, key, sizeof key));
    const std::string path = PathOf("car.gdb");
    {
        KovUtility::BlowFishFile container;
        ASSERT_TRUE(container.OpenWrite(path.c_str()));
        ASSERT_TRUE(container.WriteString(kCarFile));
        ASSERT_TRUE(container.Close());
    }
    ASSERT_EQ(Read(path).find("Car"), std::string::npos); // really enciphered
    ConfigTree tree;
    ASSERT_TRUE(tree.LoadFile(path.c_str(), nullptr));
    ASSERT_NE(tree.Find("car"), nullptr);
    EXPECT_STREQ(tree.Find("car")->FindChild("seats")->GetValue(), "2");

    // Without the key the container cannot be opened: no file, as far as the tree knows.
    KovUtility::BlowFishFile::ClearKeys();
    ConfigTree without;
    EXPECT_FALSE(without.LoadFile(path.c_str(), nullptr));
}

TEST_F(ConfigTreeFiles, LinesThatAddNothingAndLinesThatEndTheFile)
{
    ConfigTree tree;
    // Comments and empty lines still count as lines read.
    EXPECT_TRUE(tree.LoadFile(Write("comments.gdb", "// only a comment\n\n   \n").c_str(), nullptr));
    EXPECT_EQ(tree.Find(""), nullptr);
    EXPECT_FALSE(tree.LoadFile(Write("empty.gdb", "").c_str(), nullptr));
    EXPECT_FALSE(tree.LoadFile(PathOf("missing.gdb").c_str(), nullptr));
    EXPECT_FALSE(tree.LoadFile(nullptr, nullptr));
    EXPECT_FALSE(tree.LoadFile(folder.string().c_str(), nullptr)); // a folder is no file

    // A '}' at the top level stops the reading; the rest of a brace line is ignored.
    ASSERT_TRUE(tree.LoadFile(Write("stop.gdb", "A=1\n{ B=2\nC=3\n} D=4\n}\nE=5\n").c_str(), nullptr));
    EXPECT_NE(tree.Find("A"), nullptr);
    EXPECT_EQ(tree.Find("A")->CountChildren(), 1);
    EXPECT_NE(tree.Find("A")->FindChild("C"), nullptr);
    EXPECT_EQ(tree.Find("B"), nullptr);
    EXPECT_EQ(tree.Find("D"), nullptr);
    EXPECT_EQ(tree.Find("E"), nullptr);
}

TEST_F(ConfigTreeFiles, NamesValuesAndTheirCleaning)
{
    const std::string path = Write("names.gdb",
                                   "Flag\n"                       // no '=': an empty value
                                   "  Name  =  a = b  // note\n" // the value may hold '='
                                   "Path = c:\\x//y\n"           // "//" starts a comment anywhere
                                   "Pct%s = 100%d\n"
                                   "=orphan\n"); // an empty name is a name
    ConfigTree tree;
    ASSERT_TRUE(tree.LoadFile(path.c_str(), nullptr));
    ASSERT_NE(tree.Find("flag"), nullptr);
    EXPECT_STREQ(tree.GetValue("Flag"), "");
    EXPECT_STREQ(tree.GetValue("name"), "a = b");
    EXPECT_STREQ(tree.GetValue("PATH"), "c:\\x");
    EXPECT_STREQ(tree.GetValue(""), "orphan");

    // A name alone is written alone and reads back as the same node; '%' is plain text.
    const std::string saved = SaveText(tree, path);
    EXPECT_NE(saved.find("\nFlag\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Pct%s = 100%d\n"), std::string::npos) << saved;
    ConfigTree again;
    ASSERT_TRUE(again.LoadFile(PathOf("saved.gdb").c_str(), nullptr));
    ASSERT_NE(again.Find("Flag"), nullptr);
    EXPECT_STREQ(again.GetValue("Flag"), "");
    EXPECT_STREQ(again.GetValue("pct%s"), "100%d");
}

TEST(ConfigTree, HashNameMixesFourUpperCasedSignedCharacters)
{
    EXPECT_EQ(ConfigTree::HashName(nullptr), -1);
    EXPECT_EQ(ConfigTree::HashName(""), 0);
    // "Car": C, C (3/6 = 0), A, R: 67 + 11*67 + 945*65 + 10097*82 = 890183 = 2 mod 9.
    EXPECT_EQ(ConfigTree::HashName("Car"), 2);
    EXPECT_EQ(ConfigTree::HashName("cAR"), 2);
    // One letter: 11054 * c mod 9 = 2c mod 9.
    EXPECT_EQ(ConfigTree::HashName("A"), 4);
    EXPECT_EQ(ConfigTree::HashName("H"), 0);
    EXPECT_EQ(ConfigTree::HashName("C"), 8);
    // Bytes above 127 count as negative signed bytes: 55 + 605 + 945*84 + 10097*23.
    EXPECT_EQ(ConfigTree::HashName("\xc9t\xe9"), 7);
}

TEST_F(ConfigTreeFiles, SaveWritesBucketsInOrderAndOnlyTheGivenTag)
{
    ConfigTree tree;
    for (const char* name : {"C", "H", "A", "I", "Car"}) // buckets 8, 0, 4, 2, 2
        tree.AddNode(name, "1", "mine.gdb", nullptr);
    tree.AddNode("B", "other", "theirs.gdb", nullptr);
    ConfigNode* car = tree.Find("Car");
    ASSERT_NE(car, nullptr);
    tree.AddNode("Child", "x", "theirs.gdb", car); // a child takes its parent's tag

    const std::string out = PathOf("mine-out.gdb");
    ASSERT_TRUE(tree.SaveByTag(tree.GetTag("MINE.GDB"), out.c_str()));
    EXPECT_EQ(Read(out), "H = 1\nI = 1\nCar = 1\n{\n  Child = x\n}\nA = 1\nC = 1\n");

    // A bucket chain is walked by GetNext in the order of adding.
    EXPECT_EQ(tree.Find("I")->GetNext(), car);

    EXPECT_FALSE(tree.SaveByTag(0, PathOf("no-such-folder/out.gdb").c_str()));
    EXPECT_FALSE(tree.SaveByTag(0, nullptr));
}

TEST_F(ConfigTreeFiles, RemoveByTagTakesOneFileOut)
{
    const std::string first = Write("first.gdb", "Shared=1\nOnlyFirst=1\n{\nChild=1\n}\n");
    const std::string second = Write("second.gdb", "OnlySecond=2\nAlso = 2\n");
    ConfigTree tree;
    ASSERT_TRUE(tree.LoadFile(first.c_str(), nullptr));
    ASSERT_TRUE(tree.LoadFile(second.c_str(), nullptr));
    const int32_t secondTag = tree.GetTag(second.c_str());

    EXPECT_TRUE(tree.RemoveByTag(first.c_str()));
    EXPECT_EQ(tree.Find("Shared"), nullptr);
    EXPECT_EQ(tree.Find("OnlyFirst"), nullptr);
    EXPECT_STREQ(tree.GetValue("OnlySecond"), "2");
    EXPECT_STREQ(tree.GetValue("Also"), "2");
    EXPECT_FALSE(tree.RemoveByTag(first.c_str()));

    // An unknown tag is entered in the table and removes nothing; known numbers stay.
    EXPECT_FALSE(tree.RemoveByTag("unknown.gdb"));
    EXPECT_EQ(tree.GetTag("UNKNOWN.GDB"), 2);
    EXPECT_EQ(tree.GetTag(second.c_str()), secondTag);
    EXPECT_FALSE(tree.RemoveByTag(nullptr));

    // Clear keeps the tag table; Reset starts afresh.
    tree.Clear();
    EXPECT_EQ(tree.Find("OnlySecond"), nullptr);
    EXPECT_EQ(tree.GetTag("unknown.gdb"), 2);
    tree.Reset();
    EXPECT_EQ(tree.GetTag("unknown.gdb"), 0);
}

TEST(ConfigTree, RemoveTakesOneEntryOutOfItsBucket)
{
    ConfigTree tree;
    // Twenty names over nine buckets: the removed entry has neighbours in its chain.
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i)
        names.push_back("Entry" + std::to_string(i));
    for (const std::string& name : names)
        tree.AddNode(name.c_str(), name.c_str(), "a.gdb", nullptr);
    ConfigNode* list = tree.Find("Entry7");
    tree.AddNode("Child", "x", "a.gdb", list);

    EXPECT_TRUE(tree.Remove("ENTRY7"));
    EXPECT_EQ(tree.Find("Entry7"), nullptr);
    for (const std::string& name : names) {
        if (name != "Entry7") {
            EXPECT_STREQ(tree.GetValue(name.c_str()), name.c_str());
        }
    }
    EXPECT_FALSE(tree.Remove("Entry7"));
    EXPECT_FALSE(tree.Remove(nullptr));

    // Added again, it starts empty.
    list = tree.AddNode("Entry7", "", "a.gdb", nullptr);
    EXPECT_EQ(list->CountChildren(), 0);
}

TEST_F(ConfigTreeFiles, LoadingAFileAgainAddsNoDuplicates)
{
    const std::string path = Write("twice.gdb",
                                   "Name = x\n"
                                   "Tight=y\n"
                                   "Section\n"
                                   "{\n"
                                   "  Entry = 1\n"
                                   "  Entry = 2\n" // named twice in one block: both kept
                                   "  Sub\n"
                                   "  {\n"
                                   "    Leaf = 3\n"
                                   "  }\n"
                                   "}\n");
    ConfigTree tree;
    ASSERT_TRUE(tree.LoadFile(path.c_str(), nullptr));
    const char* const firstLoad = "Name = x\n"
                                  "Tight = y\n"
                                  "Section\n{\n  Entry = 1\n  Entry = 2\n  Sub\n  {\n    Leaf = 3\n  }\n}\n";
    ASSERT_EQ(SaveText(tree, path), firstLoad);
    ASSERT_TRUE(tree.LoadFile(path.c_str(), nullptr));
    EXPECT_EQ(SaveText(tree, path), firstLoad);

    // The same file edited: existing entries keep their values, new ones join.
    Write("twice.gdb", "Name = changed\nSection\n{\nEntry = 9\nNew = 4\nSub\n{\nLeaf = 5\n}\n}\nTight=y\n");
    ASSERT_TRUE(tree.LoadFile(path.c_str(), nullptr));
    ASSERT_TRUE(tree.LoadFile(path.c_str(), nullptr));
    EXPECT_EQ(SaveText(tree, path), "Name = x\n"
                                    "Tight = y\n"
                                    "Section\n{\n  Entry = 1\n  Entry = 2\n  Sub\n  {\n    Leaf = 3\n  }\n"
                                    "  New = 4\n}\n");

    // Under a parent the file's entries are children, and again they are not doubled.
    ConfigNode* races = tree.AddNode("SeasonRaces", nullptr, "races", nullptr);
    ASSERT_TRUE(tree.LoadFile(path.c_str(), races));
    ASSERT_TRUE(tree.LoadFile(path.c_str(), races));
    ASSERT_EQ(races->CountChildren(), 3);
    EXPECT_STREQ(races->FindChild("Name")->GetValue(), "changed");
    EXPECT_EQ(races->FindChild("Section")->CountChildren(), 3);
    EXPECT_EQ(races->FindChild("Section")->FindChild("Sub")->CountChildren(), 1);
}

TEST(ConfigTree, AddNodeCleansCutsAndReusesTopLevelNames)
{
    ConfigTree tree;
    EXPECT_EQ(tree.AddNode(nullptr, "x", "t", nullptr), nullptr);

    ConfigNode* node = tree.AddNode("  Speed // km/h", "\t 120  // max", "t", nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetName(), "Speed");
    EXPECT_STREQ(node->GetValue(), "120");
    EXPECT_EQ(tree.AddNode("speed ", "999", "other", nullptr), node); // the value stays
    EXPECT_STREQ(node->GetValue(), "120");

    // Children are never merged when added one by one: they are appended.
    ConfigNode* a = tree.AddNode("Item", "1", nullptr, node);
    ConfigNode* b = tree.AddNode("Item", "2", nullptr, node);
    EXPECT_NE(a, b);
    EXPECT_EQ(node->CountChildren(), 2);
    EXPECT_EQ(node->FindChild("ITEM"), a);

    // Names and values keep at most 255 characters.
    const std::string longText(400, 'n');
    ConfigNode* big = tree.AddNode(longText.c_str(), longText.c_str(), "t", nullptr);
    EXPECT_EQ(std::string(big->GetName()), longText.substr(0, 255));
    EXPECT_EQ(std::string(big->GetValue()), longText.substr(0, 255));
    const std::string blankAtCut = std::string(254, 'v') + "  tail";
    EXPECT_EQ(std::string(tree.AddNode("B", blankAtCut.c_str(), "t", nullptr)->GetValue()), std::string(254, 'v'));

    node->SetValue("130");
    EXPECT_STREQ(tree.GetValue("SPEED"), "130");
    node->SetValue(nullptr);
    EXPECT_STREQ(tree.GetValue("SPEED"), "");
}

TEST_F(ConfigTreeFiles, MalformedFilesGiveTheirDocumentedResult)
{
    // Long lines are read as several lines of 511 characters.
    const std::string longName(600, 'L');
    ConfigTree tree;
    ASSERT_TRUE(tree.LoadFile(Write("long.gdb", longName + "=v\n").c_str(), nullptr));
    EXPECT_NE(tree.Find(std::string(255, 'L').c_str()), nullptr);
    EXPECT_STREQ(tree.GetValue(std::string(89, 'L').c_str()), "v");

    // No final line break, NUL bytes and other binary junk, stray braces.
    std::string junk = "Last=1";
    ASSERT_TRUE(tree.LoadFile(Write("noeol.gdb", junk).c_str(), nullptr));
    EXPECT_STREQ(tree.GetValue("Last"), "1");
    junk = std::string("Bin=\x01\x02\xff\n", 8) + std::string("Nul=a\0b\n", 8) + "}}}\n{{{\n";
    ASSERT_TRUE(tree.LoadFile(Write("junk.gdb", junk).c_str(), nullptr));
    EXPECT_STREQ(tree.GetValue("Bin"), "\xff"); // control characters clean away like blanks
    EXPECT_STREQ(tree.GetValue("Nul"), "a");

    // A block before any entry puts its entries at the top level.
    ASSERT_TRUE(tree.LoadFile(Write("orphan.gdb", "{\nLoose=1\n").c_str(), nullptr));
    EXPECT_STREQ(tree.GetValue("Loose"), "1");

    // Nesting as deep as the file is long, left unclosed: read, saved and freed without
    // running out of stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "N\n{\n";
    const std::string deepPath = Write("deep.gdb", deep);
    ConfigTree nested;
    ASSERT_TRUE(nested.LoadFile(deepPath.c_str(), nullptr));
    ConfigNode* node = nested.Find("N");
    int depth = 0;
    for (; node; node = node->GetChild(0))
        ++depth;
    EXPECT_EQ(depth, 100000);
    std::string shallow;
    for (int i = 0; i < 1000; ++i)
        shallow += "S\n{\n";
    const std::string shallowPath = Write("shallow.gdb", shallow);
    ASSERT_TRUE(nested.LoadFile(shallowPath.c_str(), nullptr));
    // Level d writes "S" and "{" (the last level only "S") and later "}", each line
    // 2d + 2 bytes: D(D+1) + 2(D-1)D = D(3D-1) bytes in all.
    const std::string saved = SaveText(nested, shallowPath);
    EXPECT_EQ(saved.size(), 1000u * 2999u);
    EXPECT_EQ(saved.substr(0, 11), "S\n{\n  S\n  {");
    EXPECT_EQ(saved.substr(saved.size() - 4), "}\n}\n");
    EXPECT_TRUE(nested.RemoveByTag(deepPath.c_str()));
    EXPECT_EQ(nested.Find("N"), nullptr);
}
