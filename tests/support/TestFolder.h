#pragma once
// A temporary folder of the running test's own, made empty: named after the test and the
// process, so that tests run side by side, or two test programs at once, never share one.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace testing_support {

inline std::filesystem::path FreshTestFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("vorante-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    return root;
}

} // namespace testing_support
