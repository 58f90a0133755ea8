#pragma once
// The notepad: a multi-line text editor with word wrap, a caret, a selection and a
// scroll bar. The garage's notepad edits the notes of the current car setup; the text
// edit gizmo edits a text of its own. The scroll bar lies right of the inner rectangle's
// left edge, its thumb track running from the inner top to the inner bottom; the text
// area is the part left of it.
#include <cstdint>

#include "App/Source/Menu/O_BaseGz.h"
#include "Framework/SmartString.h"

namespace tarn {

class Options_GarageNotepad : public Options_BaseGizmo {
public:
    // The notes go into the setup file on one line: a note stays short.
    static constexpr int kMaxText = 150;
    static constexpr float kScrollRepeat = 0.125f;
    static constexpr float kPageRepeat = 0.25f;
    static constexpr float kFirstRepeatDelay = -0.5f;
    static constexpr uint32_t kCaretColour = 0x00FF0000;
    enum PressMode : int32_t {
        kNoPress = 0,
        kSelecting = 1,
        kArrowUpHeld = 2,
        kArrowDownHeld = 3,
        kThumbDragged = 4,
        kTrackHeld = 5,
    };

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    bool OnKeys(const uint16_t* codes, int32_t count) override;
    void OnPageEnter() override;
    int OnWheelUp() override;
    int OnWheelDown() override;
    int OnPress() override;
    int OnRelease() override;
    int OnDrag() override;
    int OnPressHook() override { return 0; }
    int OnReleaseHook() override { return 0; }
    void Init() override;
    void Update() override {}

    // The start of the line after the one starting at pos; pos at the end of the text.
    // A line holds at least one character, however narrow the text area.
    int NextLineStart(int pos) const;
    // The character of the line from start to end nearest to the width x.
    int CharAtX(int x, int start, int end) const;
    int CharAtPoint(int x, int y) const;
    int GetCursorLine() const;
    int GetLineCount() const;
    void MoveCursorLines(int n);
    void ScrollLines(int n);
    void PageTowards(int y);
    void EnsureCursorVisible();
    void UpdateThumb();
    void ScrollFromThumb();

    const char* GetText() const { return text ? text->CStr() : ""; }
    int GetCursor() const { return cursor; }
    int GetAnchor() const { return anchor; }
    int GetFirstLine() const { return firstLine; }
    int GetVisibleLines() const { return visibleLines; }
    int GetLineHeight() const { return lineHeight; }
    int GetWrapWidth() const { return wrapWidth; }
    int GetPressMode() const { return pressMode; }
    int GetThumbPosition() const { return thumbPosition; }
    int GetThumbRange() const { return thumbRange; }
    void SetCursor(int position, int selectionEnd)
    {
        cursor = position;
        anchor = selectionEnd;
    }

protected:
    // The edited text's setup is marked changed (the garage's notes are part of it).
    virtual void MarkChanged();
    // Measures in FONT1 (the screens' current font without an attribute set).
    void Layout(KovUtility::SmartString* edited);
    int Length() const;
    // The width of the characters from .. to - 1 in FONT1.
    int Width(int from, int to) const;
    // The start of line n (the end of the text when it has fewer lines).
    int LineStart(int n) const;
    void InsertChar(char c);
    void RemoveSelection();

    KovUtility::SmartString* text = nullptr;
    int32_t cursor = -1;
    int32_t anchor = -1;
    int32_t firstLine = -1;
    int32_t visibleLines = -1;
    int32_t lineHeight = -1;
    int32_t marginX = -1;
    int32_t marginY = -1;
    int32_t wrapWidth = -1;
    int32_t pressMode = kNoPress;
    float repeatClock = 0.0f;
    float caretClock = 0.0f;
    int32_t thumbPosition = -1;
    int32_t thumbRange = -1;
    int32_t thumbHeight = -1;
    int32_t thumbGrab = 0;
};

// A notepad on a text of its own, emptied whenever its page is entered.
class O_TextEdit : public Options_GarageNotepad {
public:
    void OnPageEnter() override;
    void Init() override;

protected:
    KovUtility::SmartString ownText;
};

} // namespace tarn
