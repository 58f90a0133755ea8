#pragma once
// Helpers shared by the vehicle and track list sources.
#include <cstdint>
#include <string>

namespace tarn {

// The name under which the file layer opens a content file (a path relative to the
// content folder).
std::string ContentFilePath(const std::string& path);
// "SMALL", "MEDIUM", "LARGE" and "LEFT", "RIGHT", "CENTER"; other words change nothing.
void ParseSizeWord(const char* word, int32_t& size);
void ParseAlignmentWord(const char* word, int32_t& alignment);
void ResetVehicleList();

} // namespace tarn
