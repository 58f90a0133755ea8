#pragma once
// Whole-file reads and writes and line splitting for tests that set up or inspect files
// on disk. Dependency-free, so every test binary can use it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// A file's whole content as bytes; empty when it cannot be read.
inline std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the bytes as the whole file, making its folders as needed.
inline void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The text's lines, without their line ends.
inline std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A results file from its first "[Slot" on: the per-car sections, without the header
// whose time stamp differs between runs.
inline std::string ResultsSections(const std::string& results)
{
    const size_t first = results.find("[Slot");
    return first == std::string::npos ? std::string() : results.substr(first);
}

} // namespace testing_support
