#pragma once
// Opening and reading the small text files the program takes in whole (settings, key,
// record and list files) without trusting what stands at the name: a FIFO or device
// would block or never end, and a huge file would be read into memory to no purpose.
#include <cstddef>
#include <string>

namespace plat {

enum class SmallFileRead {
    kRead,    // the file is open (or *text holds it whole)
    kMissing, // nothing at the name (or a link to nothing)
    kRefused, // something is there but is not taken: *error says why
};

// Whether a link at the name itself is followed to the file it names, or refused.
enum class SmallFileLinks { kFollow, kRefuse };

// Opens the regular file at path for reading, without blocking on anything else, and
// only when it holds at most maxBytes. On kRead *fd is the open descriptor (blocking
// reads, closed on exec), which the caller closes; otherwise *fd is -1 and *error says
// why. The type and size are checked on the open descriptor, so nothing can be swapped in
// between.
SmallFileRead OpenSmallFile(const std::string& path, size_t maxBytes, SmallFileLinks links, int* fd,
                            std::string* error);

// Reads the file that OpenSmallFile takes whole into *text. A file that grows beyond
// maxBytes while it is read is refused too.
SmallFileRead ReadSmallFile(const std::string& path, size_t maxBytes, std::string* text, std::string* error,
                            SmallFileLinks links = SmallFileLinks::kFollow);

} // namespace plat
