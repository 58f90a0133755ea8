// The class tree, the vehicles a car selection allows, and the byte forms a selection
// travels in.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/slot.h"
#include "Framework/ConfigTree.h"
#include "Framework/Fletcher.h"
#include "Framework/Trace.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// The tree of every test here (ids in brackets, models with their model ids):
//   SER [1]: S-Car 40
//     GTA [3]: A-Car 9, A-Car2 12
//       GTA1 [6]: A1-Car 20
//     GTB [4]: B-Car 30
//   OTH [5]: O-Car 50
class CarClassTest : public testing_support::ProgramTest {
protected:
    // Builds the tree in the game database only; the classes come into being when a test calls
    // CarClassManager::Load. An "ID" child gives its parent class the id, so each class node has
    // to exist before its id can be added, which the nested calls ensure.
    void SetUp() override
    {
        ProgramTest::SetUp();
        ConfigNode* top = gGameDatabase.AddNode("SpecialClassesNew", "", "test", nullptr);
        ConfigNode* ser = Node("SER", "Series", top);
        Node("ID", "1", ser);
        Node("sortingWeight", "7", ser);
        ConfigNode* gta = Node("GTA", "GT A", ser);
        Node("ID", "3", gta);
        Node("ID", "6", Node("GTA1", "GT A1", gta));
        Node("ID", "4", Node("GTB", "GT B", ser));
        Node("ID", "5", Node("OTH", "Others", top));
    }

    // The value is the display text for a class and the number itself for an "ID" or
    // "sortingWeight" node. The new node is returned so that it can serve as the parent of the
    // next.
    ConfigNode* Node(const char* name, const char* value, ConfigNode* parent)
    {
        return gGameDatabase.AddNode(name, value, "test", parent);
    }

    // Writes one car file. A classId of -1 leaves the ClassID line out altogether, which is
    // different from giving an id that no class has. The driver is named after the number, so a
    // test can tell from the driver which car was taken.
    void Car(int number, const std::string& classes, const std::string& model, int modelId, int classId = -1,
             const std::string& folder = "T")
    {
        std::string text = "Number=\"" + std::to_string(number) + "\"\nClasses=\"" + classes + "\"\nModel=\"" + model +
                           "\"\nModelID=" + std::to_string(modelId) + "\nDriver=\"D" + std::to_string(number) + "\"\n";
        if (classId != -1)
            text += "ClassID=" + std::to_string(classId) + "\n";
        WriteContentFile("GameData/Teams/" + folder + "/C" + std::to_string(number) + ".car", text);
    }

    // One car for each model of the tree. They are listed in number order, so car n has index n -
    // 1 in the vehicle list; several tests rely on this when they go by index.
    void StandardCars()
    {
        Car(1, "GTA", "A-Car", 9);
        Car(2, "GTA", "A-Car2", 12);
        Car(3, "FULL, GTA1", "A1-Car", 20);
        Car(4, "GTB", "B-Car", 30);
        Car(5, "SER", "S-Car", 40);
        Car(6, "OTH", "O-Car", 50);
    }

    // The vehicle list has to be loaded first, because loading the classes files the listed
    // vehicles into the tree. A failed assertion here ends only this helper, not the test that
    // called it.
    void LoadStandard()
    {
        StandardCars();
        ASSERT_EQ(RaceSetup::LoadVehicleList(), 6);
        ASSERT_EQ(CarClassManager::Load(), 0);
    }

    // The numbers of the vehicles a selection allows, in iteration order.
    static std::vector<int> Allowed(const CarSelection& selection)
    {
        // FirstVehicle starts the walk and NextVehicle moves it on without being given the last
        // vehicle. The walk therefore runs to its end here before anything else can start another
        // one.
        std::vector<int> numbers;
        for (VehicleInfo* v = CarClassManager::FirstVehicle(selection); v; v = CarClassManager::NextVehicle(selection))
            numbers.push_back(std::atoi(v->number));
        return numbers;
    }

    // class name -> chosen models, both upper-cased: a selection as a set.
    static std::map<std::string, std::set<std::string>> Contents(CarSelection& selection)
    {
        // Order is dropped and entries of the same class are merged. An entry that lists no model
        // still appears, with an empty set, because looking up its name creates the key.
        std::map<std::string, std::set<std::string>> contents;
        for (CarSelectionClass* e = selection.FirstEntry(); e; e = selection.NextEntry()) {
            auto& models = contents[Upper(e->GetClassName())];
            for (const char* m = e->FirstVehicle(); m; m = e->NextVehicle())
                models.insert(Upper(m));
        }
        return contents;
    }

    static std::string Upper(std::string text)
    {
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }

    static std::vector<int> Bytes(CarSelection& selection)
    {
        // The length belongs to the last encoding, so EncodeBytes has to come first. It returns
        // null for a selection that does not fit, which becomes an empty vector here.
        const uint8_t* bytes = selection.EncodeBytes();
        return bytes ? std::vector<int>(bytes, bytes + selection.GetByteLength()) : std::vector<int>();
    }

    static std::vector<UnresolvedItem> Decode(CarSelection& selection, const std::vector<uint8_t>& bytes,
                                              int* resolved = nullptr)
    {
        return selection.DecodeBytes(bytes.data(), static_cast<int>(bytes.size()), resolved);
    }

    // Appends the checksum of a name as the older form stores it: four bytes, lowest first. A name
    // of odd length is padded with the character '0' before it is summed, so "GTA" is summed as
    // "GTA0" while "A-Car2" stays as it is.
    static void PutChecksum(std::vector<uint8_t>& bytes, std::string name)
    {
        if (name.size() % 2)
            name += '0';
        const uint32_t sum = FletcherChecksum::Compute(name.data(), name.size());
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(sum >> (8 * i)));
    }
};

TEST_F(CarClassTest, TheGameDatabaseGivesTheTreeWithIdsAndWeights)
{
    LoadStandard();
    // Class names are found whatever their case, unlike the model names of a class.
    CarClassNode* ser = CarClassManager::FindClass("ser");
    ASSERT_NE(ser, nullptr);
    EXPECT_EQ(ser->GetId(), 1);
    EXPECT_EQ(ser->GetSortingWeight(), 7);
    EXPECT_EQ(ser->GetDisplayText(), "Series");
    EXPECT_EQ(ser->CountChildren(), 2); // "ID" and "sortingWeight" are no classes
    CarClassNode* gta1 = CarClassManager::FindClass("GTA1");
    ASSERT_NE(gta1, nullptr);
    EXPECT_EQ(gta1->GetParent(), CarClassManager::FindClass("GTA"));
    // Only the low byte of an id counts, as the byte form has room for no more: 262 finds the
    // class with id 6.
    EXPECT_EQ(CarClassManager::FindClassById(6 + 256), gta1);
    // CountAncestors adds to the number it is given, so the counter has to start at 0. GTA and SER
    // make 2.
    int ancestors = 0;
    gta1->CountAncestors(ancestors);
    EXPECT_EQ(ancestors, 2);
    // With a second argument only the subtree below that class is searched.
    EXPECT_EQ(CarClassManager::FindClass("GTA1", CarClassManager::FindClass("OTH")), nullptr);
    // The walk in pre-order by the child cursors, ending with the root's subtree.
    std::vector<std::string> order;
    // This call starts the root cursor that NextRootClass moves on below, so it must come before
    // the walk. NextInTree stays inside SER's subtree and returns null at its end instead of going
    // on to OTH.
    CarClassManager::FirstRootClass(true);
    for (CarClassNode* node = ser; node; node = node->NextInTree())
        order.push_back(node->GetName());
    EXPECT_EQ(order, (std::vector<std::string>{"SER", "GTA", "GTA1", "GTB"}));
    EXPECT_EQ(CarClassManager::NextRootClass(), CarClassManager::FindClass("OTH"));
    EXPECT_EQ(CarClassManager::NextRootClass(), nullptr);
}

TEST_F(CarClassTest, ClassFilesReplaceTheGameDatabasesClasses)
{
    // A class file in a subfolder counts as well as one directly in the folder. As soon as there
    // are class files, the tree from SetUp is not used.
    WriteContentFile("GameData/Classes/b/more.gdb", "SpecialClassesNew\n{\n  NEW = New one\n  {\n    ID = 8\n    SUB = sub\n  }\n}\n");
    WriteContentFile("GameData/Classes/a.gdb", "SpecialClassesNew\n{\n  FIRST = first\n}\n");
    Car(1, "NEW", "N-Car", 1);
    Car(2, "GTA", "A-Car", 9);
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 2);
    CarClassManager::Load();
    EXPECT_EQ(CarClassManager::FindClass("SER"), nullptr);
    EXPECT_EQ(CarClassManager::FindClass("GTA"), nullptr); // its car named it, without an id
    // NEW and FIRST are the only roots. SUB is a class too, though it has no id, but it sits below
    // NEW.
    ASSERT_EQ(CarClassManager::CountRootClasses(), 2);
    EXPECT_EQ(CarClassManager::FirstRootClass(false)->GetName(), "FIRST");
    CarClassNode* added = CarClassManager::FindClass("NEW");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetId(), 8);
    EXPECT_EQ(added->GetDisplayText(), "New one");
    EXPECT_NE(CarClassManager::FindClass("SUB", added), nullptr);
    EXPECT_NE(added->FindModel("N-Car"), nullptr);
}

// The six cars go through the ways a vehicle is filed: by the first usable name in its list, by
// its class id when the name is unknown, into a new class when both name and id are unknown, or
// not at all.
TEST_F(CarClassTest, VehiclesAreFiledByClassNameOrId)
{
    // "FULL" and the blank name are passed over, so the car ends up in GTB.
    Car(1, "FULL, ,GTB", "B-Car", 30);
    Car(2, "notAI", "X-Car", 31);
    Car(3, "UNKNOWN", "U-Car", 32);
    // No class is called UNKNOWN2, but id 4 belongs to GTB, so the car is filed there and no class
    // is made for the name.
    Car(4, "UNKNOWN2", "U2-Car", 33, 4);
    // Neither the name nor id 77 exists. Having an id is what lets the car create a class, as a
    // root with its own name as display text; car 3, without one, creates none.
    Car(5, "FRESH", "F-Car", 34, 77);
    Car(6, "GTB", "B-Car", 30);
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 6);
    CarClassManager::Load();

    CarClassNode* gtb = CarClassManager::FindClass("GTB");
    // B-Car and U2-Car; the two cars of model B-Car share one model entry.
    ASSERT_EQ(gtb->CountModels(), 2);
    EXPECT_EQ(gtb->FindModel("B-Car")->CountAllVehicles(), 2);
    EXPECT_EQ(gtb->FindModel("b-car"), nullptr); // model names compare exactly
    EXPECT_NE(gtb->FindModel("U2-Car"), nullptr);
    EXPECT_EQ(CarClassManager::FindClass("UNKNOWN"), nullptr);
    EXPECT_EQ(CarClassManager::FindClass("UNKNOWN2"), nullptr);
    EXPECT_EQ(RaceSetup::GetVehicleAt(0)->classId, 4); // the class's id was taken

    CarClassNode* fresh = CarClassManager::FindClass("FRESH");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetParent(), nullptr);
    EXPECT_EQ(fresh->GetId(), 77);
    EXPECT_EQ(fresh->GetDisplayText(), "FRESH");

    // Every filed vehicle is in the full filter; the "notai" and unknown ones are not.
    CarSelection all;
    CarClassManager::FillWithAllClasses(all);
    // Cars 1, 4, 5 and 6. The current filter must give the same number, so loading the classes has
    // to leave it filled.
    EXPECT_EQ(CarClassManager::CountVehicles(all), 4);
    EXPECT_EQ(CarClassManager::CountVehicles(CarClassManager::GetCurrentFilter()), 4);
}

TEST_F(CarClassTest, AWholeClassEntryReachesItsChildrenOnlyOnceNormalised)
{
    LoadStandard();
    CarSelection selection;
    // An entry that lists no model stands for every model filed directly in its class, but not for
    // those of the classes below it.
    selection.AddEntry("SER", true);
    EXPECT_EQ(Allowed(selection), (std::vector<int>{5}));
    CarClassManager::NormalizeSelection(selection);
    // The order is that of the tree, not of the car numbers: SER's own car first, then GTA, GTA1
    // and GTB.
    EXPECT_EQ(Allowed(selection), (std::vector<int>{5, 1, 2, 3, 4}));

    // A class with children none of which is selected gains its whole subtree, its own
    // entry every model even when it listed some.
    CarSelection gta;
    gta.AddVehicle("A-Car", "GTA");
    CarClassManager::NormalizeSelection(gta);
    EXPECT_EQ(Contents(gta), (std::map<std::string, std::set<std::string>>{{"GTA", {"A-CAR", "A-CAR2"}},
                                                                            {"GTA1", {"A1-CAR"}}}));
    // A listed model stays alone when a child is selected too.
    CarSelection some;
    some.AddVehicle("A-Car", "GTA");
    some.AddEntry("GTA1", true);
    CarClassManager::NormalizeSelection(some);
    EXPECT_EQ(Contents(some), (std::map<std::string, std::set<std::string>>{{"GTA", {"A-CAR"}}, {"GTA1", {"A1-CAR"}}}));
    EXPECT_EQ(Allowed(some), (std::vector<int>{1, 3}));
}

// A car counts as custom by the name of its team folder. Custom cars are let through unless the
// selection says otherwise, so both cars of GTB show at first.
TEST_F(CarClassTest, CustomTeamVehiclesFollowTheSelectionsFlag)
{
    StandardCars();
    Car(7, "GTB", "B-Car", 30, -1, "CUSVEH_FILE_Mine");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 7);
    CarClassManager::Load();
    CarSelection selection;
    selection.AddEntry("GTB", true);
    EXPECT_EQ(Allowed(selection), (std::vector<int>{4, 7}));
    selection.SetIncludeCustom(false);
    EXPECT_EQ(Allowed(selection), (std::vector<int>{4}));
}

TEST_F(CarClassTest, OnlyTheFirstReachedRootIsSearchedForTheFirstVehicle)
{
    LoadStandard();
    // The models of an entry are not checked against the tree when they are added, so a selection
    // can name a model its class does not hold.
    CarSelection selection;
    selection.AddVehicle("O-Car", "SER"); // SER lists a model it does not have
    selection.AddVehicle("O-Car", "OTH");
    EXPECT_EQ(CarClassManager::FirstVehicle(selection), nullptr);
    // The count and the access by index follow the same walk as FirstVehicle, so they come out
    // empty with it.
    EXPECT_EQ(CarClassManager::CountVehicles(selection), 0);
    EXPECT_EQ(CarClassManager::GetVehicleAt(0, selection), nullptr);

    CarSelection two;
    two.AddEntry("GTB", true);
    two.AddEntry("OTH", true);
    EXPECT_EQ(Allowed(two), (std::vector<int>{4, 6}));
    EXPECT_EQ(CarClassManager::CountVehicles(two), 2);
    EXPECT_EQ(CarClassManager::GetVehicleAt(1, two), RaceSetup::GetVehicleAt(5));
    // An index past the end gives the last allowed vehicle, not null; null is left for a selection
    // that allows none.
    EXPECT_EQ(CarClassManager::GetVehicleAt(9, two), RaceSetup::GetVehicleAt(5));
}

// Follows one class through a selection: added with its ancestors, counted, removed and pruned,
// then lists of names and the restriction to a single class.
TEST_F(CarClassTest, SelectionEditsFollowTheTree)
{
    LoadStandard();
    CarClassNode* gta1 = CarClassManager::FindClass("GTA1");
    CarSelection selection;
    // The ancestors are added from the nearest upwards, GTA before SER, as entries without models.
    gta1->AddAncestorsToSelection(selection);
    gta1->AddAllModelsToSelection(selection);
    EXPECT_EQ(selection.FirstEntry()->GetClassName(), "GTA"); // parent first
    EXPECT_TRUE(gta1->IsInSelection(selection, false));
    EXPECT_TRUE(CarClassManager::FindClass("SER")->HasSelectedDescendant(selection));
    // GTA alone; GTA1 is deeper down and is not counted as a child of SER.
    EXPECT_EQ(CarClassManager::FindClass("SER")->CountSelectedChildren(selection), 1);
    EXPECT_EQ(gta1->GetSelectedCount(selection, false), 1);
    // GTB has no entry of its own, so with true the count is taken from its parent's entry, which
    // lists no models and gives 0. OTH has neither an entry nor a parent, and -1 keeps that apart
    // from an entry without models.
    EXPECT_EQ(CarClassManager::FindClass("GTB")->GetSelectedCount(selection, true), 0); // SER's entry
    EXPECT_EQ(CarClassManager::FindClass("OTH")->GetSelectedCount(selection, true), -1);

    gta1->RemoveFromSelection(selection, false);
    // Pruning comes after the removal because an ancestor goes only when none of its children is
    // selected. GTA is dropped first, which then leaves SER without a selected child.
    gta1->PruneAncestors(selection); // GTA and SER have no selected child left
    EXPECT_EQ(selection.CountEntries(), 0);

    CarSelection list;
    // With true a name that is already there is not added again, and case does not matter, so
    // "gta" adds nothing.
    list.AddEntriesFromList("GTA,gta,GTB", true);
    EXPECT_EQ(list.CountEntries(), 2);
    // GTA allows A-Car as a whole class, but only models listed by name are looked for here.
    EXPECT_EQ(list.FindEntryListingModel("A-Car"), nullptr);
    list.AddVehicle("A-Car", "gta");
    list.AddVehicle("a-car", "GTA");
    // The second call differs from the first only in case, so the model is listed once.
    EXPECT_EQ(list.FindEntry("GTA")->CountVehicles(), 1);
    EXPECT_EQ(list.ContainsVehicle("A-CAR", "gta"), list.FindEntry("GTA"));
    // The restriction changes the selection itself: the other entries are removed and the one that
    // is left is returned.
    EXPECT_EQ(list.RestrictToClass("gtb"), list.FindEntry("GTB"));
    EXPECT_EQ(list.CountEntries(), 1);
    // Restricting to a class the selection reached keeps an entry for it.
    CarSelection reached;
    reached.AddEntry("SER", true);
    // GTA1 lies two levels below SER, the only class selected, and still counts as reached.
    CarSelectionClass* kept = reached.RestrictToClass("GTA1");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetClassName(), "GTA1");
    CarSelection unreached;
    unreached.AddEntry("OTH", true);
    // OTH is a different root, so GTA1 was not reached and there is no entry to return.
    EXPECT_EQ(unreached.RestrictToClass("GTA1"), nullptr);
}

// The name index answers after every kind of edit as a fresh look at the entries would:
// edits through the selection and through its entries, a model listed by two entries
// losing one of them, copies, and edits of another selection in between.
TEST_F(CarClassTest, TheNameIndexFollowsEveryEdit)
{
    CarSelection selection, other;
    // Asking before the first edit matters: an answer kept from the empty selection would be out
    // of date after the next line.
    EXPECT_FALSE(selection.HasEntryNamed("gta"));
    CarSelectionClass* gta = selection.AddEntry("GTA", true);
    EXPECT_TRUE(selection.HasEntryNamed("gta"));
    // The edit goes through the entry and not through the selection, which must notice it all the
    // same.
    gta->AddVehicle("A-Car");
    selection.AddVehicle("a-car", "GTB");
    other.AddVehicle("O-Car", "OTH");
    EXPECT_TRUE(selection.ListsModelNamed("a-car"));
    EXPECT_FALSE(selection.ListsModelNamed("o-car"));
    // The model is removed here with different case than it was added with, and only from this
    // entry.
    gta->RemoveVehicle("A-CAR");
    EXPECT_TRUE(selection.ListsModelNamed("a-car")); // GTB still lists it
    selection.RemoveVehicle("A-Car", "GTB");
    EXPECT_FALSE(selection.ListsModelNamed("a-car"));
    // The copy takes over the name as well as the models, so the entry that was GTA is OTH from
    // now on.
    gta->CopyFrom(*other.FindEntry("OTH"));
    EXPECT_FALSE(selection.HasEntryNamed("gta"));
    EXPECT_TRUE(selection.HasEntryNamed("oth"));
    EXPECT_TRUE(selection.ListsModelNamed("o-car"));
    // This removes the entry gta points to, so the pointer must not be used after this line.
    selection.RemoveEntry("oth");
    EXPECT_FALSE(selection.ListsModelNamed("o-car"));
    EXPECT_EQ(selection.FindEntry("GTB"), selection.GetEntryAt(0));
    // Assign copies the entries themselves: the model added to the copy in the next line must not
    // show in the source.
    other.Assign(selection);
    other.FindEntry("gtb")->AddVehicle("B-Car");
    EXPECT_TRUE(other.ListsModelNamed("b-car"));
    EXPECT_FALSE(selection.ListsModelNamed("b-car"));
    selection.Clear();
    EXPECT_FALSE(selection.HasEntryNamed("gtb"));
    selection.AddEntriesFromList("X,x", false);
    EXPECT_EQ(selection.FindEntry("x"), selection.GetEntryAt(0)); // the first of a name
}

TEST_F(CarClassTest, DisplayNames)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> entries; // class, model or null
        const char* shown;
    };
    // Entries that list models decide the name. If exactly one does, its class is shown and the
    // entries without models are ignored; if two do, the result is "CUSTOM". When none lists a
    // model, a lone entry gives its class name and three give "CUSTOM".
    const Case cases[] = {
        {{}, ""},
        {{{"GTA", nullptr}}, "GTA"},
        {{{"SER", nullptr}, {"GTA", "A-Car"}}, "GTA"},
        {{{"SER", "S-Car"}, {"GTA", "A-Car"}}, "CUSTOM"},
        {{{"SER", "S-Car"}, {"GTA", nullptr}}, "SER"},
        {{{"SER", nullptr}, {"GTA", nullptr}, {"GTB", nullptr}}, "CUSTOM"},
    };
    for (const Case& c : cases) {
        CarSelection selection;
        for (const auto& [name, model] : c.entries) {
            CarSelectionClass* entry = selection.AddEntry(name, false);
            if (model)
                entry->AddVehicle(model);
        }
        EXPECT_STREQ(selection.GetDisplayName(), c.shown);
    }
}

TEST_F(CarClassTest, SlotClassesAndOptionalModels)
{
    LoadStandard();
    EXPECT_TRUE(CarClassManager::IsOptionalModelId(73));
    // Model ids count by their low byte as well: 329 - 256 = 73.
    EXPECT_TRUE(CarClassManager::IsOptionalModelId(329));
    EXPECT_FALSE(CarClassManager::IsOptionalModelId(74));

    Slot slot;
    // A slot without a vehicle has class id -1 and an empty text.
    EXPECT_EQ(CarClassManager::GetSlotVehicleClassId(slot), -1);
    EXPECT_EQ(CarClassManager::GetSlotVehicleClassText(slot, true), "");
    slot.SetVehicleByIndex(2); // "FULL, GTA1"
    // The id is that of GTA1; "FULL" comes first in the car's list but is no class of the tree.
    // The flag below chooses between the display text and the name.
    EXPECT_EQ(CarClassManager::GetSlotVehicleClassId(slot), 6);
    EXPECT_EQ(CarClassManager::GetSlotVehicleClassText(slot, true), "GT A1");
    EXPECT_EQ(CarClassManager::GetSlotVehicleClassText(slot, false), "GTA1");
}

TEST_F(CarClassTest, ThePlayersCarIsMovedIntoAFilterThatLacksIt)
{
    LoadStandard();
    gPlayerFile[pf::SettingsType].Set(0);
    // Index 5 is the car of OTH, which a filter for GTB does not allow.
    gPlayerFile[pf::VehicleFile].Set(RaceSetup::GetVehiclePath(5).c_str());
    CarSelection gtb;
    gtb.AddEntry("GTB", true);
    CarClassManager::EnsurePlayerVehicleInFilter(gtb);
    // GTB's only car has index 3. The vehicle, the reserved vehicle and the driver have to change
    // together, or the player file would describe two different cars.
    EXPECT_STREQ(gPlayerFile[pf::VehicleFile].Get(), RaceSetup::GetVehiclePath(3).c_str());
    EXPECT_STREQ(gPlayerFile[pf::ReservedVehicleFile].Get(), RaceSetup::GetVehiclePath(3).c_str());
    EXPECT_STREQ(gPlayerFile[pf::DriverName].Get(), "D4");

    CarSelection none;
    none.AddEntry("NOSUCH", true);
    CarClassManager::EnsurePlayerVehicleInFilter(none);
    // A filter that allows no vehicle offers nothing to move to, so the player keeps the car from
    // before.
    EXPECT_STREQ(gPlayerFile[pf::VehicleFile].Get(), RaceSetup::GetVehiclePath(3).c_str());
}

// The current form starts with 20 and the number of classes; each class follows as its id, its
// number of models and the model ids.
TEST_F(CarClassTest, TheCurrentFormCarriesClassAndModelIds)
{
    StandardCars();
    // A custom copy listed first, with an id of its own, never names the model.
    Car(0, "GTA", "A-Car", 99, -1, "CUSVEH_FILE_First");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 7);
    CarClassManager::Load();

    CarSelection selection;
    selection.AddVehicle("A-Car", "GTA");
    selection.AddVehicle("A-Car2", "GTA");
    selection.AddVehicle("No-Such-Car", "GTA");
    // One class, id 3, with the two models 9 and 12. No-Such-Car has no id to write, so it is left
    // out of the model count too. For A-Car the id is 9 and not the custom car's 99.
    EXPECT_EQ(Bytes(selection), (std::vector<int>{20, 1, 3, 2, 9, 12}));

    CarSelection missing;
    missing.AddEntry("NOSUCH", false);
    missing.AddVehicle("A-Car", "GTA");
    missing.AddVehicle("A-Car2", "GTA");
    EXPECT_EQ(Bytes(missing), (std::vector<int>{20, 2, 3, 2, 9, 12}));
}

// An unresolved item is a pair of an id and the class it belongs to, with -1 in second place when
// the class itself is unknown.
TEST_F(CarClassTest, DecodingReportsWhatThisInstallationLacks)
{
    LoadStandard();
    CarSelection selection;
    int resolved = -1;
    // Class 99 does not exist here, so its models 1 and 2 cannot be looked up either, and all
    // three are reported.
    auto items = Decode(selection, {20, 1, 99, 2, 1, 2}, &resolved);
    EXPECT_EQ(items, (std::vector<UnresolvedItem>{{99, -1}, {1, 99}, {2, 99}}));
    EXPECT_EQ(selection.CountEntries(), 0);
    EXPECT_EQ(resolved, 0);

    // GTA is known but has no model 77, while model 20 of GTA1 resolves. One missing model does
    // not stop the record after it from being read.
    items = Decode(selection, {20, 2, 3, 1, 77, 6, 1, 20}, &resolved);
    EXPECT_EQ(items, (std::vector<UnresolvedItem>{{77, 3}}));
    EXPECT_EQ(resolved, 1);
    // Decoding GTA1 brings in its ancestors as entries without models, so SER appears although the
    // bytes do not mention it.
    EXPECT_EQ(Contents(selection),
              (std::map<std::string, std::set<std::string>>{{"GTA1", {"A1-CAR"}}, {"GTA", {}}, {"SER", {}}}));
}

// The older form has no leading 20: it begins with the number of classes, and each class is its
// name's checksum, a model count and the checksums of the models.
TEST_F(CarClassTest, TheOlderFormResolvesByNameChecksums)
{
    LoadStandard();
    std::vector<uint8_t> bytes = {2};
    PutChecksum(bytes, "GTA");
    bytes.push_back(2);
    PutChecksum(bytes, "A-Car2");
    PutChecksum(bytes, "Nothing");
    PutChecksum(bytes, "ZZZ");
    bytes.push_back(1);
    PutChecksum(bytes, "O-Car");
    CarSelection selection;
    int resolved = 0;
    // A checksum that matches nothing yields no id to report, so the items carry 0 and -1.
    EXPECT_EQ(Decode(selection, bytes, &resolved), (std::vector<UnresolvedItem>{{0, -1}, {0, -1}}));
    EXPECT_EQ(resolved, 1);
    EXPECT_EQ(Contents(selection), (std::map<std::string, std::set<std::string>>{{"GTA", {"A-CAR2"}}, {"SER", {}}}));

    // A leading 21 gives neither entries nor unresolved items, and what the selection held from
    // the previous decoding is gone.
    EXPECT_TRUE(Decode(selection, {21, 1, 3, 0}, &resolved).empty());
    EXPECT_EQ(selection.CountEntries(), 0);
}

TEST_F(CarClassTest, ANormalisedSelectionSurvivesItsByteForm)
{
    LoadStandard();
    // Each as the menus build them: a class comes with its ancestors.
    const std::vector<std::vector<std::pair<const char*, const char*>>> table = {
        {{"SER", nullptr}},
        {{"OTH", nullptr}},
        {{"SER", nullptr}, {"GTA", "A-Car2"}},
        {{"SER", nullptr}, {"GTA", nullptr}, {"GTA1", nullptr}},
        {{"SER", nullptr}, {"GTB", nullptr}, {"OTH", "O-Car"}},
        {{"SER", "S-Car"}, {"GTA", "A-Car"}, {"GTA1", "A1-Car"}, {"GTB", nullptr}},
    };
    for (size_t i = 0; i < table.size(); ++i) {
        CarSelection selection;
        for (const auto& [name, model] : table[i]) {
            CarSelectionClass* entry = selection.AddEntry(name, true);
            if (model)
                entry->AddVehicle(model);
        }
        // Both sides are normalised before they are compared, because a selection and its decoded
        // form may express the same classes with different entries.
        CarClassManager::NormalizeSelection(selection);
        const uint8_t* bytes = selection.EncodeBytes();
        ASSERT_NE(bytes, nullptr);
        CarSelection decoded;
        // The bytes still belong to the first selection, so it must not be edited or encoded again
        // before they are decoded.
        EXPECT_TRUE(decoded.DecodeBytes(bytes, selection.GetByteLength(), nullptr).empty()) << i;
        CarClassManager::NormalizeSelection(decoded);
        EXPECT_EQ(Contents(decoded), Contents(selection)) << i;
        EXPECT_EQ(Allowed(decoded), Allowed(selection)) << i;
    }
}

TEST_F(CarClassTest, FormsThatRunPastTheirBytesDecodeNothing)
{
    // The message checked after the loop is read from the trace, so tracing has to be on before
    // the decoding.
    Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
    LoadStandard();
    // The second form holds two complete records before the third is missed, and even those must
    // not be kept. For the empty form data() may be a null pointer, so the length has to be looked
    // at before any byte.
    const std::vector<std::vector<uint8_t>> broken = {
        {20, 1, 3, 2, 9},           // one byte short
        {20, 3, 3, 1, 9, 4, 1, 30}, // the count claims a third record
        {20},                       // no count
        {},                         // no bytes at all
        {1, 1, 2, 3},               // an older record cut inside its checksum
    };
    for (const auto& bytes : broken) {
        CarSelection selection;
        // The entry and the 5 below make sure that a failed decoding clears the selection and the
        // count and does not just leave them as they were.
        selection.AddEntry("GTA", true);
        int resolved = 5;
        EXPECT_EQ(Decode(selection, bytes, &resolved), (std::vector<UnresolvedItem>{{0, -1}}));
        EXPECT_EQ(selection.CountEntries(), 0);
        EXPECT_EQ(resolved, 0);
    }
    EXPECT_NE(ReadTrace().find("runs past its end"), std::string::npos);

    // A form longer than its 256 bytes is never read past them.
    std::vector<uint8_t> long_form(300, 0);
    // One record of class 4 with 255 models: 2 + 2 + 255 = 259 bytes. The vector has 300, so only
    // the limit of 256 can make this fail.
    long_form[0] = 20;
    long_form[1] = 1;
    long_form[2] = 4;
    long_form[3] = 255;
    CarSelection selection;
    EXPECT_EQ(Decode(selection, long_form), (std::vector<UnresolvedItem>{{0, -1}}));
}

TEST_F(CarClassTest, AFormNeedingMoreThan256BytesIsNotWritten)
{
    Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
    LoadStandard();
    CarSelection selection;
    // With false each call adds a new entry even for a class that is already there, which is how
    // one class fills the form: 84 x 3 = 252 bytes, plus 2 for the leading 20 and the class count.
    for (int i = 0; i < 84; ++i)
        selection.AddEntry("GTB", false)->AddVehicle("B-Car"); // 3 bytes each
    selection.AddEntry("GTA", false);                          // 2 bytes: 256 in all
    EXPECT_EQ(Bytes(selection).size(), 256u);
    CarSelection over;
    // 2 + 85 x 3 = 257, one byte too many. Nothing is cut off to make it fit: the whole form is
    // refused and the length goes to 0.
    for (int i = 0; i < 85; ++i)
        over.AddEntry("GTB", false)->AddVehicle("B-Car"); // 257 bytes
    EXPECT_EQ(over.EncodeBytes(), nullptr);
    EXPECT_EQ(over.GetByteLength(), 0);
    EXPECT_NE(ReadTrace().find("does not fit 256 bytes"), std::string::npos);
}

} // namespace
