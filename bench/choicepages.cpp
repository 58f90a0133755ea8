// The page entry of the three choice pages the button holder fills, as a share of a 60 Hz
// frame: the make page and the driver page over 1,000 cars of 40 makes, and the track page
// over 200 tracks in 12 categories. Each entry builds every button of the page and the
// leave that follows deletes them, as a visit does.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/dynbuttons.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "BenchSupport.h"
#include "Framework/ConfigTree.h"
#include "Framework/Vfs.h"
#include "support/MenuScreens.h"

namespace {

// One 60 Hz frame is 1e9 / 60, about 16,666,667 ns; times stay in nanoseconds until they are
// printed.
constexpr double kFrameNanoseconds = 1e9 / 60.0;
// 1,000 cars over 40 makes give 25 cars a make. 200 tracks do not divide evenly by 12, so
// categories 0 to 7 get 17 tracks and 8 to 11 get 16.
constexpr int kCars = 1000, kMakes = 40, kTracks = 200, kCategories = 12;

// Puts one holder on the page, has the caption choose what it fills, times enter and leave as a
// pair, then takes the holder off again. The attribute sets named in the caption must already be
// among the screens' sets.
void Measure(tarn::AppOptions* screens, tarn::Options_Page* page, const char* what, const std::string& caption)
{
    auto* holder = new tarn::Options_DynButtonHolder();
    holder->SetRect(0, 1, 0, 1);
    screens->AddGizmoToPage(holder, page);
    holder->SetCaption1(caption.c_str());
    holder->Init();
    size_t buttons = 0;
    const double ns = bench::NanosecondsPer(5, [&](long iterations) {
        for (long i = 0; i < iterations; ++i) {
            holder->OnPageEnter();
            // The count has to be read between the two calls, while the buttons still exist. Each
            // pass overwrites it, so the last pass is the one printed.
            buttons = holder->GetEntries().size();
            holder->OnPageLeave();
        }
    });
    // A pair taking 8,333,333 ns would print as 8.333 ms and 50.0 %.
    std::printf("%s page entry and leave (%zu buttons): %.3f ms, %.1f %% of a 60 Hz frame\n", what, buttons, ns / 1e6,
                100.0 * ns / kFrameNanoseconds);
    // Without this the next measurement would share the page with the earlier holder.
    page->RemoveGizmo(holder);
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("choicepages");
    // Set ahead of every load below, so that the lists are read from the scratch folder.
    setenv("VORANTE_CONTENT_DIR", folder.c_str(), 1);
    std::filesystem::create_directories(folder + "/GameData/Teams/Bench");
    std::filesystem::create_directories(folder + "/UIData/Menu/Textures");
    // Make and model come from the same remainder, with i % 3 as a variant: car 5 is "Make 5",
    // "Model 5-2", and car 45 is "Make 5", "Model 5-0". As 40 and 3 share no factor, each make
    // gets all three variants.
    for (int i = 0; i < kCars; ++i) {
        std::ofstream car(folder + "/GameData/Teams/Bench/Car" + std::to_string(i) + ".car");
        car << "Driver=\"Driver " << i << "\"\nMake=\"Make " << i % kMakes << "\"\nModel=\"Model " << i % kMakes
            << "-" << i % 3 << "\"\nClasses=\"BENCH\"\nClassID=3\n";
    }
    ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Bench.gdb", nullptr);
    for (int t = 0; t < kTracks; ++t) {
        const std::string id = "Track" + std::to_string(t);
        std::filesystem::create_directories(folder + "/GameData/Locations/" + id);
        std::ofstream(folder + "/GameData/Locations/" + id + "/" + id + ".TRK") << "SceneFile=" << id << ".scn\n";
        ConfigNode* race = gGameDatabase.AddNode(id.c_str(), "", "Bench.gdb", races);
        // The day stays within 1 to 28, so track 28 is back on 1 May and dates repeat among the
        // tracks.
        gGameDatabase.AddNode("EventDate", (std::to_string(1 + t % 28) + " May, 2032").c_str(), "Bench.gdb", race);
        gGameDatabase.AddNode("TrackNameShort", id.c_str(), "Bench.gdb", race);
        gGameDatabase.AddNode("Location", "Varn, Tarrow Island", "Bench.gdb", race);
        gGameDatabase.AddNode("Category", ("CAT" + std::to_string(t % kCategories)).c_str(), "Bench.gdb", race);
    }
    // The files hold just the word "picture", no image data; they give the surfaces requested
    // below a file to find.
    for (const char* picture : {"btn.tga", "Logo_Kestrel.tga", "Flag_Varnholm.tga", "Flag_custom.tga"})
        std::ofstream(folder + "/UIData/Menu/Textures/" + picture) << "picture";
    ::VfsReset();
    tarn::RaceSetup::LoadVehicleList();
    tarn::RaceSetup::LoadTrackList();
    tarn::CarClassManager::Load();
    // Every car file above names BENCH as its class, so this one entry covers all 1,000 cars.
    tarn::CarClassManager::GetCarSelectionFilter().AddEntry("BENCH", true);
    // The list must not be empty here. Whichever car comes first, its make has 25 cars, the figure
    // printed below for the player's make.
    tarn::gPlayerFile[tarn::pf::VehicleFile].Set(tarn::RaceSetup::GetVehicleAt(0)->filePath.c_str());

    auto* screens = new tarn::AppOptions();
    tarn::Options_Layer* layer = tarn::test::AddLayer(*screens, "MAIN");
    tarn::Options_Page* page = tarn::test::AddPage(*screens, layer, "PAGE");
    screens->GoToPage("PAGE", false);
    auto* set = new tarn::Options_GizmoBaseAttributes();
    // Captions refer to a set by this name, so the two must match letter for letter.
    set->SetName("CHOICE");
    set->SetSize(300, 44);
    // The frame rectangle covers the whole 300 by 44 size set just above.
    set->AddFrame(0, 44, 0, 300, screens->LoadSurface("btn.tga", false, false, false), false, nullptr);
    set->AddBackgroundFrame(0, 44, 0, 300, screens->LoadSurface("Logo_Kestrel.tga", false, false, false), false, nullptr);
    screens->GetAttributeSets().Add(set);
    auto* flags = new tarn::Options_GizmoBaseAttributes();
    flags->SetName("FLAGS");
    flags->SetSize(300, 44);
    flags->AddFrame(0, 44, 0, 300, screens->LoadSurface("btn.tga", false, false, false), false, nullptr);
    flags->AddBackgroundFrame(0, 44, 0, 300, screens->LoadSurface("Flag_Varnholm.tga", false, false, false), false,
                              nullptr);
    screens->GetAttributeSets().Add(flags);

    std::printf("%d cars of %d makes (%d of the player's make), %d tracks in %d categories\n", tarn::RaceSetup::GetVehicleCount(),
                kMakes, kCars / kMakes, tarn::RaceSetup::GetTrackCount(), kCategories);
    Measure(screens, page, "Make", "Manufacturer,APP_Button_Select_Make,CHOICE,0,0,0,50,10,APP_DYNBUTTON_CHANGEPAGE,CHOICE,CHOICE");
    Measure(screens, page, "Track", "Track,APP_Button_Select_Track,FLAGS,0,0,0,50,10,APP_DYNBUTTON_CHANGEPAGE,CHOICE,CHOICE");
    Measure(screens, page, "Driver", "DRIVER,APP_Button_Select_Team,FLAGS,0,0,0,50,10,APP_DYNBUTTON_CHANGEPAGE,CHOICE,CHOICE");
    std::printf("The class grid's page entry and the class list's marks are not measured here: their gizmos are "
                "not part of this program yet.\n");
    tarn::Options_Screens::Destroy();
    std::filesystem::remove_all(folder);
    return 0;
}
