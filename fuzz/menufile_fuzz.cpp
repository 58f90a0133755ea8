// Arbitrary text as menu files (skins and add-ons bring their own) read into the game's
// screens. The input is up to four in-memory files split at lines "====": "?|main.mnu",
// which is read, and "?|a.mnu", "?|b.mnu", "?|c.mnu", which its INCLUDE lines may name.
// The first byte sets the feature flags the "#ifdef" lines test. An event "EV" is
// registered, so that EVENT lines reach their arguments, and every class the factory
// builds reads its CUSTOMDATA. Besides not crashing: every gizmo's type name ends inside
// its field.
//
// An unknown layer type is the one report that ends the program by design (through the
// "Options Error" box); such lines are read as "LAYER=NORMAL" here, so that the run goes on.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "App/Source/Menu/O_BaseGz.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/screens.h"
#include "Framework/SmartFile.h"
#include "fuzz_files.h"

namespace {

const char* const kFileNames[] = {"?|main.mnu", "?|a.mnu", "?|b.mnu", "?|c.mnu"};
const char* const kFlags[] = {"NOT_DEMO", "ONLINE", "A", "B", "MENUSKIN", "NOADDON", "STEAM", "MP_ENABLED"};

void PutMemoryFile(const char* name, const std::string& bytes)
{
    KovUtility::SmartFile out;
    if (!out.OpenWrite(name))
        std::abort();
    if (!bytes.empty())
        out.Write(bytes.data(), static_cast<int>(bytes.size()));
    out.Close();
}

// A line whose first key is LAYER (as the reader finds keys: blanks and "=" before it
// skipped, any case) becomes a valid layer line.
std::string MendLayerLines(const std::string& text)
{
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        const size_t stop = std::min(line.find('\0'), line.size());
        size_t key = 0;
        while (key < stop && (std::isspace(static_cast<unsigned char>(line[key])) || line[key] == '='))
            ++key;
        const size_t equals = line.find('=', key);
        if (equals != std::string::npos && equals < stop && equals - key == 5 &&
            strncasecmp(line.c_str() + key, "LAYER", 5) == 0)
            line = "LAYER=NORMAL";
        out += line;
        if (end < text.size())
            out += '\n';
        start = end + 1;
    }
    return out;
}

void CheckGizmoTree(const tarn::Options_BaseGizmo* gizmo)
{
    if (std::memchr(gizmo->GetTypeName(), '\0', tarn::Options_BaseGizmo::kTypeNameSize) == nullptr)
        std::abort();
    for (const tarn::Options_BaseGizmo* child = gizmo->GetFirstChild(); child; child = child->GetNextSibling())
        CheckGizmoTree(child);
}

int NoteEvent(tarn::NamedEvent*, int, void*) { return 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        const std::string& folder = fuzz_files::ContentFolder("menufile-fuzz");
        setenv("VORANTE_USER_DIR", (folder + "user").c_str(), 1);
        setenv("VORANTE_GRAPHICS", "null", 1);
        setenv("VORANTE_WINDOW", "headless", 1);
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        std::string part;
        if (start <= text.size()) {
            const size_t end = text.find("\n====\n", start);
            part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            start = end == std::string::npos ? text.size() + 1 : end + 6;
        }
        PutMemoryFile(kFileNames[i], MendLayerLines(part));
    }

    tarn::NamedEventRegistry::Instance()->Register("EV", NoteEvent, nullptr, false);
    auto* screens = new tarn::AppOptions();
    for (int bit = 0; bit < 8; ++bit)
        if (flags & (1u << bit))
            screens->AddFeatureFlag(kFlags[bit]);
    screens->ReadMenu(kFileNames[0]);
    for (tarn::GizmoIterator it(screens); !it.IsDone(); it.Next())
        CheckGizmoTree(it.Get());
    screens->DestroyAll();
    delete screens;
    tarn::NamedEventRegistry::Destroy();
    return 0;
}
