// Putting the content folder in place. The new set is written beside the old one and
// swapped in by renames, so that a run that fails half way (a full disc, a bad copy)
// leaves the content the program last ran on.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "Content.h"

namespace contentgen {

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

void WriteContentFolder(const ContentFiles& files, const std::vector<CopiedFile>& copies, const std::string& folder)
{
    const fs::path target = fs::absolute(fs::path(folder)).lexically_normal();
    const fs::path fresh = target.string() + ".new";
    const fs::path old = target.string() + ".old";
    std::error_code ignored;
    fs::remove_all(fresh, ignored);
    try {
        for (const auto& [path, bytes] : files)
            WriteFile(fresh / path, bytes);
        for (const CopiedFile& copy : copies) {
            std::ifstream in(copy.first, std::ios::binary);
            if (!in)
                throw std::runtime_error("cannot read " + copy.first);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (files.count(copy.second))
                throw std::runtime_error(copy.second + " is both generated and copied");
            WriteFile(fresh / copy.second, bytes);
        }
    } catch (const std::exception&) {
        fs::remove_all(fresh, ignored);
        throw;
    }
    fs::remove_all(old, ignored);
    std::error_code error;
    if (fs::exists(target)) {
        fs::rename(target, old, error);
        if (error) {
            fs::remove_all(fresh, ignored);
            throw std::runtime_error("cannot move the old content " + target.string() + " aside: " + error.message());
        }
    }
    fs::rename(fresh, target, error);
    if (error) {
        fs::rename(old, target, ignored);
        fs::remove_all(fresh, ignored);
        throw std::runtime_error("cannot put the new content in place at " + target.string() + ": " + error.message());
    }
    fs::remove_all(old, ignored);
}

} // namespace contentgen
