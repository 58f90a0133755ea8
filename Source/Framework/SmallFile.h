#pragma once
// Reading the small text files the program takes in whole (settings, key and record
// files) without trusting what stands at the name: a FIFO or device would block or never
// end, and a huge file would be read into memory to no purpose.
#include <cstddef>
#include <string>

namespace tarn {

enum class SmallFileRead {
    kRead,    // *text holds the whole file
    kMissing, // nothing at the name (or a link to nothing)
    kRefused, // something is there but is not taken: *error says why
};

// Reads the regular file at path (links followed) whole into *text. Anything that is not
// a regular file is refused without blocking on it, and so is a file larger than
// maxBytes.
SmallFileRead ReadSmallFile(const std::string& path, size_t maxBytes, std::string* text, std::string* error);

} // namespace tarn
