#pragma once
// Small text gizmos that show a value of the game: the game mode, the repair state of a
// car part and the texts of the pit-stop screen, page headers with a second line, the
// time-attack header with the difficulty, the driver-duel record and win message, and the
// program's version line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_Buttons.h"

namespace tarn {

// The current game mode's name, taken on page entry.
class Options_TextValueGameMode : public Options_Text {
public:
    Options_TextValueGameMode() : Options_Text(1, -1) {}
    void OnPageEnter() override;
    int32_t GetCachedMode() const { return cachedMode; }

private:
    int32_t cachedMode = 3;
};

// The state of one part of the player's car after a pit stop, each state in a font of its
// own: "STATUS OK" in FONT3, "REPAIRED" in FONT2, "REPLACED" in FONT1, "DAMAGED" in FONT4.
class Options_TextRepairReport : public Options_Text {
public:
    static constexpr size_t kFontNameSize = 128; // 127 characters and the terminator

    // The part: 0 radiator ... 19 right rear brakes (PitAction::RepairPart).
    explicit Options_TextRepairReport(int32_t part) : Options_Text(1, -1), part(part) {}
    void Update() override;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    int32_t GetPart() const { return part; }
    const char* GetFontName() const { return fontName; }

private:
    int32_t part;
    char fontName[kFontNameSize] = {};
};

// What the crew is doing at the viewed car's pit stop.
class Options_TextValuePitstopAction : public Options_Text {
public:
    enum Choice : int {
        kPleaseWait = 0,
        kChangingTires,
        kFixingDamage,
        kRefueling,
        kStopGoPenalty,
        kGo,
        kConfirmSettings,
        kRestartEngine,
    };
    Options_TextValuePitstopAction() : Options_Text(1, -1) {}
    void OnPageEnter() override;
    void Update() override;
    // The text of this frame's state of the stop.
    virtual void UpdateText();
};

// How long the viewed car has stood in its pit box, or how long its last stop took.
class Options_TextValuePitstopTimer : public Options_Text {
public:
    Options_TextValuePitstopTimer() : Options_Text(1, -1) {}
    void OnPageEnter() override;
    void Update() override;
    virtual void UpdateText();
};

// Caption 1 in FONT1 at frame 0's place, caption 2 in FONT2 just below it.
class Options_Header : public Options_Text {
public:
    Options_Header() : Options_Text(1, -1) {}
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
};

// Caption 2 followed by the current mode's difficulty in brackets.
class Options_TimeAttackOnlineHeader : public Options_Text {
public:
    Options_TimeAttackOnlineHeader() : Options_Text(1, -1) {}
    void OnPageEnter() override;
};

// The congratulation after a won duel: caption 1 above the line "beaten <record holder>
// on <level>".
class Options_DriverDuelWinMessage : public Options_Text {
public:
    Options_DriverDuelWinMessage() : Options_Text(1, -1) {}
    void OnPageEnter() override;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    const std::string& GetLine() const { return line; }

private:
    std::string line;
};

// The current track's duel record: six labels, each with its value below it.
class Options_DriverDuelInfo : public Options_Text {
public:
    static constexpr int kRows = 6;
    Options_DriverDuelInfo() : Options_Text(1, -1) {}
    void OnPageEnter() override;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    const char* GetLabel(int row) const { return labels[row].GetText(); }
    const std::string& GetValue(int row) const { return values[row]; }

private:
    DictString labels[kRows];
    DictString meters;
    std::string values[kRows];
};

// The program version and the available add-ons on one line; a line wider than the screen
// scrolls to the left after a pause and comes back in from the right.
class Options_TextValueAppVersion : public Options_Text {
public:
    static constexpr float kScreenWidth = 1024.0f;
    static constexpr float kStartDelay = 4.0f;    // s
    static constexpr float kTopSpeed = 50.0f;     // pixels per second
    static constexpr float kAcceleration = 100.0f; // pixels per second per second

    Options_TextValueAppVersion();
    void OnPageEnter() override;
    void Update() override;
    bool IsScrolling() const { return scrolling != 0; }

private:
    uint8_t scrolling = 0;
    float delay = 0.0f;
    float speed = 0.0f;
    float offset = 0.0f;
    int32_t startX = 0;
    bool startKnown = false;
};

} // namespace tarn
