#pragma once
// Raised by a writer asked for a file that would break a limit of its layout (a field
// width, a count, a size the reader checks): the file is not written, and the message
// says which limit.
#include <stdexcept>

namespace assetwriter {

class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace assetwriter
