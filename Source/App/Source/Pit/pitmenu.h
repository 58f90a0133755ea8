#pragma once
// The local player's in-game pit menu: a stack of three pictures (top, middle, bottom)
// drawn over the race, with one line per piece of work in the middle piece (fuel, each
// wheel, the wings, the suspension), a line that cycles through the player's presets and
// a line that requests the stop, confirms the work at the box or postpones a stop/go
// penalty; the bottom piece shows an estimate of the stop. The layout comes from
// "UIData\PitMenu\PitMenu.ini", the lines from "UIData\PitMenu\IngamePitMenu.mnu".
//
// Only the local player's car has a menu. The pit plan reads its lines (which are
// marked, which value they hold) to decide the player's stop.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "App/Source/Pit/pitpreset.h"

namespace tarn {

class cubeFont;
class cubePolygon;
class cubeTexture;
class PitAction;
class PitMenu;
class Slot;
class Vehicle;

// The menu's layout as "PitMenu.ini" gives it: positions in 1024 x 768 reference units.
struct PitMenuLayout {
    int32_t menuTop = 0;
    int32_t menuLeft = 0; // the menu is placed from the right edge of the screen
    int32_t estTextOffsetX = 0;
    int32_t estTextOffsetY = 0;
    int32_t presetLabelMaxLen = 0;
    std::string fontFile;
    float textScale = 1.0f;
    std::string topTexture;
    std::string middleTexture;
    std::string bottomTexture;
};
// Reads the layout from the file's text; keys missing from the text keep their values.
void ParsePitMenuLayout(const char* text, size_t length, PitMenuLayout& layout);

// ---- The menu's lines ----

// The base of every line: the label, the five state pictures, the screen polygon, the
// text's place and the marked and selected states.
class PitMenuBaseItem {
public:
    // What a line is told by the menu.
    static constexpr int kInputSelect = 12;
    static constexpr int kInputIncrease = 15;
    static constexpr int kInputDecrease = 16;
    // The state pictures.
    enum Picture : int { kNormal = 0, kNormalSelected, kMarked, kMarkedSelected, kDisabled, kPictureCount };
    // Text colours (ARGB).
    static constexpr uint32_t kWhite = 0xffffffffu;
    static constexpr uint32_t kGrey = 0xffbbbbbbu;      // disabled, or waiting on a stop/go
    static constexpr uint32_t kRed = 0xffff0000u;       // the work is needed
    static constexpr uint32_t kUnmarkable = 0xa0ff0000u; // a wheel that cannot be changed
    static constexpr uint32_t kFuelWarning = 0xffffdb2fu; // less green per step of emptiness
    static constexpr const char* kNoLabel = "WARNING! NO LABEL!";

    PitMenuBaseItem();
    virtual ~PitMenuBaseItem();
    PitMenuBaseItem(const PitMenuBaseItem&) = delete;
    PitMenuBaseItem& operator=(const PitMenuBaseItem&) = delete;

    // Stores the line's place; with a normal picture the polygon is made at (x - 0.5,
    // y - 0.5), the picture's size times scale.
    void Place(int32_t index, int32_t customData, cubeFont* font, float y, float x, float scale);
    // Ignored while disabled.
    void SetSelected(bool on);
    void SetDisabled(bool on);
    // Only a markable line takes a mark.
    void Mark();
    void Unmark();
    void ToggleMark();
    // Marked and selected cleared, colour white.
    void Clear();
    // Fits the label to the largest width and aligns it in the line's picture.
    void Layout();
    void Draw();

    // ---- The line's own behaviour ----
    virtual void Reset() {}
    virtual void UpdateText() {}
    virtual void DrawExtra() {}
    virtual void OnClear() {}
    virtual void HandleInput(int input) { (void)input; }
    virtual void ApplyPreset(const PitPreset& preset) { (void)preset; }
    virtual void OnEnterPitLane() {}
    virtual void OnLeavePitLane() {}
    virtual void OnStopAtBox() {}
    virtual float GetValue() const { return -1.0f; }
    virtual void ReadCustomData(const char* text) { (void)text; }

    // ---- Set-up by the menu ----
    void SetMenu(PitMenu* menu) { menu_ = menu; }
    // A picture of the line's frame; the menu keeps the picture alive.
    void SetPicture(int state, cubeTexture* texture);
    void SetLabel(const std::string& label) { label_ = label; }
    void SetCustomDataText(const std::string& text) { customDataText_ = text; }
    void SetMaxWidth(float width) { maxWidth_ = width; }
    void SetAlignment(uint8_t horizontal, uint8_t vertical)
    {
        horizontalAlign_ = horizontal;
        verticalAlign_ = vertical;
    }
    void AddPoint(float x, float y) { points_.emplace_back(x, y); }
    void SetColour(uint32_t colour) { colour_ = colour; }
    void SetMarkable(bool markable) { markable_ = markable ? 1 : 0; }
    // The time the next increase or decrease stands for: a held control acts once per
    // repeat, so each step covers the time since the one before (one repeat when the
    // menu does not say).
    static constexpr float kDefaultInputSpan = 0.1f;
    void SetInputSpan(float seconds) { inputSpan_ = seconds; }

    // ---- Readouts ----
    bool IsMarked() const { return marked_ != 0; }
    bool IsSelected() const { return selected_ != 0; }
    bool IsDisabled() const { return disabled_ != 0; }
    bool IsAlwaysDrawn() const { return alwaysDrawn_ != 0; }
    int32_t GetCustomData() const { return customData_; }
    int32_t GetIndex() const { return index_; }
    const std::string& GetLabel() const { return label_; }
    const std::string& GetValueText() const { return valueText_; }
    const std::string& GetCustomDataText() const { return customDataText_; }
    uint32_t GetColour() const { return colour_; }
    float GetTime() const { return time_; }
    float GetX() const { return x_; }
    float GetY() const { return y_; }
    float GetHeight() const { return height_; }
    float GetTextX() const { return textX_; }
    float GetTextY() const { return textY_; }
    float GetFittedScale() const { return fittedScale_; }
    cubePolygon* GetPolygon() const { return polygon_; }
    cubeTexture* GetPicture(int state) const;
    const std::vector<std::pair<float, float>>& GetPoints() const { return points_; }

protected:
    // The texture the polygon shows for the current states.
    void ShowPicture();
    // The menu's car (null when there is none).
    Slot* Car() const;
    bool StopGoWaiting() const;

    std::string label_ = kNoLabel;
    std::string valueText_;
    std::string customDataText_;
    cubeTexture* pictures_[kPictureCount] = {};
    cubePolygon* polygon_ = nullptr;
    cubeFont* font_ = nullptr;
    float scale_ = 1.0f;
    float fittedScale_ = 1.0f;
    float maxWidth_ = 0.0f;
    float y_ = 0.0f;
    float x_ = 0.0f;
    float height_ = 0.0f;
    float textX_ = 0.0f;
    float textY_ = 0.0f;
    float time_ = 0.0f;
    uint32_t colour_ = kWhite;
    uint8_t marked_ = 0;
    uint8_t selected_ = 0;
    int32_t customData_ = kPitLineOther;
    uint8_t markable_ = 1;
    uint8_t disabled_ = 0;
    uint8_t alwaysDrawn_ = 0;
    uint8_t horizontalAlign_ = 1;
    uint8_t verticalAlign_ = 1;
    int32_t index_ = 0;
    float inputSpan_ = kDefaultInputSpan;
    std::vector<std::pair<float, float>> points_;
    PitMenu* menu_ = nullptr;
};

// A piece of work: the fuel amount, a wheel's compound, a repair.
class PitMenuItemControl : public PitMenuBaseItem {
public:
    // Fuel added or taken away per second of holding increase or decrease: two seconds
    // of holding add 40.
    static constexpr float kFuelPerSecond = 20.0f;
    // Litres to US gallons, for the fuel line's time in imperial units.
    static constexpr double kLitresToGallons = 0.26417203728418465;

    void Reset() override;
    void UpdateText() override;
    void HandleInput(int input) override;
    void ApplyPreset(const PitPreset& preset) override;
    float GetValue() const override { return value_; }

    void SetValue(float value) { value_ = value; }
    // The fuel line's label, value and time.
    void UpdateFuelText();
    // A wheel's life in percent from its tread and its axle's exchange threshold; 0 when
    // the threshold leaves no room.
    static int32_t WheelLife(float tread, float threshold);
    // The fuel warning's colour at a fuel fraction with the game mode's multiplier.
    static uint32_t FuelWarningColour(float fraction, int32_t multiplier);

private:
    void UpdateWheelText();
    void SetTimeText();

    float value_ = 0.0f;
    std::string initialLabel_;
    bool labelStored_ = false;
};

// Cycles through the player's active presets.
class PitMenuItemPreset : public PitMenuBaseItem {
public:
    void Reset() override;
    void HandleInput(int input) override;
    void ApplyPreset(const PitPreset& preset) override;
    // The preset's name as the line shows it: cut to the longest length with ".." when
    // it is more than two characters longer.
    static std::string ShownName(const std::string& name, int32_t maxLength);
};

// Requests the stop, confirms the work at the box, or postpones a stop/go penalty.
class PitMenuItemConfirm : public PitMenuBaseItem {
public:
    static constexpr float kNoRequest = 3.402823466e+38f;
    // The request follows the press within this many seconds.
    static constexpr float kRequestDelay = 4.0f;
    // The pit radio's messages.
    static constexpr int kRadioBleep = 22;
    static constexpr int kRadioPitInThisLap = 12;
    static constexpr int kRadioCancelRequest = 37;

    void Reset() override;
    void UpdateText() override;
    void HandleInput(int input) override;
    void OnEnterPitLane() override;
    void OnStopAtBox() override;

    float GetRequestTime() const { return requestTime_; }

private:
    float requestTime_ = kNoRequest;
};

// Makes a line of a class named in the line file; null for another name.
std::unique_ptr<PitMenuBaseItem> CreatePitMenuItem(const std::string& className);

// ---- The menu ----

class PitMenu {
public:
    static constexpr const char* kLayoutFile = "UIData\\PitMenu\\PitMenu.ini";
    static constexpr const char* kLineFile = "UIData\\PitMenu\\IngamePitMenu.mnu";
    static constexpr const char* kPictureFolder = "UIData\\PitMenu\\";
    static constexpr const char* kFontName = "PITMENU_FONT";
    // The reference screen of the layout's units.
    static constexpr float kReferenceWidth = 1024.0f;
    static constexpr float kReferenceHeight = 768.0f;
    // The time between two steps of a held control (s).
    static constexpr float kRepeatDelay = PitMenuBaseItem::kDefaultInputSpan;
    // The width the estimate's text is fitted to, in reference units.
    static constexpr float kEstimateWidth = 165.0f;
    static constexpr int kWheelLines = 4;

    PitMenu();
    ~PitMenu();
    PitMenu(const PitMenu&) = delete;
    PitMenu& operator=(const PitMenu&) = delete;

    // The car whose menu this is; without one, the local player's car.
    void SetCar(Slot* slot) { car_ = slot; }
    Slot* GetCar() const;
    // The car class whose presets the menu loads.
    void SetCarClass(const std::string& carClass) { carClass_ = carClass; }

    // Loads the layout, the presets, the font, the pictures and the lines; false when
    // the layout, the presets or a piece of the menu's picture cannot be had. Without
    // the line file the menu loads with no lines: it never shows.
    bool Load();
    // Each frame: visibility and the player's controls.
    void Update();
    // Each frame after Update.
    void Draw();
    // The first line of that kind, or null.
    PitMenuBaseItem* GetItemByType(int32_t customData) const;
    // Deselects the current line and selects that one; nothing for an index out of range.
    void Select(int index);
    // Back to the first line, nothing marked, the first active preset applied.
    void ResetSelection();
    // The AUTO preset's marks, then every line's texts.
    void RefreshLines();
    // The stop the marked lines ask for (s), and its text.
    float GetEstimate() const;
    std::string GetEstimateText() const;
    // Whether a kind of line may be chosen in the current game mode.
    bool IsLineAvailable(int32_t customData) const;
    // A stop/go penalty waits to be served and is not postponed: the menu takes no
    // navigation and draws its lines greyed.
    bool IsStopGoWaiting() const;

    // Adds a line (the line file's reader, and tests): placed below the others at the
    // menu's scale, reset; the line itself.
    PitMenuBaseItem* AddLine(std::unique_ptr<PitMenuBaseItem> line, int32_t customData);
    int GetLineCount() const { return static_cast<int>(lines_.size()); }
    PitMenuBaseItem* GetLine(int index) const;
    int GetSelection() const { return selection_; }

    bool IsVisible() const { return visible_ != 0; }
    void SetVisible(bool visible) { visible_ = visible ? 1 : 0; }
    void Hide() { visible_ = 0; }
    bool IsConfirmed() const { return confirmed_ != 0; }
    void SetConfirmed(bool confirmed) { confirmed_ = confirmed ? 1 : 0; }
    bool IsAutoShown() const { return autoShown_ != 0; }
    bool IsAutoPreset() const { return autoPreset_ != 0; }
    float GetScale() const { return scale_; }
    float GetLeft() const { return left_; }
    float GetTop() const { return top_; }
    float GetLinesTop() const { return linesTop_; }
    float GetMiddleHeight() const { return middleHeight_; }
    float GetEstimateX() const { return estimateX_; }
    float GetEstimateY() const { return estimateY_; }
    const PitMenuLayout& GetLayout() const { return layout_; }
    cubeFont* GetFont() const { return font_; }

    // ---- The player's presets (pitmenu_presets.cpp) ----
    void AddPreset(std::unique_ptr<PitPreset> preset) { presets.Add(std::move(preset)); }
    void ActivatePreset(PitPreset* preset) { presets.Activate(preset); }
    // With no active preset left, no line stays marked.
    void DeactivatePreset(PitPreset* preset);
    // Every line is reset first; false when the preset is not in the list.
    bool DeletePreset(PitPreset* preset);
    void SwapPresets(PitPreset& a, PitPreset& b) { PitPresetList::Swap(a, b); }
    PitPreset* GetPreset(int index) const { return presets.Get(index); }
    PitPreset* FindPreset(const std::string& name) const { return presets.Find(name); }
    // Moves to the next or previous active preset (no wrapping) and applies it.
    void NextPreset();
    void PreviousPreset();
    // Every line takes the preset; the AUTO preset lets the menu mark lines itself.
    void ApplyPreset(const PitPreset& preset);
    bool SavePresets() const;
    bool LoadPresets();
    PitPresetList presets;

private:
    struct FrameSet {
        cubeTexture* pictures[PitMenuBaseItem::kPictureCount] = {};
    };
    bool LoadPicture(const std::string& name, cubeTexture** texture) const;
    bool PlacePieces();
    void ReadLines();
    void ApplyAvailability(PitMenuBaseItem& line) const;
    void MoveSelection(int direction);
    bool IsLocalPlayersCar() const;
    void ReleaseAll();
    std::string PresetFolder() const;

    std::vector<std::unique_ptr<PitMenuBaseItem>> lines_;
    uint8_t selection_ = 0;
    cubeTexture* pieces_[3] = {};
    cubePolygon* polygons_[3] = {};
    cubeFont* font_ = nullptr;
    float scale_ = 1.0f;
    float left_ = 0.0f;
    float top_ = 0.0f;
    float linesTop_ = 0.0f;
    float middleHeight_ = 0.0f;
    float estimateX_ = 0.0f;
    float estimateY_ = 0.0f;
    PitMenuLayout layout_;
    std::map<std::string, FrameSet> frames_;
    std::vector<FrameSet> retiredFrames_;
    std::map<std::string, std::vector<std::pair<float, float>>> offsets_;
    uint8_t visible_ = 0;
    uint8_t autoPreset_ = 0;
    uint8_t autoHidden_ = 0;
    uint8_t autoShown_ = 0;
    uint8_t shownAtBox_ = 0;
    uint8_t confirmed_ = 0;
    uint8_t togglePressed_ = 0;
    float repeatTimer_ = 0.0f;
    Slot* car_ = nullptr;
    std::string carClass_;
};

} // namespace tarn
