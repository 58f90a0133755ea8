#pragma once
// The choice pages' tests: the game's screens (so that buttons are made by type name) with
// one shown page, cars of the test's own filed under one class that the car selection
// holds, and menu pictures written into the content folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/Vfs.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"

namespace choice_test {

class ChoicePageTest : public testing_support::ProgramTest {
protected:
    static constexpr const char* kClass = "TESTCLASS";

    void SetUp() override
    {
        ProgramTest::SetUp();
        tarn::CarClassManager::Reset();
        ::VfsReset();
        ::SetPlatformFileSystemActive(1);
        screens_ = new tarn::AppOptions();
        layer_ = tarn::test::AddLayer(*screens_, "MAIN");
        page_ = tarn::test::AddPage(*screens_, layer_, "PAGE");
        screens_->GoToPage("PAGE", false);
    }

    void TearDown() override
    {
        tarn::Options_Screens::SetCurrent(screens_);
        tarn::Options_Screens::Destroy();
        tarn::CarClassManager::Reset();
        ProgramTest::TearDown();
    }

    // A car of the class, appended to the vehicle list and filed in the class tree; the
    // car selection holds the class.
    tarn::VehicleInfo* AddCar(const std::string& make, const std::string& model, const std::string& driver,
                              const std::string& driver2 = "", const std::string& team = "Team")
    {
        auto entry = std::make_unique<tarn::VehicleInfo>();
        const int n = tarn::RaceSetup::GetVehicleCount();
        entry->filePath = "GAMEDATA/TEAMS/TEST/CAR_" + std::to_string(n) + ".CAR";
        auto copy = [](char* field, size_t size, const std::string& text) {
            std::snprintf(field, size, "%s", text.c_str());
        };
        copy(entry->make, sizeof(entry->make), make);
        copy(entry->model, sizeof(entry->model), model);
        copy(entry->driver[0], sizeof(entry->driver[0]), driver);
        copy(entry->driver[1], sizeof(entry->driver[1]), driver2);
        copy(entry->team, sizeof(entry->team), team);
        copy(entry->classes, sizeof(entry->classes), kClass);
        copy(entry->description, sizeof(entry->description), "#" + std::to_string(n) + " " + driver);
        copy(entry->number, sizeof(entry->number), std::to_string(n));
        entry->classId = 7;
        tarn::VehicleInfo* vehicle = tarn::RaceSetup::AppendVehicle(std::move(entry));
        tarn::CarClassManager::AddVehicle(vehicle);
        if (!tarn::CarClassManager::GetCarSelectionFilter().FindEntry(kClass))
            tarn::CarClassManager::GetCarSelectionFilter().AddEntry(kClass, true);
        return vehicle;
    }

    void Drive(const tarn::VehicleInfo* vehicle)
    {
        tarn::gPlayerFile[tarn::pf::VehicleFile].Set(vehicle->filePath.c_str());
    }

    // A menu picture in the content's texture folder (its bytes are never decoded here).
    tarn::MenuSurface* Picture(const std::string& name)
    {
        WriteContentFile("UIData/Menu/Textures/" + name, "picture");
        ::VfsReset();
        ::SetPlatformFileSystemActive(1);
        return screens_->LoadSurface(name.c_str(), false, false, false);
    }

    // A registered attribute set of that size with foreground frames on the pictures, and
    // background frames on the others.
    tarn::Options_GizmoBaseAttributes* AddSet(const char* name, int w, int h,
                                              std::initializer_list<const char*> fronts,
                                              std::initializer_list<const char*> backs = {})
    {
        auto* set = new tarn::Options_GizmoBaseAttributes();
        set->SetName(name);
        set->SetSize(w, h);
        set->screens = screens_;
        for (const char* front : fronts)
            set->AddFrame(0, h, 0, w, Picture(front), false, nullptr);
        for (const char* back : backs)
            set->AddBackgroundFrame(0, h, 0, w, Picture(back), false, nullptr);
        screens_->GetAttributeSets().Add(set);
        return set;
    }

    template <typename G>
    G* Place(G* gizmo, int top, int left, int w, int h)
    {
        gizmo->SetRect(top, top + h, left, left + w);
        screens_->AddGizmoToPage(gizmo, page_);
        return gizmo;
    }

    // Ends with the file-name part's name.
    static std::string FileName(const char* path)
    {
        std::string text = path ? path : "";
        const size_t cut = text.find_last_of("\\/");
        return cut == std::string::npos ? text : text.substr(cut + 1);
    }

    tarn::AppOptions* screens_ = nullptr;
    tarn::Options_Layer* layer_ = nullptr;
    tarn::Options_Page* page_ = nullptr;
};

} // namespace choice_test
