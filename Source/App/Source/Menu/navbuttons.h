#pragma once
// The buttons that lead from a game mode to its settings page and from there into the
// session, the button shown only online, and the place picture of the results pages.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_MultiLineButton.h"

namespace tarn {

// Opens the settings page of the current game mode, setting the difficulty it starts with.
class Options_MainMenuSettingsNavigation : public Options_MultiLineButton {
public:
    Options_MainMenuSettingsNavigation() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
    // The page the button opens in a game mode; empty for none.
    static std::string PageOf(int mode, int difficulty, bool hillClimb, bool arcadeDrift);
};

// Sets what a mode needs before its session and starts it (multiplayer: its rules page).
class Options_AdvanceToRealtimeButton : public Options_MultiLineButton {
public:
    Options_AdvanceToRealtimeButton() : Options_MultiLineButton(false) {}
    int OnReleaseHook() override;
};

// Shown only while a network session exists.
class Options_OnlineOnlyButton : public Options_MultiLineButton {
public:
    Options_OnlineOnlyButton() : Options_MultiLineButton(true) {}
    void OnPageEnter() override;
};

// The trophy or place picture drawn for the track: first to third place, last place and
// the top ten, as the frames 0 to 4 of its attribute set.
class Options_RaceResultsBackground : public Options_PassiveGizmo {
public:
    enum Picture { kFirst = 0, kSecond, kThird, kLast, kTopTen, kPictures };

    Options_RaceResultsBackground();
    void Init() override {}
    void Update() override { Refresh(); }
    void OnPageEnter() override { Refresh(); }
    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}

    // Loads the pictures of a changed "Track File" and shows the player's place.
    void Refresh();
    void LoadPlacePictures(const char* trackFile);
    int32_t GetPlaceIndex() const { return placeIndex; }
    const std::string& GetTrackFile() const { return trackFile; }

    // The picture of a place: race value 0 (no result) and the last place show the last-
    // place picture; -1 for none.
    static int32_t PlaceIndexOf(int32_t position, int32_t raceValue, int32_t slotCount);
    // The picture names' base: the text without its last four characters (empty when
    // it is shorter), at most 127 characters.
    static std::string BaseName(const char* trackFile);

private:
    int32_t placeIndex = -1;
    std::string trackFile;
};

} // namespace tarn
