// The player's named car filters, kept in the profile folder's "carfilter.caf": one line
// per filter, its name, a double quote, the hex text of its byte form and a double quote.
// The file is the player's to edit, so every line is read within bounds and a line that
// does not read is left out (traced with its line number).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/carclass_local.h"
#include "Framework/FileReplace.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"

namespace tarn {

namespace {

// A file of this many filters of the longest form is far below this; anything larger is
// not ours.
constexpr size_t kMaxFileBytes = 4u << 20;

std::string UserFilterPath()
{
    const std::string folder = gPlayerFile.GetUserFolder();
    return folder.empty() ? std::string() : folder + CarClassManager::kUserFilterFile;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ReadWholeFile(const std::string& path, std::string& text)
{
    std::string why;
    VfsFile* file = VfsOpenSmall(path.c_str(), kMaxFileBytes, &why);
    if (!file) {
        if (!why.empty())
            TRACE(1, "Car filters not read from \"%s\": %s", path.c_str(), why.c_str());
        return false;
    }
    char block[4096];
    size_t got = 0;
    while ((got = VfsRead(block, 1, sizeof(block), file)) > 0)
        text.append(block, got);
    VfsClose(file);
    return true;
}

// One line: the name and the hex text, the two first pieces between double quotes
// (leading quotes skipped, empty pieces skipped); false when either is missing.
bool SplitLine(const std::string& line, std::string& name, std::string& hex)
{
    std::string pieces[2];
    int found = 0;
    size_t position = 0;
    while (found < 2 && position < line.size()) {
        const size_t begin = line.find_first_not_of('"', position);
        if (begin == std::string::npos)
            break;
        const size_t end = std::min(line.find('"', begin), line.size());
        pieces[found++] = line.substr(begin, end - begin);
        position = end;
    }
    if (found < 2)
        return false;
    name = pieces[0];
    hex = pieces[1];
    return true;
}

} // namespace

std::string BytesToHexText(const uint8_t* bytes, int count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; bytes && i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

int HexTextToBytes(const char* text, uint8_t* out, int outSize)
{
    if (!text || !out || outSize < 0)
        return -1;
    const size_t length = std::strlen(text);
    if (length > 2 * static_cast<size_t>(outSize))
        return -1;
    for (size_t i = 0; i < length; ++i)
        if (HexDigit(text[i]) < 0)
            return -1;
    const int count = static_cast<int>(length / 2);
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
    return count;
}

bool CarClassManager::SaveUserFilters()
{
    const std::string path = UserFilterPath();
    if (path.empty()) {
        TRACE(1, "Car filters not saved: no profile is loaded");
        return false;
    }
    std::string text;
    for (const auto& filter : State().userFilters) {
        CarSelection copy;
        copy.Assign(*filter);
        copy.SetName(filter->GetName());
        NormalizeSelection(copy);
        // A line feed in a name would end its line early and make a line of its own.
        if (filter->GetName().find('\n') != std::string::npos) {
            TRACE(1, "Car filter left out of \"%s\": its name holds a line feed", path.c_str());
            continue;
        }
        const uint8_t* bytes = copy.EncodeBytes();
        if (!bytes) {
            TRACE(1, "Car filter \"%s\" left out of \"%s\": too many classes and models", filter->GetName().c_str(),
                  path.c_str());
            continue;
        }
        text += filter->GetName() + '"' + BytesToHexText(bytes, copy.GetByteLength()) + "\"\n";
    }
    std::string error;
    int renameResult = 0;
    if (!ReplaceFileAtomically(path, path + ".tmp", text, false, &error, &renameResult)) {
        TRACE(1, "Car filters not saved to \"%s\": %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool CarClassManager::LoadUserFilters()
{
    ManagerState& state = State();
    state.userFilters.clear();
    state.userFilterCursor = 0;
    state.activeFilter = nullptr;

    const std::string path = UserFilterPath();
    std::string text;
    if (path.empty() || !ReadWholeFile(path, text)) {
        state.activeFilter = &state.mCurrentFilter;
        return false;
    }

    // One filter a line. The last line is read with or without its line feed, as a hand
    // edit may leave it; a carriage return before a line feed lies after the closing quote
    // and so outside both pieces.
    int lineNumber = 0;
    for (size_t start = 0, end = 0; start < text.size(); start = end + 1) {
        end = std::min(text.find('\n', start), text.size());
        ++lineNumber;
        std::string name;
        std::string hex;
        if (!SplitLine(text.substr(start, end - start), name, hex))
            continue;
        // The form is read as its 256 bytes with zeros after the written ones, as a
        // session's settings carry it: a record count that names an entry of a class this
        // installation lacked when it was saved (counted, but no record written) then
        // reads the zeros instead of refusing the whole filter.
        uint8_t bytes[CarSelection::kMaxBytes] = {};
        const int count = HexTextToBytes(hex.c_str(), bytes, CarSelection::kMaxBytes);
        if (count < 0) {
            TRACE(1, "%s, line %d: car filter \"%s\" ignored: its form is not at most %d hex pairs", path.c_str(),
                  lineNumber, name.c_str(), CarSelection::kMaxBytes);
            continue;
        }
        auto filter = std::make_unique<CarSelection>();
        filter->SetName(name);
        filter->DecodeBytes(bytes, CarSelection::kMaxBytes, nullptr); // what is not installed drops out
        NormalizeSelection(*filter);
        state.userFilters.push_back(std::move(filter));
    }

    PlayerFile& player = gPlayerFile;
    if (player[pf::USEFILTER].Get()) {
        CarSelection* chosen = FindUserFilter(player[pf::FILTER].Get());
        if (chosen) {
            state.mCurrentFilter.Assign(*chosen);
            state.activeFilter = chosen;
        } else {
            player[pf::USEFILTER].Set(false);
        }
    }
    return true;
}

bool CarClassManager::AddUserFilter(CarSelection* filter)
{
    if (!filter || FindUserFilter(filter->GetName().c_str()))
        return false;
    State().userFilters.emplace_back(filter);
    return true;
}

bool CarClassManager::RemoveUserFilter(CarSelection* filter)
{
    ManagerState& state = State();
    for (auto it = state.userFilters.begin(); it != state.userFilters.end(); ++it) {
        if (it->get() == filter) {
            if (state.activeFilter == filter)
                state.activeFilter = nullptr;
            state.userFilters.erase(it);
            state.userFilterCursor = 0;
            return true;
        }
    }
    return false;
}

CarSelection* CarClassManager::FindUserFilter(const char* name)
{
    if (!name)
        return nullptr;
    for (const auto& filter : State().userFilters)
        if (filter->GetName() == name)
            return filter.get();
    return nullptr;
}

CarSelection* CarClassManager::FirstUserFilter()
{
    ManagerState& state = State();
    state.userFilterCursor = 0;
    return state.userFilters.empty() ? nullptr : state.userFilters[0].get();
}

CarSelection* CarClassManager::NextUserFilter()
{
    ManagerState& state = State();
    if (state.userFilterCursor + 1 >= state.userFilters.size()) {
        state.userFilterCursor = state.userFilters.size();
        return nullptr;
    }
    return state.userFilters[++state.userFilterCursor].get();
}

int CarClassManager::CountUserFilters() { return static_cast<int>(State().userFilters.size()); }

} // namespace tarn
