// The replay list: the files come from the player's replay folder through the file list,
// named without their extension.
#include "App/Source/Menu/replaylist.h"

#include <cctype>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/screens.h"
#include "Framework/FileList.h"

namespace tarn {

namespace {
constexpr int kReplayListUserPath = 1;
constexpr const char* kReplayPattern = "*.Vcr";

// The cast keeps the argument within the range isalnum accepts; most negative ints would be
// undefined there.
bool IsTypeAheadChar(int c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ' ';
}
} // namespace

// The selected name is copied into a string, cut to 63 characters, before the rows it belongs to
// are cleared. It is then looked up by name, because files added or removed in between shift the
// row numbers.
void Options_ReplayList::Scan()
{
    const char* selectedText = GetSelectedText();
    const std::string remembered = std::string(selectedText ? selectedText : "").substr(0, kMaxRemembered);
    ClearRows();
    FileList files;
    files.Scan(kReplayPattern, false, gConfig.GetUserPath(kReplayListUserPath).c_str(), true);
    files.Sort(FileList::kNameAscending);
    for (bool more = files.First(); more; more = files.Next()) {
        char name[kMaxRowText + 1] = {};
        UnescapeFileName(files.GetFileName(), name, sizeof name);
        std::string row = name;
        const size_t dot = row.find_last_of('.');
        // Just the last extension goes: "Spa.v2.Vcr" becomes "Spa.v2". A file named ".Vcr" is left
        // empty and gets no row.
        if (dot != std::string::npos)
            row.erase(dot);
        if (!row.empty())
            AddRow(row.c_str());
    }
    if (!remembered.empty())
        SelectRowByName(remembered.c_str(), true);
}

void Options_ReplayList::Update()
{
    if (!screens)
        return;
    // Restarting the countdown here also gives a full wait after the button is let go.
    if (screens->GetHeldTime() > kHeldSeconds) {
        rescanCountdown = countdownLength;
        return;
    }
    rescanCountdown -= screens->GetFrameDelta();
    if (rescanCountdown <= 0.0f) {
        Scan();
        rescanCountdown = countdownLength;
    }
}

bool Options_ReplayList::OnKeys(const uint16_t* codes, int32_t count)
{
    bool consumed = false;
    for (int32_t i = 0; i < count; ++i) {
        const int c = HWInput::ScanCodeToUsChar(codes[i]);
        if (!IsTypeAheadChar(c))
            continue;
        // The rescan countdown doubles as the typing timer. Each typed character resets it to 3.0,
        // so a value of at least 2.5 means under half a second has passed. Presses and wheel steps
        // reset it too.
        const bool quick = rescanCountdown >= countdownLength - kTypeAheadSeconds;
        // A quick key that finds 32 characters already collected starts a new search instead of
        // adding to it.
        if (quick && searchText.size() < kMaxSearch)
            searchText += static_cast<char>(c);
        else
            searchText.assign(1, static_cast<char>(c));
        rescanCountdown = countdownLength;
        for (int row = 0; row < GetRowCount(); ++row) {
            const char* text = GetRowText(row);
            if (text && strncasecmp(text, searchText.c_str(), searchText.size()) == 0) {
                // Row indexes count from 0 but SelectRow is given a number from 1. The first row
                // with the typed prefix wins, whatever its case; without a match the selection
                // stays and the key still counts as consumed.
                SelectRow(row + 1, true);
                break;
            }
        }
        consumed = true;
    }
    return consumed;
}

int Options_ReplayList::OnPressHook()
{
    if (screens)
        screens->SetKeyboardFocus(this);
    rescanCountdown = countdownLength;
    return 0;
}

int Options_ReplayList::OnWheelUp()
{
    rescanCountdown = countdownLength;
    return Options_ScrollingSelect::OnWheelUp();
}

int Options_ReplayList::OnWheelDown()
{
    rescanCountdown = countdownLength;
    return Options_ScrollingSelect::OnWheelDown();
}

void Options_ReplayList::OnPageLeave()
{
    MenuTextBuffers::Copy(MenuTextBuffers::replayName, MenuTextBuffers::kReplayNameSize, GetSelectedText());
}

} // namespace tarn
