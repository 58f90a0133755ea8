// Any text as a link to open: what is opened is an http or https address without blanks,
// control bytes or quotes, and never the text of a program to run.
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>

#include "App/Source/Frame/util.h"
#include "fuzz_check.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string address = tarn::WebLinkAddress(text.c_str());
    if (address.empty())
        return 0;
    Check(strncasecmp(address.c_str(), "http://", 7) == 0 || strncasecmp(address.c_str(), "https://", 8) == 0);
    for (unsigned char c : address)
        Check(c > ' ' && c < 0x7F && c != '"' && c != '\'');
    Check(tarn::IsWebLink(address.c_str()));
    return 0;
}
