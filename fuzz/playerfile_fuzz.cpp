// Arbitrary bytes as a player file ".PLR": loaded into the profile as the program loads it
// at start (open, parse, and everything a read sets up). The fields must also settle:
// what is read back from the written text writes the same text again, so no value
// changes between runs of the program once it was saved.
//
// A profile holds a thousand fields and an input names a few of them. Writing and reading
// the whole profile for every input would make each run cost the same whatever the input,
// and most of it on fields the input never reached; so the fields an input names are
// checked, and the untouched ones (their defaults) once for the whole run.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Trace.h"

namespace {

const std::string& UserFolder()
{
    static const std::string folder = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("vorante-playerfile-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        setenv("VORANTE_USER_DIR", path.c_str(), 1);
        return path.string() + "/";
    }();
    return folder;
}

void RemoveUserFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(UserFolder(), ec);
}

std::string Lowered(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

// The profile's fields in the order of the file, and by their name without case as the
// reader matches keys.
struct FieldIndex {
    std::vector<tarn::BasePF*> ordered;
    std::unordered_map<std::string, std::vector<size_t>> byKey;
};

FieldIndex IndexFields(tarn::PFFieldList& list)
{
    FieldIndex index;
    for (int i = 0; i < list.GetCount(); ++i) {
        tarn::BasePF* field = list.GetAt(i);
        if (!field->HasValueLine())
            continue;
        index.byKey[Lowered(field->GetName())].push_back(index.ordered.size());
        index.ordered.push_back(field);
    }
    return index;
}

// Every field whose key stands before an '=' in one of the input's lines, in the order of
// the file.
void CollectNamedFields(const uint8_t* data, size_t size, const FieldIndex& index, tarn::PFFieldList& named)
{
    static std::vector<char> marked;
    marked.assign(index.ordered.size(), 0);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < text.size()) {
        // Lines as the reader takes them: at most one read's worth, through a line feed.
        const size_t window = std::min<size_t>(tarn::kPFLineBufferSize - 1, text.size() - start);
        const size_t feed = text.substr(start, window).find('\n');
        const size_t end = feed == std::string_view::npos ? start + window : start + feed;
        const std::string_view line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string_view::npos) {
            const auto it = index.byKey.find(Lowered(line.substr(0, equals)));
            if (it != index.byKey.end()) {
                for (const size_t position : it->second)
                    marked[position] = 1;
            }
        }
        start = feed == std::string_view::npos ? end : end + 1;
    }
    named.Clear();
    for (size_t i = 0; i < marked.size(); ++i) {
        if (marked[i])
            named.Append(index.ordered[i]);
    }
}

// Writes the fields into a buffer that is kept from input to input.
const std::string& Written(tarn::PFFieldList& fields, tarn::PFTextOutput& out)
{
    out.text.clear();
    fields.WriteAll(&out);
    return out.text;
}

// Written, read back into the same fields, written again: the second text must read back
// whole and write itself unchanged. (The first may differ from the second: a value written
// with fewer digits than it was read with changes once, then stays.)
void CheckSettles(tarn::PFFieldList& fields)
{
    static tarn::PFTextOutput texts[2];
    const std::string& first = Written(fields, texts[0]);
    if (fields.ReadText(first.data(), first.size()) != 0)
        std::abort();
    const std::string& second = Written(fields, texts[1]);
    if (fields.ReadText(second.data(), second.size()) != 0)
        std::abort();
    if (Written(fields, texts[0]) != second)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The folder's name is made before the clean-up is registered, so that it still
    // exists when the clean-up runs at exit.
    // Start-up as the program's without "trace=": the trace level is decided, so trace
    // entries are neither formatted nor kept in memory input after input.
    static const bool registered = (UserFolder(), Trace::SetLevelFromCommandLine("", UserFolder()),
                                    std::atexit(RemoveUserFolder) == 0);
    (void)registered;
    const std::string folder = tarn::gConfig.GetUserPath(0) + "Fuzz/";
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(folder + "Fuzz.PLR", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            return 0;
    }

    tarn::PlayerFile& profile = tarn::gPlayerFile;
    tarn::PFFieldList& list = profile.GetFieldList();
    // The defaults settle: checked once, on a profile as declared.
    static const FieldIndex index = [&] {
        profile.Reset();
        CheckSettles(list);
        return IndexFields(list);
    }();

    // The whole load of the program.
    profile.Reset();
    profile.Load("Fuzz");

    // The fields the input named settle.
    static tarn::PFFieldList named;
    CollectNamedFields(data, size, index, named);
    if (named.GetCount() > 0)
        CheckSettles(named);
    return 0;
}
