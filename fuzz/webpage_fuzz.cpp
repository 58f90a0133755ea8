// The news page's bytes as the worker takes them after the download: the header check,
// the line split and the markup of every line, with the picture names it would fetch.
// A kept line holds no line break, and a name that is fetched is a plain name.
#include <cstdint>
#include <cstring>
#include <string>

#include "App/Source/Menu/webpage.h"
#include "fuzz_check.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    PtrList<tarn::DictString> lines;
    const bool accepted = tarn::Options_Web::SplitPage(data, size, lines);
    Check(accepted || lines.GetCount() == 0);
    for (int i = 0; i < lines.GetCount(); ++i) {
        const char* text = lines.GetAt(i)->GetText();
        Check(std::strchr(text, '\n') == nullptr && std::strchr(text, '\r') == nullptr);
        if (tarn::Options_Web::KindOf(text) == tarn::Options_Web::LineKind::kImage && i + 1 < lines.GetCount()) {
            const std::string name = tarn::Options_Web::Normalise(lines.GetAt(i + 1)->GetText());
            if (tarn::Options_Web::IsSafePictureName(name))
                Check(name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
                      name.find("..") == std::string::npos);
        }
    }
    lines.Clear();
    return 0;
}
