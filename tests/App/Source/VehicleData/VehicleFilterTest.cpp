// The vehicle filter texts, the special classes the player ticks (the mask and the game
// filter text) and the track filter list.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Checks the vehicle filter by writing small car files, loading the vehicle list and applying
// filter texts to a VehicleFilterList, whose entries are indices into the list RaceSetup holds.
// The cars therefore have to be loaded before a text is applied. Other tests set the class mask in
// the player file and the class sections in gGameDatabase, and check how the two make the game
// filter text and decide the player's car. The last test builds the matching list for tracks.
class VehicleFilterTest : public testing_support::ProgramTest {
protected:
    // Vehicle n (list index n - 1) of the given classes text.
    void Car(int number, const std::string& classes, const std::string& driver = "Driver")
    {
        // The number is also the file name, which keeps the names distinct, since cars with equal
        // file names would share one entry. The list is sorted by number, and that gives car n the
        // index n - 1.
        WriteContentFile("GameData/Teams/T/C" + std::to_string(number) + ".car",
                         "Number=\"" + std::to_string(number) + "\"\nClasses=\"" + classes + "\"\nDriver=\"" + driver +
                             "\"\n");
    }

    // The numbers of the vehicles a filter text lets through, in list order.
    std::vector<int> Passing(const char* text)
    {
        VehicleFilterList list;
        const int count = list.Apply(text);
        std::vector<int> numbers;
        // GetIndexAt turns a position in the filtered list into an index in the full vehicle list;
        // the two differ as soon as a car is filtered out.
        for (int n = 0; n < count; ++n)
            numbers.push_back(std::atoi(RaceSetup::GetVehicleAt(list.GetIndexAt(n))->number));
        return numbers;
    }

    // Adds a section with one child for each pair. A child's position is its bit in the class
    // mask, so the order of the pairs matters.
    void SpecialClasses(const char* section, const std::vector<std::pair<const char*, const char*>>& children)
    {
        ConfigNode* node = gGameDatabase.AddNode(section, "", "test", nullptr);
        for (const auto& [name, value] : children)
            gGameDatabase.AddNode(name, value, "test", node);
    }

    uint32_t Mask() { return gPlayerFile[pf::ClassFilterIndex].Get(); }
    void SetMask(uint32_t mask) { gPlayerFile[pf::ClassFilterIndex].Set(mask); }
};

TEST_F(VehicleFilterTest, FilterTextsSelectByClassWords)
{
    Car(1, "KT1");
    Car(2, "KT2");
    Car(3, "KT1 KT2");
    Car(4, "NotAI");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 4);

    // The KT terms use up the AND limit. If NOSUCHCLASS still counted, no car would pass; if the
    // NOT term were lost as well, cars 1, 2 and 3 would. Only {2} shows that the limits are kept
    // separately for each mode.
    std::string fiftyAndTerms;
    for (int i = 0; i < VehicleFilterList::kMaxTermsPerMode; ++i)
        fiftyAndTerms += "KT ";
    fiftyAndTerms += "NOSUCHCLASS NOT: KT1"; // the fiftieth AND term is dropped, the NOT term kept

    struct Case {
        std::string text;
        std::vector<int> numbers;
    };
    // Words before a marker are AND terms and must all match; of the OR terms one is enough. So
    // "KT1 OR: KT2" needs both and gives car 3. A term matches part of a class word, as KT does in
    // KT1. NOT only removes cars that other terms let in, so alone it gives none. An empty text
    // passes every car, but one made of separators only passes none.
    const Case cases[] = {
        {"KT1 KT2", {3}},
        {"KT1 OR: KT2", {3}},
        {"OR: KT1 OR: KT2", {1, 2, 3}},
        {"or: kt2, Or: kt1", {1, 2, 3}},
        {"KT", {1, 2, 3}},
        {"OR: KT NOT: KT2", {1}},
        {"NOT: KT1", {}},
        {"", {1, 2, 3, 4}},
        {" , ,,\t", {}},
        {fiftyAndTerms, {2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Passing(c.text.c_str()), c.numbers) << '"' << c.text << '"';
    EXPECT_EQ(Passing(nullptr), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(VehicleFilterTest, ALongTextIsCutAtItsLimit)
{
    Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
    Car(1, "KT1");
    Car(2, "KT2");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 2);
    std::string text = "OR: KT";
    // The spaces push the NOT term to position 1490, well past the 1023 characters that are kept.
    // Had it been read, car 1 would drop out and the count would be 1.
    text.resize(1490, ' ');
    text += "NOT: KT1";
    ASSERT_EQ(text.size(), 1498u);
    VehicleFilterList list;
    EXPECT_EQ(list.Apply(text.c_str()), 2); // the NOT term lay past the cut
    EXPECT_EQ(list.GetText().size(), VehicleFilterList::kMaxFilterLength);
    EXPECT_NE(ReadTrace().find("cut to 1023"), std::string::npos);
}

TEST_F(VehicleFilterTest, PositionsOutsideTheListLeaveThePosition)
{
    Car(1, "KT1");
    Car(2, "KT2");
    Car(3, "KT1");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 3);
    VehicleFilterList list;
    EXPECT_EQ(list.GetCurrent(), 0);
    ASSERT_EQ(list.Apply("KT1"), 2);
    // KT1 keeps vehicles 0 and 2, so position 1 stands for vehicle 2.
    EXPECT_EQ(list.SelectAt(1), RaceSetup::GetVehicleAt(2));
    // These are the positions just outside the valid range 0 to 1. GetIndexAt answers 0 for them,
    // which is also a real index, so its result alone does not tell a caller that the position was
    // wrong.
    for (int n : {-1, 2}) {
        EXPECT_EQ(list.SelectAt(n), nullptr);
        EXPECT_EQ(list.GetIndexAt(n), 0);
        list.SetPosition(n);
        EXPECT_EQ(list.GetPosition(), 1);
    }
    // GetCurrent and Contains speak of indices in the full vehicle list, not of positions in the
    // filtered one.
    EXPECT_EQ(list.GetCurrent(), 2);
    EXPECT_TRUE(list.Contains(2));
    EXPECT_FALSE(list.Contains(1));

    list.SelectByFile("gamedata/teams/t/c3.car");
    EXPECT_EQ(list.GetPosition(), 1);
    // A file that is not in the list moves the position back to 0, unlike a bad position, which
    // leaves it alone.
    list.SelectByFile("GAMEDATA/TEAMS/T/C2.CAR"); // not in this list
    EXPECT_EQ(list.GetPosition(), 0);

    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCurrent(), 0);
}

TEST_F(VehicleFilterTest, TheMaskIsNeverZeroNorAboveItsMaximum)
{
    SetMask(1);
    // Clearing the only set bit returns the computed 0, but the stored mask stays 1. The return
    // value is therefore not proof of what was stored.
    EXPECT_EQ(RaceSetup::SetGameFilterBit(0, false), 0u);
    EXPECT_EQ(Mask(), 1u);
    EXPECT_EQ(RaceSetup::SetGameFilterBit(33, true), 3u); // bit 33 is bit 1
    EXPECT_TRUE(RaceSetup::IsGameFilterBitSet(1));
    EXPECT_TRUE(RaceSetup::IsGameFilterBitSet(33));

    SetMask(0x7FFFFFFF);
    // Here too the result and the stored mask differ: all 32 bits are returned, while the mask is
    // held at its maximum, 0xFFFFFFFE.
    EXPECT_EQ(RaceSetup::SetGameFilterBit(31, true), 0xFFFFFFFFu);
    EXPECT_EQ(Mask(), 0xFFFFFFFEu);

    // The default class index: missing or 0 leaves the mask.
    SetMask(5);
    EXPECT_EQ(RaceSetup::ApplyDefaultClassIndex(), 0u);
    gGameDatabase.AddNode("DefaultClassIndex", "0", "test", nullptr);
    EXPECT_EQ(RaceSetup::ApplyDefaultClassIndex(), 0u);
    EXPECT_EQ(Mask(), 5u);
    // The value is taken as the whole mask, not as a bit number: 6 ticks classes 1 and 2.
    gGameDatabase.Find("DefaultClassIndex")->SetValue("6");
    EXPECT_EQ(RaceSetup::ApplyDefaultClassIndex(), 6u);
    EXPECT_EQ(Mask(), 6u);
}

TEST_F(VehicleFilterTest, SpecialClassNamesAndTheChoiceOfOne)
{
    EXPECT_EQ(RaceSetup::CountSpecialClasses(), 0);
    EXPECT_EQ(RaceSetup::GetSpecialClassName(0), nullptr);
    SpecialClasses("SpecialClassesShort", {{"A", "Short A"}, {"B", "Short B"}});
    EXPECT_STREQ(RaceSetup::GetSpecialClassShortName(1), "Short B");
    // With two names, index 2 comes round to the first one, yet index 4 gives null, so this is not
    // a plain modulo.
    EXPECT_STREQ(RaceSetup::GetSpecialClassShortName(2), "Short A");
    EXPECT_EQ(RaceSetup::GetSpecialClassShortName(4), nullptr);

    std::vector<std::pair<const char*, const char*>> many;
    // Keeps the strings alive for the pointers in many. It is filled completely before the first
    // c_str() is taken, because growing the vector moves the strings and would leave those
    // pointers dangling.
    std::vector<std::string> names;
    for (int i = 0; i < 32; ++i)
        names.push_back("C" + std::to_string(i));
    for (const std::string& name : names)
        many.emplace_back(name.c_str(), "label");
    SpecialClasses("SpecialClasses", many);
    ASSERT_EQ(RaceSetup::CountSpecialClasses(), 32);
    // The first, a middle and the last bit. Bit 0 is clear in the starting mask, so choosing class
    // 0 has to set it as well as clear the others.
    for (int n : {0, 5, 31}) {
        SetMask(0xFFFFFFFE);
        EXPECT_EQ(RaceSetup::SelectOnlySpecialClass(n), 32);
        EXPECT_EQ(Mask(), 1u << n) << n;
    }
    SetMask(1u << 7);
    EXPECT_EQ(RaceSetup::SelectFirstSpecialClass(), 7);
    EXPECT_EQ(Mask(), 1u << 7);
}

TEST_F(VehicleFilterTest, NoTickedClassBelowTheCountGivesNone)
{
    SpecialClasses("SpecialClasses", {{"A", ""}, {"B", ""}});
    // Bit 5 lies beyond the two classes, so no existing class is ticked. The result is -1 and the
    // mask is left as it was.
    SetMask(1u << 5);
    EXPECT_EQ(RaceSetup::SelectFirstSpecialClass(), -1);
    EXPECT_EQ(Mask(), 1u << 5);
}

TEST_F(VehicleFilterTest, TheGameFilterTextNamesTheTickedClasses)
{
    char text[64];
    gGameDatabase.AddNode("Game Filter", "KT9", "test", nullptr);
    // Without a SpecialClasses section the text already stored under "Game Filter" is copied and
    // the result is false.
    EXPECT_FALSE(RaceSetup::BuildGameFilterText(text, 63));
    EXPECT_STREQ(text, "KT9");

    SpecialClasses("SpecialClasses", {{"A", ""}, {"B", ""}, {"C", ""}});
    // Bits 0 and 2 are set, which names A and C and skips B.
    SetMask(0b101);
    EXPECT_TRUE(RaceSetup::BuildGameFilterText(text, 63));
    EXPECT_STREQ(text, " OR: A OR: C");
    // The limit counts characters without the terminator: " OR: A O" is eight long. A buffer needs
    // one byte more than the limit, hence 63 for 64 bytes.
    EXPECT_TRUE(RaceSetup::BuildGameFilterText(text, 8));
    EXPECT_STREQ(text, " OR: A O");
}

TEST_F(VehicleFilterTest, ChoosingAClassMovesThePlayersCarIntoIt)
{
    Car(1, "KT1", "Ann");
    Car(2, "KT2", "Bob");
    Car(3, "KT2", "Cid");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 3);
    SpecialClasses("SpecialClasses", {{"KT1", ""}, {"KT2", ""}});
    gGameDatabase.AddNode("Game Filter", "KT1", "test", nullptr);
    const std::string first = RaceSetup::GetVehiclePath(0);
    const std::string second = RaceSetup::GetVehiclePath(1);

    // Each pass puts the first car back, since the pass before has moved the player to the second.
    // The reserved file follows the new car in mode 0 only; the other two modes keep it.
    for (int mode : {0, static_cast<int>(kModeChampionship), static_cast<int>(kModeDrivingSchool)}) {
        gPlayerFile[pf::SettingsType].Set(mode);
        gPlayerFile[pf::VehicleFile].Set(first.c_str());
        gPlayerFile[pf::ReservedVehicleFile].Set("reserved");
        RaceSetup::ChangeSpecialClass(1);
        EXPECT_EQ(Mask(), 2u);
        // Class 1 is bit 1, so the mask is 2 and the filter becomes KT2. That lets in Bob and Cid,
        // and the player gets the first of them.
        EXPECT_EQ(CarClassManager::GetGameFilterList().GetCount(), 2);
        EXPECT_STREQ(gPlayerFile[pf::VehicleFile].Get(), second.c_str());
        EXPECT_STREQ(gPlayerFile[pf::ProfileVehicleFile].Get(), second.c_str());
        EXPECT_STREQ(gPlayerFile[pf::DriverName].Get(), "Bob");
        EXPECT_STREQ(gPlayerFile[pf::ReservedVehicleFile].Get(), mode == 0 ? second.c_str() : "reserved") << mode;
        EXPECT_EQ(RaceSetup::GetCurrentVehicle(), RaceSetup::GetVehicleAt(1));
        EXPECT_STREQ(gGameDatabase.GetValue("Game Filter"), " OR: KT2");
    }

    // A car of the class stays the player's, and the list stands on it.
    gPlayerFile[pf::VehicleFile].Set(RaceSetup::GetVehiclePath(2).c_str());
    // A name that no car file holds, so it would be overwritten if the car were chosen anew.
    gPlayerFile[pf::DriverName].Set("Me");
    RaceSetup::ChangeSpecialClass(1);
    EXPECT_STREQ(gPlayerFile[pf::DriverName].Get(), "Me");
    EXPECT_EQ(CarClassManager::GetGameFilterList().GetCurrent(), 2);
}

TEST_F(VehicleFilterTest, TracksAreOrderedByRaceIdTheSecondOfEqualOnesFirst)
{
    for (const char* name : {"Zed", "Alpha", "Mid", "Other"}) {
        WriteContentFile(std::string("GameData/Locations/") + name + "/" + name + ".TRK", "SceneFile=x.scn\n");
        WriteContentFile(std::string("GameData/Locations/") + name + "/" + name + ".gdb",
                         std::string(name) + "\n{\n  Filter Properties = road " + name + "\n}\n");
    }
    ASSERT_EQ(RaceSetup::LoadTrackList(), 4);
    // Two race ids that differ only in case: the later track comes out first.
    int same[2] = {-1, -1};
    // The two tracks are looked up by race id, because the test does not rely on their places in
    // the list. same[0] ends up as the earlier index.
    for (int i = 0, k = 0; i < 4; ++i)
        if (std::string(RaceSetup::GetTrackRaceId(i)) == "Mid" || std::string(RaceSetup::GetTrackRaceId(i)) == "Other")
            same[k++] = i;
    // Stops here unless both were found, since the entries are used as indices next.
    ASSERT_GE(same[1], 0);
    RaceSetup::SetTrackRaceId(same[0], "same");
    RaceSetup::SetTrackRaceId(same[1], "SAME");

    TrackFilterList list;
    ASSERT_EQ(list.Build(), 4);
    std::vector<std::string> order;
    for (int n = 0; n < list.GetCount(); ++n)
        order.push_back(RaceSetup::GetTrackRaceId(list.GetItemAt(n)->trackIndex));
    EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "SAME", "same", "Zed"}));
    EXPECT_EQ(list.GetItemAt(0)->filterProperties, "road Alpha");
    EXPECT_EQ(list.GetItemAt(1)->filterProperties, ""); // its race id no longer names a race
    EXPECT_EQ(list.SelectAt(3), RaceSetup::GetTrackAt(list.GetItemAt(3)->trackIndex));
    // Position 4 is one past the end: it gives null and the position stays at 3.
    EXPECT_EQ(list.SelectAt(4), nullptr);
    EXPECT_EQ(list.GetPosition(), 3);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
}

} // namespace
