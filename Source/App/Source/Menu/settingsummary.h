#pragma once
// Read-only summaries of a multiplayer game's settings (what the host allows, which rules
// apply) and the start time of each session of a race weekend. The type index chooses
// the value a summary shows; the class fixes the formats and the choice lists.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_Buttons.h"
#include "Framework/SmartString.h"

namespace tarn {

struct GameInfo;

// A text with a value beside its caption: the value in the second font, the caption in
// the first. Both summaries join the client pages' settings lists.
class Options_MPSettingsDisplay : public Options_Text {
public:
    explicit Options_MPSettingsDisplay(int32_t typeIndex) : Options_Text(1, -1), typeIndex(typeIndex) {}
    void Init() override;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;

    const char* GetValueText() const { return valueText.CStr(); }
    int32_t GetTypeIndex() const { return typeIndex; }

protected:
    // The translated choice n as the value.
    void ShowChoice(int n);
    // "OFF" for 0, "Normal" for 1, else "<v>x"; the choice list's first two entries must
    // be "OFF" and "Normal".
    void ShowMultiplier(int value);

    KovUtility::SmartString valueText;
    int32_t typeIndex;
};

// The local player file's multiplayer settings as the host has set them.
class Options_MultiplayerSettings : public Options_MPSettingsDisplay {
public:
    explicit Options_MultiplayerSettings(int32_t typeIndex);
    void Update() override;
};

// The rules of the game selected in the online game list, as the lobby announced them.
class Options_OnlineRules : public Options_MPSettingsDisplay {
public:
    explicit Options_OnlineRules(int32_t typeIndex);
    void Update() override;
    // The value of the lobby's entry; the fields come from the master server as they are.
    void Show(const GameInfo& game);
};

// A line of the replay controls by the type index: 596 the playback mode, 597 the
// position, 598 the length, 599 the viewed driver, 600 the file's version, 690 the
// monitor's split line: the viewed car's time at its last timing point against the
// leader's, for four seconds, then the leader's time at the next point and the lap so far.
class Options_ReplayText : public Options_Text {
public:
    explicit Options_ReplayText(int32_t typeIndex);
    void Update() override;
    int32_t GetTypeIndex() const { return typeIndex; }

private:
    void UpdateMonitorSplit();
    int32_t typeIndex;
    int32_t counter = 0;
};

// When one session of the race weekend starts: "<day> - <h:mm><am|pm>".
class Options_TextValueSessionInfo : public Options_Text {
public:
    // Session kind 1 (practice 1) to 7 (second race).
    explicit Options_TextValueSessionInfo(int32_t sessionKind) : Options_Text(1, -1), sessionKind(sessionKind) {}
    void OnPageEnter() override;
    int32_t GetSessionKind() const { return sessionKind; }

    // The text of a stored start ("%d:%d:%f") and day name; the day is cut to 31
    // characters and translated, and a start that does not read as a time gives 0:00.
    static std::string FormatStart(const char* day, const char* start);

private:
    int32_t sessionKind;
};

} // namespace tarn
