#pragma once
// The buttons of the escape menu over a running session: continue, restart, quit, the
// instant replay and the driving-school lesson's retry and quit. One class serves every
// variant; the kind (1017 to 1040) says which, and variants of one group act alike.
#include <cstdint>

#include "App/Source/Menu/O_MultiLineButton.h"

namespace tarn {

class Options_EscMenuButton : public Options_MultiLineButton {
public:
    static constexpr int32_t kFirstKind = 1017;
    static constexpr int32_t kLastKind = 1040;
    // The kind of a factory type name ("APP_ESCMENU_CONTINUE" 1017 ...); -1 for another.
    static int32_t KindOfType(const char* typeName);

    enum Group { kNothing, kContinue, kRestart, kQuit, kReplay, kLessonAgain, kLessonQuit };
    static Group GroupOf(int32_t kind);

    explicit Options_EscMenuButton(int32_t kind);

    void OnPageEnter() override;
    int OnUpdateHook() override;
    int OnReleaseHook() override;
    int32_t GetKind() const { return kind; }

    // The escape key's held and event states go to 2, so that the key still held as
    // the menu closes does not open it again.
    static void ResetControls();

private:
    void Continue();
    void Restart();
    void Quit();
    void Replay();
    void LessonAgain();
    void LessonQuit();

    int32_t kind;
};

} // namespace tarn
