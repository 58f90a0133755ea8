#pragma once
// A fixture for the file tests: each test gets a temporary folder with a "content" folder
// (the mounted game content, through VORANTE_CONTENT_DIR) and a "local" folder that is
// the current directory, and starts with the file layer as at program start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Framework/SmartFile.h"
#include "Framework/Vfs.h"
#include "Platform/Content/Content.h"

class VfsFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string leaf = "vorante-files-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" +
                           info->name();
        for (char& c : leaf)
            if (c == '/')
                c = '_';
        root = fs::temp_directory_path() / leaf;
        fs::remove_all(root);
        content = root / "content";
        local = root / "local";
        fs::create_directories(content);
        fs::create_directories(local);
        previousDir = fs::current_path();
        fs::current_path(local);
        setenv("VORANTE_CONTENT_DIR", content.c_str(), 1);
        plat::content::Reset();
        VfsReset();
        KovUtility::MemoryFileList::Clear();
    }

    void TearDown() override
    {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::current_path(previousDir, ignored);
        unsetenv("VORANTE_CONTENT_DIR");
        VfsReset();
        KovUtility::MemoryFileList::Clear();
        plat::content::Reset();
        fs::remove_all(root, ignored);
    }

    // Platform active with writes kept local, as start-up leaves the layer.
    static void Mount()
    {
        SetPlatformFileSystemActive(1);
        SetPlatformFileSystemForReads(1);
    }

    static void Write(const std::filesystem::path& path, const std::string& bytes)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    static std::string Read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Reads a whole file through the layer; "<null>" when it does not open.
    static std::string ReadThroughLayer(const char* name)
    {
        VfsFile* file = VfsOpen(name, "rb");
        if (!file)
            return "<null>";
        std::string bytes;
        char buffer[4096];
        size_t got;
        while ((got = VfsRead(buffer, 1, sizeof(buffer), file)) > 0)
            bytes.append(buffer, got);
        VfsClose(file);
        return bytes;
    }

    std::filesystem::path root;
    std::filesystem::path content;
    std::filesystem::path local;
    std::filesystem::path previousDir;
};
