#pragma once
// The player's statistics as lists of tab-separated label and value rows: the career
// totals per difficulty, the records of each track, the facts of the chosen track, the
// record of a time-trial lap and what the career has unlocked. Each list keeps the key it
// last built for and builds again when it changes.
#include <cstdint>
#include <string>

#include "App/Source/Menu/scrollingselect.h"

namespace tarn {

class CareerStats;

// "1:23.456": whole minutes and seconds.
std::string FormatRecordLap(double seconds);
// The medal word of a medal index: "GOLD", "SILVER", "BRONZE" or "-".
const char* MedalWord(int medal);

class Options_DisplayCareerStats : public Options_ScrollingSelect {
public:
    Options_DisplayCareerStats();
    void Init() override;
    void OnPageEnter() override;
    // The career totals, each row the third, second and first value.
    void FillCareerTable();

protected:
    std::string folderSeen;
};

class Options_TextValueCareerStats : public Options_DisplayCareerStats {
public:
    void Init() override;
    void Update() override;
    // Four rows a track record: circuit, laps, best lap and a gap; one block of "-"
    // without records.
    void FillTrackRecords();

private:
    void Rebuild();
    std::string profileSeen;
    std::string playerSeen;
};

class Options_SelboxCareerStats : public Options_ScrollingSelect {
public:
    void Init() override;
    void Update() override;

private:
    void Fill();
    std::string profileSeen;
};

// The track records with a best lap, refreshed every two seconds.
class Options_TextValuePlayerTrackStats : public Options_ScrollingSelect {
public:
    void Init() override;
    void OnPageEnter() override;
    void Update() override;

private:
    std::string driverSeen;
    float refreshTimer = 0.0f;
};

// The player's laps and best lap on the chosen track.
class Options_PlayerTrackStats : public Options_ScrollingSelect {
public:
    void Init() override;
    void Update() override;

private:
    std::string driverSeen;
    std::string trackSeen;
    int32_t spare = -1;
    bool built = false;
};

// The chosen track's location, length and records, or (abbreviated) its event date.
class Options_TrackStatsText : public Options_ScrollingSelect {
public:
    explicit Options_TrackStatsText(int32_t abbreviated);
    void OnPageEnter() override;
    void Update() override;
    void Fill();

private:
    int32_t trackSeen = -2;
    bool abbreviated;
};

class Options_TeamStatsText : public Options_ScrollingSelect {
public:
    void OnPageEnter() override;
};

// The record of the time-trial lap chosen in the time-trial list.
class Options_TextValueTimeTrialStats : public Options_ScrollingSelect {
public:
    void Init() override;
    void Update() override;

private:
    std::string selectedSeen;
};

class Options_TextValueToUnlockTrack : public Options_ScrollingSelect {
public:
    void Init() override;
    void Update() override;

private:
    int32_t trackSeen = -1;
};

class Options_TextValueUnlockedTracks : public Options_ScrollingSelect {
public:
    void OnPageEnter() override;
};

class Options_TextValueUnlockedChampionships : public Options_ScrollingSelect {
public:
    void OnPageEnter() override;
};

} // namespace tarn
