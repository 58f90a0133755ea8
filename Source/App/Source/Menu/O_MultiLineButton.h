#pragma once
// The buttons built on the click button: the two-caption button that nearly every game
// button derives from, the toggle that shows and flips a flag, and the button that plays
// a movie; and the animated caption, which looks like a button but never changes state.
#include <cstdint>
#include <memory>

#include "App/Source/Menu/O_Buttons.h"
#include "Framework/SmartString.h"

namespace tarn {

class cubeVideo;

class Options_MultiLineButton : public Options_ClickButton {
public:
    // Every game button builds it with no width limit (-1).
    explicit Options_MultiLineButton(bool pageFade = true);
    ~Options_MultiLineButton() override;

    // Caption 2 is a dictionary key here: either an alignment letter or a second line.
    void SetCaption2(const char* text) override;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;

    // One line in the font of the visual state, or caption 1 over caption 2 in FONT1 and
    // FONT2; a disabled button's text at a third of each font's opacity. -1 when there is
    // no caption or no font, else 0 (also when the text has no size and nothing is drawn).
    int DrawCaptions(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight);
    // True when caption 2 holds a second line rather than an alignment letter.
    bool HasSecondLine() const;

    // A single line wider than the limit is narrowed to it; -1 is none.
    void SetWidthLimit(int32_t limit) { widthLimit = limit; }
    int32_t GetWidthLimit() const { return widthLimit; }

protected:
    int32_t widthLimit = -1;

private:
    int DrawTwoLines(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight);
    int DrawOneLine(const char* fontName, int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                    int32_t& boundRight);
};

class Options_ToggleButton : public Options_ClickButton {
public:
    // With the invert flag the button shows selected while the flag is 0.
    explicit Options_ToggleButton(int32_t invert);
    ~Options_ToggleButton() override;

    // Shows the bound flag's state first; without a flag the button is disabled.
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    // Flips the bound flag and runs the CLICK actions.
    int OnPress() override;
    int OnRelease() override;
    void Init() override;
    void Update() override;
    // The flag the button shows; this class shows its own.
    virtual int32_t* GetBoundFlag();

    // Disabled without a flag; else selected as the flag (inverted) says.
    void SyncWithFlag();
    bool IsInverted() const { return invert != 0; }

protected:
    int32_t invert;
    int32_t ownFlag = 0;
};

class Options_BinkAnimButton : public Options_ClickButton {
public:
    Options_BinkAnimButton();
    ~Options_BinkAnimButton() override;

    // A changed caption 1 opens the movie again; else the playing movie's next frame.
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    // Starts the movie, or restarts it while it plays; the click actions run either way.
    int OnPressHook() override;
    // Opens the movie named by caption 2 in the menus' movie folder; without it the
    // button is a plain button.
    void Init() override;

    bool HasMovie() const { return movie != nullptr; }
    bool IsPlaying() const { return playing != 0; }

protected:
    KovUtility::SmartString shownCaption;
    std::unique_ptr<cubeVideo> movie;
    int32_t drawX = 0;
    int32_t drawY = 0;
    int32_t movieWidth = 0;
    int32_t movieHeight = 0;
    int32_t playing = 0;

private:
    void CloseMovie();
};

class Options_Animation_Gizmo : public Options_BaseGizmo {
public:
    Options_Animation_Gizmo();
    ~Options_Animation_Gizmo() override;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    // Any change of state restarts the animation in state 0.
    void SetState(int32_t state) override;
    int OnMouseEnter() override;
    int OnMouseLeave() override;
    int OnPress() override;
    int OnRelease() override;
    int OnDrag() override;
    int OnPressHook() override;
    int OnReleaseHook() override;
    void Init() override;
    void Update() override;
    bool IsFocusable() override;
    virtual int OnUpdateHook();
};

} // namespace tarn
