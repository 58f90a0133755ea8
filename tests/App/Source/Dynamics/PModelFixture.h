#pragma once
// Model files written into the test's own folder, and the loader's error file read back.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "App/Source/Dynamics/PModel/PModel.h"
#include "support/ProgramState.h"

class PModelFileTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        tarn::PModel::ResetGains();
    }
    void TearDown() override
    {
        tarn::PModel::ResetGains();
        ProgramTest::TearDown();
    }

    // Writes a model file under the test's folder and gives its path.
    std::string WriteModel(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = root_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // The text of "pmodel_error.txt" in the user's log folder ("" when there is none).
    std::string ErrorText() const
    {
        std::ifstream in(ErrorFilePath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::path ErrorFilePath() const
    {
        return std::filesystem::path(UserDir()) / "UserData" / "Log" / "pmodel_error.txt";
    }

    static std::string LayoutPath(const char* name) { return std::string(PMODEL_LAYOUT_DIR) + "/" + name; }
};
