#pragma once
// Read-only texts of the profile, resume and multiplayer pages: the player's medal and
// championship counts, what the saved game holds, the network session's status lines, and
// the fixed headings that other code fills.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_Buttons.h"

namespace tarn {

// The plain-text helpers of the texts, for their tests.
namespace profile_text {
// A game name of at most 39 characters whole, a longer one as its first 36 and "...".
std::string ShortGameName(const char* name);
// The saved game's database name as a path below the season folder; false for a name
// that is empty, absolute, has a drive or climbs out with "..".
bool IsSafeDatabaseName(const char* name);
} // namespace profile_text

// ---- Progress counts ----

class Options_TextValueGold : public Options_Text {
public:
    Options_TextValueGold() : Options_Text(1, -1) {}
    void Update() override;
};
class Options_TextValuePass : public Options_Text {
public:
    Options_TextValuePass() : Options_Text(1, -1) {}
    void Update() override;
};
class Options_TextValueChampGold : public Options_Text {
public:
    Options_TextValueChampGold() : Options_Text(1, -1) {}
    void Update() override;
};
class Options_TextValueChampPass : public Options_Text {
public:
    Options_TextValueChampPass() : Options_Text(1, -1) {}
    void Update() override;
};
class Options_TextValueChampPoints : public Options_Text {
public:
    Options_TextValueChampPoints() : Options_Text(1, -1) {}
    void Update() override;
};
// The driving school's counts, as its theory list keeps them.
class Options_TextValueTechniqueGold : public Options_Text {
public:
    Options_TextValueTechniqueGold() : Options_Text(1, -1) {}
    void Update() override;
};
class Options_TextValueTechniquePass : public Options_Text {
public:
    Options_TextValueTechniquePass() : Options_Text(1, -1) {}
    void Update() override;
};

// ---- The saved game (resume page); each empty without a saved game of this version ----

class Options_TextValueStateGame : public Options_Text {
public:
    Options_TextValueStateGame() : Options_Text(1, -1) {}
    void OnPageEnter() override;
};
class Options_TextValueStateVehicle : public Options_Text {
public:
    Options_TextValueStateVehicle() : Options_Text(1, -1) {}
    void OnPageEnter() override;
};
class Options_TextValueStateTrack : public Options_Text {
public:
    Options_TextValueStateTrack() : Options_Text(1, -1) {}
    void OnPageEnter() override;
};
class Options_TextValueStatePosition : public Options_Text {
public:
    Options_TextValueStatePosition() : Options_Text(1, -1) {}
    void OnPageEnter() override;
};
class Options_TextValueStateSession : public Options_Text {
public:
    Options_TextValueStateSession() : Options_Text(1, -1) {}
    void OnPageEnter() override;
};
class Options_TextValueStateTime : public Options_Text {
public:
    Options_TextValueStateTime() : Options_Text(1, -1) {}
    void OnPageEnter() override;
};

// ---- The network session ----

// The search for games on the network: how far it got.
class Options_EnumProgress : public Options_Text {
public:
    Options_EnumProgress() : Options_Text(1, -1) {}
    void Update() override;
};
// The join's progress.
class Options_JoinProgress : public Options_Text {
public:
    Options_JoinProgress() : Options_Text(1, -1) {}
    void Update() override;
};
// Why the last join failed.
class Options_JoinFailureMessage : public Options_Text {
public:
    Options_JoinFailureMessage() : Options_Text(1, -1) {}
    void OnPageEnter() override;
    void Update() override;
};
class Options_TextValueMPStatus : public Options_Text {
public:
    Options_TextValueMPStatus() : Options_Text(1, -1) {}
    void Update() override;
};
// The line the lobby connection writes its state into, while its page is open.
class Options_OnlineLobbyConnectionStatus : public Options_Text {
public:
    Options_OnlineLobbyConnectionStatus() : Options_Text(1, -1) {}
    ~Options_OnlineLobbyConnectionStatus() override;
    void OnPageEnter() override;
};

// ---- Texts whose content other code gives ----

// Headings and notes of the online pages, written by the pages that own them.
class Options_OnlineMultiChatOutput_Header : public Options_Text {
public:
    Options_OnlineMultiChatOutput_Header() : Options_Text(1, -1) {}
};
class Options_OnlineMultiChatList_Header : public Options_Text {
public:
    Options_OnlineMultiChatList_Header() : Options_Text(1, -1) {}
};
class Options_OnlineGameNamePopulating_Header : public Options_Text {
public:
    Options_OnlineGameNamePopulating_Header() : Options_Text(1, -1) {}
};
class Options_OnlineUpdateStatus : public Options_Text {
public:
    Options_OnlineUpdateStatus() : Options_Text(1, -1) {}
};
class Options_OKCancelText : public Options_Text {
public:
    Options_OKCancelText() : Options_Text(1, -1) {}
};

} // namespace tarn
