#pragma once
// A content folder with one car, Alpha/Car1, whose definition and the files it names the
// tests write themselves. The game data's folders are relative to the working folder, so
// the tests work inside the content folder and go back afterwards.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/VehicleData/tires.h"
#include "App/Source/VehicleData/vehfilereader.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "support/ProgramState.h"

namespace vehdef_test {

class VehicleDefTest : public testing_support::ProgramTest {
protected:
    static constexpr const char* kCarFolder = "GameData/Teams/Alpha/Car1/";
    // The folder as the game data names it.
    static constexpr const char* kCarFolderName = ".\\GAMEDATA\\TEAMS\\ALPHA\\CAR1\\";

    void SetUp() override
    {
        ProgramTest::SetUp();
        before_ = std::filesystem::current_path();
        std::filesystem::current_path(ContentDir());
        tarn::VehicleFileReader::Reset();
    }

    void TearDown() override
    {
        tarn::VehicleFileReader::Reset();
        tarn::TireManager::Clear();
        std::filesystem::current_path(before_);
        ProgramTest::TearDown();
    }

    // Writes a file of the car's folder; the name the game data would give it.
    std::string WriteCarFile(const std::string& name, const std::string& text)
    {
        WriteContentFile(kCarFolder + name, text);
        VfsReset();
        return kCarFolderName + name;
    }

    // Writes the definition (or setup file) and loads it over params and setup.
    int Load(const std::string& text, tarn::VehicleLoadKind kind = tarn::VehicleLoadKind::Full,
             const std::string& name = "Alpha.hdv")
    {
        const std::string path = WriteCarFile(name, text);
        return params.LoadFile(path.c_str(), setup, kind);
    }

    void StartTrace() { Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/"); }

    tarn::VehicleParams params;
    tarn::VehicleSetup setup;

private:
    std::filesystem::path before_;
};

} // namespace vehdef_test
