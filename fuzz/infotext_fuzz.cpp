// Arbitrary bytes as an info, championship or lesson text and as the help file: add-ons
// bring their own texts. The bytes are split into lines as a loaded file is, rendered with
// the info markup (every tag, also as the file's last line without its argument) and as
// the help of a page taken from the first line. Besides not crashing: no line is longer
// than its limit, and the help always shows at least one row.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/infolists.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<std::string> lines;
    SplitTextLines(text, size, Options_SelBoxInfo::kMaxLine, &lines);
    for (const std::string& line : lines)
        Check(!line.empty() && line.size() <= Options_SelBoxInfo::kMaxLine);

    Options_SelBoxInfo info(821);
    info.SetLines(lines);
    info.Render();

    std::vector<std::string> helpLines;
    SplitTextLines(text, size, Options_SelBoxHelp::kMaxLine, &helpLines);
    for (const std::string& line : helpLines)
        Check(line.size() <= Options_SelBoxHelp::kMaxLine);
    const std::string page = helpLines.empty() ? std::string() : helpLines.front();
    Options_SelBoxHelp help;
    help.SetLines(helpLines);
    help.Render(page.c_str());
    Check(help.GetRowCount() >= 1);
    help.Render(nullptr);
    Check(help.GetRowCount() >= 1);
    return 0;
}
