#pragma once
// The credits page: a selector of the base game and the add-ons, and the scroller that
// shows the chosen credits file with its headers and logos, dragged by the player or
// moving up on its own. Also the two team-themed video pictures of the main pages.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/binkgizmos.h"
#include "Framework/DictString.h"
#include "Framework/PtrList.h"
#include "Framework/SmartString.h"

class LineParser;

namespace tarn {

class MenuSurface;
class Options_CategorySelect;

class Options_Credits : public Options_Animation_Gizmo {
public:
    static constexpr const char* kBaseGame = "VORANTE";
    static constexpr const char* kBaseGameFile = "credits.dok";
    static constexpr int kMaxLine = 1023;
    static constexpr int32_t kEntryOffset = 300;
    // Lines from here down are off the menu's screen.
    static constexpr int32_t kScreenBottom = 768;
    static constexpr int32_t kHoldScroll = 10;
    static constexpr float kDragPause = 2.0f;
    static constexpr float kScrollStep = 0.01f;

    Options_Credits();
    ~Options_Credits() override;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    int OnPress() override;
    int OnRelease() override;
    void Init() override;

    void LoadFile(const char* name);
    void LoadSelected();
    // Appends the lines of a credits text (each cut at its first carriage return).
    static void ParseLines(const char* text, size_t size, PtrList<DictString>& lines);

    int GetLineCount() const { return lines.GetCount(); }
    const DictString* GetLine(int n) const { return lines.GetAt(n); }
    int32_t GetScrollOffset() const { return scrollOffset; }
    void SetScrollOffset(int32_t offset) { scrollOffset = offset; }
    const char* GetSource() const { return source.CStr(); }
    Options_CategorySelect* GetSelector() const { return selector; }
    bool IsDragged() const { return dragged != 0; }
    // What the last frame drew: each text line or logo with its top and font (the
    // surface name for a logo).
    struct DrawnLine {
        std::string text;
        int32_t y = 0;
        std::string font;
    };
    const std::vector<DrawnLine>& GetDrawnLines() const { return drawn; }

private:
    Options_CategorySelect* selector = nullptr;
    float scrollTimer = 0.0f;
    int32_t lastCursorY = 0;
    int32_t scrollOffset = 0;
    uint8_t pressed = 0;
    uint8_t dragged = 0;
    PtrList<DictString> lines;
    MenuSurface* logo = nullptr;
    KovUtility::SmartString source;
    std::vector<DrawnLine> drawn;
};

// The team video of a page, recoloured in the car's team colour.
class Options_PictureTeamColoredBink : public Options_BinkAnimation {
public:
    static constexpr uint32_t kRecolour = 0xFFFFFFFFu;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;
    void OnPageEnter() override;
    bool IsBusy() override;
    void OnLoaded() override;
    void Init() override {}
    // The team colour of the player's car; all bits set without a vehicle entry.
    virtual uint32_t GetTeamColor();

    uint32_t GetStoredColor() const { return teamColor; }

private:
    bool Animated() const;
    void DecodeStill();
    uint32_t teamColor = 0;
    uint8_t stillDone = 0;
};

// The main page's team video, re-initialised whenever the player's car changes.
class Options_TeamThemeMainPageBinkDisplay : public Options_BinkAnimation {
public:
    void OnPageEnter() override { Init(); }
    void Init() override { Options_BinkAnimation::Init(); }
    void Update() override;
    const char* GetVehicleFile() const { return vehicleFile.CStr(); }

private:
    KovUtility::SmartString vehicleFile;
};

} // namespace tarn
