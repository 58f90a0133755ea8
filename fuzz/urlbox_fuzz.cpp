// A server's message as the URL box handles it: the address lines, the word wrap with a
// font of fixed width, whether each row is a link and the word taken at every row and x.
// Every row's offset lies within the message, and the rows never run past it.
#include <cstdint>
#include <string>

#include "App/Source/Menu/motdboxes.h"
#include "fuzz_check.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const int available = data[0];
    const std::string message = tarn::O_UrlBox::PrepareMessage(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const auto width = [](const std::string& text) { return static_cast<int>(text.size()) * 5; };
    const auto rows = tarn::O_UrlBox::WrapText(message, available, width);
    Check(rows.size() <= message.size() + 1);
    for (const auto& row : rows) {
        Check(row.offset >= 0 && static_cast<size_t>(row.offset) <= message.size());
        Check(static_cast<size_t>(row.offset) + row.text.size() <= message.size());
        tarn::O_UrlBox::IsLinkAt(message, row.offset);
        for (int x = -1; x <= static_cast<int>(row.text.size()) * 5 + 5; x += 3) {
            const std::string word = tarn::O_UrlBox::WordAt(message, row.text, row.offset, x, width);
            Check(word.size() <= message.size());
        }
    }
    return 0;
}
