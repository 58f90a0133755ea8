#pragma once
// Helpers shared by the vehicle and track list sources.
#include <cstdint>
#include <string>

namespace tarn {

// The name under which the file layer opens a content file (a path relative to the
// content folder).
// "SMALL", "MEDIUM", "LARGE" and "LEFT", "RIGHT", "CENTER"; other words change nothing.
void ParseSizeWord(const char* word, int32_t& size);
void ParseAlignmentWord(const char* word, int32_t& alignment);
void ResetVehicleList();
// A path that a vehicle definition names (an INCLUDE, a gear file), relative to the folder
// of the file that names it: true with the path folded ("." and ".." resolved, "/" between
// parts) when it stays inside the game-data folder or the car's own folder tree; false for
// an absolute path or one that leads elsewhere.
bool ResolveInclude(const std::string& currentFolder, const char* value, const std::string& carFolder,
                    std::string& resolved);

} // namespace tarn
