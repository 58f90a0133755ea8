// The expansion of a car's graphics template into the scene file a slot loads: the tags
// for the slot, the folders, the rim and tyre types and the detail level.
#include <string>

#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/GzStream.h"
#include "Framework/SmartFile.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

// Runs short templates through VehGraphics::BuildSceneFile and compares the text of the scene file
// it writes. Expand does the round trip: it stores the template, points the one vehicle entry at
// it, sets the detail options, builds the file for slot 7 and reads it back. The entry prepared in
// SetUp supplies the rim, tyre and folder texts that the tags turn into. The output has an extra
// line end after the template's lines, which is why the expected texts end in one more newline
// than the template. Problems show up in the trace, so tracing is switched on before the first
// expansion.
class CarSceneFileTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        WriteContentFile("GameData/Teams/Test/Test.car", "Description=Test car\n");
        ASSERT_EQ(RaceSetup::LoadVehicleList(), 1);
        entry_ = RaceSetup::GetVehicleAt(0);
        entry_->filePath = "GameData\\Teams\\Test\\Test.car";
        std::snprintf(entry_->rimType, sizeof entry_->rimType, "%s", "RIM7");
        std::snprintf(entry_->tyreType, sizeof entry_->tyreType, "%s", "SLICK");
        Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    }

    // The scene file the template expands into for slot 7 with the player's detail option.
    std::string Expand(const std::string& text, int detail = 2, const char* setFile = nullptr)
    {
        const std::string path = (root_ / "car.gen").string();
        testing_support::WriteWholeFile(path, text);
        entry_->graphicsFile = path;
        // Both options get the same value, so the result does not depend on whether slot 7 counts
        // as the player or an opponent.
        gPlayerFile[pf::PlayerDetail].Set(detail);
        gPlayerFile[pf::OpponentDetail].Set(detail);
        VehGraphics::BuildSceneFile("?|vehgentest.scn", 0, 7, setFile);
        KovUtility::SmartFile in;
        if (!in.OpenRead("?|vehgentest.scn"))
            return "<none>";
        std::string out;
        char buffer[1024];
        // Reads until Read returns zero or less, so output longer than the buffer, as in the long
        // rim test, comes back whole.
        for (int n; (n = in.Read(buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<size_t>(n));
        return out;
    }

    VehicleInfo* entry_ = nullptr;
};

TEST_F(CarSceneFileTest, TagsAreReplacedAndTheDetailLevelCommentsOutTheOtherVariants)
{
    // A level tag is replaced where it stands: by nothing if it applies, otherwise by two slashes
    // that comment out what follows it. Detail 2 satisfies HIGH and detail 0 satisfies LOW, in
    // either case of letters. The slot number is written with three digits, 7 as 007, and an
    // unknown tag loses its brackets but keeps its name.
    const struct {
        const char* line;
        int detail;
        const char* expected;
    } cases[] = {
        {"MeshFile=body_hi.ymk <HIGH>", 2, "MeshFile=body_hi.ymk \n"},
        {"MeshFile=body_hi.ymk <HIGH>", 1, "MeshFile=body_hi.ymk //\n"},
        {"MeshFile=body_lo.ymk <low>", 0, "MeshFile=body_lo.ymk \n"},
        {"INSTANCE=(SLOT<ID>) <TEAMDIR>x", 2, "INSTANCE=(SLOT007) GameData\\Teams\\Test\\x\n"},
        {"<RIMTYPE>-<TYRETYPE>", 2, "RIM7-SLICK\n"},
        {"<SPIN>a<NOTSPIN>b", 2, "//ab\n"},
        {"<DASHLOW>a<DASHHIGH>b", 2, "//ab\n"}, // the player's car
        {"x<FANCY>y", 2, "xFANCYy\n"},
        {"<VEHDIR>", 2, "GameData\\Teams\\\n"},
    };
    for (const auto& c : cases) {
        const std::string out = Expand(std::string(c.line) + "\n", c.detail);
        EXPECT_EQ(out, std::string(c.expected) + "\n") << c.line << " at " << c.detail;
    }
}

TEST_F(CarSceneFileTest, CommentLinesGoAndAnOpenTagKeepsTheRestOfItsLineAfterATrace)
{
    const std::string out = Expand("  // a comment\nA<ID>B<open rest\nC\n");
    // The indented comment line leaves nothing behind, and the ID tag before the open bracket is
    // still replaced. The line after it is not affected.
    EXPECT_EQ(out, "A007B<open rest\nC\n\n");
    // The trace names the scene file being written, not the template.
    EXPECT_NE(ReadTrace().find("< does not have matching > in ?|vehgentest.scn"), std::string::npos);
}

TEST_F(CarSceneFileTest, TagsThatWriteLongTextsNeverOverrunALine)
{
    const std::string longRim(63, 'R');
    std::snprintf(entry_->rimType, sizeof entry_->rimType, "%s", longRim.c_str());
    std::string line;
    // 80 tags of 9 characters make a line of 720, longer than one read, and each whole tag grows
    // to 63 characters.
    for (int i = 0; i < 80; ++i)
        line += "<RIMTYPE>";
    const std::string out = Expand(line + "\n");
    // A template line is read 511 bytes at a time: 56 whole tags and a cut one, then the
    // rest of the cut tag and the remaining 23.
    std::string expected;
    for (int i = 0; i < 56; ++i)
        expected += longRim;
    // 56 tags take 504 of the 511 characters, which leaves 7 for the start of the next tag. Having
    // no closing bracket, it is copied as it is, and the piece ends with a line end of its own.
    // The rest of that tag then stands as plain text on the next line.
    expected += "<RIMTYP\nE>";
    // Starts at 57 because tag 56, counted from 0, is the one that was cut.
    for (int i = 57; i < 80; ++i)
        expected += longRim;
    EXPECT_EQ(out, expected + "\n\n");
}

TEST_F(CarSceneFileTest, ThePreviewsSetFileChoosesTheLevelAndLeavesOutThePreviewsMeshes)
{
    // Both set files are empty, so only their names can choose the level. Expo.Set shows that the
    // case of the name does not matter.
    const std::string spin = (root_ / "spin.set").string();
    testing_support::WriteWholeFile(spin, "");
    const std::string expo = (root_ / "Expo.Set").string();
    testing_support::WriteWholeFile(expo, "");
    // With a set file, the level comes from its name and not from the detail option: HIGH is
    // commented out although the detail is 2. A mesh line is dropped when it contains one of the
    // preview's unwanted words, in any case and even after the file name, as with helmet.
    const struct {
        const std::string* set;
        const char* line;
        const char* expected;
    } cases[] = {
        {&spin, "<SPIN>a<LOW>b<MED>c<HIGH>d<MAX>e<EXPO>f", "a//b//c//d//e//f"},
        {&spin, "<DASHHIGH>a<DASHLOW>b", "//ab"}, // an opponent's dashboard
        {&expo, "<SPIN>a<LOW>b<EXPO>c", "//a//bc"},
        {&spin, "MeshFile=Driver_Suit.ymk", ""},
        {&spin, "  MESHFILE=body_SHADOW.ymk", ""},
        {&spin, "MeshFile=car_3RDP_x.ymk", ""},
        {&spin, "MeshFile=DiscGlow.ymk", ""},
        {&spin, "MeshFile=body.ymk helmet", ""},
        {&spin, "MeshFile=wiper.ymk", ""},
        {&spin, "MeshFile=body.ymk", "MeshFile=body.ymk\n"},
        {&spin, "Texture=driver.dds", "Texture=driver.dds\n"}, // only mesh lines go
    };
    for (const auto& c : cases) {
        // An empty expectation means that the line is gone together with its line end, so it is
        // not given one here.
        std::string expected = c.expected;
        if (!expected.empty() && expected.back() != '\n')
            expected += '\n';
        EXPECT_EQ(Expand(std::string(c.line) + "\n", 2, c.set->c_str()), expected + "\n") << c.line;
    }
    // Without a set file the same mesh lines stay.
    EXPECT_EQ(Expand("MeshFile=Driver_Suit.ymk\n"), "MeshFile=Driver_Suit.ymk\n\n");
}

TEST_F(CarSceneFileTest, TheSetFilesLinesFollowTheTemplatePlainOrCompressed)
{
    // At 1505 characters this is longer than one read of a template line, yet it has to arrive
    // unbroken.
    const std::string longLine = "Long=" + std::string(1500, 'x');
    const std::string set = "// the preview's lights\nLight=1\n\n  // more\n" + longLine + "\nLast=2";
    const std::string plain = (root_ / "plain.set").string();
    testing_support::WriteWholeFile(plain, set);
    const std::string packed = (root_ / "packed.set").string();
    {
        KovUtility::GzStream* out = KovUtility::GzStream::OpenWrite(packed.c_str(), 9, false);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->Write(set.data(), static_cast<int>(set.size())), static_cast<int>(set.size()));
        // The stream must be closed before the file is expanded, because the compressed data is
        // complete only then.
        ASSERT_EQ(out->Close(), 0);
        delete out;
    }
    // The first blank line is the one that ends the template, the second comes from the set file.
    // Its comment lines are dropped, and the last line gains the line end it lacked.
    const std::string expected = "A=1\n\nLight=1\n\n" + longLine + "\nLast=2\n";
    for (const std::string* file : {&plain, &packed})
        EXPECT_EQ(Expand("A=1\n", 2, file->c_str()), expected) << *file;
    // A set file that is not there is traced; the template stays as it was.
    EXPECT_EQ(Expand("A=1\n", 2, (root_ / "none.set").string().c_str()), "A=1\n\n");
    EXPECT_NE(ReadTrace().find("Could not open " + (root_ / "none.set").string()), std::string::npos);
}

TEST_F(CarSceneFileTest, AMissingTemplateIsTracedAndWritesNothing)
{
    entry_->graphicsFile = (root_ / "none.gen").string();
    // Called directly because Expand would write a template and point the entry at it.
    VehGraphics::BuildSceneFile("?|vehgentest.scn", 0, 7, nullptr);
    KovUtility::SmartFile in;
    // Being unable to open the output shows that a missing template leaves no empty scene file
    // behind.
    EXPECT_FALSE(in.OpenRead("?|vehgentest.scn"));
    EXPECT_NE(ReadTrace().find("Could not open " + entry_->graphicsFile), std::string::npos);
}

} // namespace
