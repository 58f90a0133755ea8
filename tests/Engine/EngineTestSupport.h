#pragma once
// A fixture for engine tests: every engine-wide state back to program start, and a
// temporary folder of the test's own.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Engine/cubeEngine.h"
#include "Framework/Vfs.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "../support/TestFiles.h"

namespace engine_testing {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::temp_directory_path() /
                ("vorante-engine-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        VfsReset();
        tarn::cubeEngine::Reset();
    }

    void TearDown() override
    {
        tarn::cubeEngine::Reset();
        VfsReset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // The absolute path of a name inside the test's folder.
    std::string PathOf(const std::string& relative) const { return (root_ / relative).string(); }

    // Writes a file (its folders made as needed) and returns its absolute path.
    std::string WriteFile(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path path = root_ / relative;
        testing_support::WriteWholeFile(path, bytes);
        return path.string();
    }

    std::filesystem::path root_;
};

// The same on the null graphics back end, put back to its start after the test.
class NullGraphicsTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        plat::gfx::ForceBackend(plat::gfx::Backend::Null);
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        plat::gfx::ResetGraphicsLayer();
    }
};

} // namespace engine_testing
