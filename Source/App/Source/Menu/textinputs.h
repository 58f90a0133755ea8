#pragma once
// The game's text boxes: profile and game names, passwords, the host address, renames,
// quick-chat texts and the online login. Most edit one of the shared text buffers, so
// that the buttons of their pages find the text there.
#include <cstdint>
#include <string>

#include "App/Source/Menu/textinput.h"

namespace tarn {

class OptionsTextInput : public Options_TextInputBox {
public:
    static constexpr int32_t kChatMaximum = 156;
    static constexpr size_t kServerFilterShown = 15;

    // typeIndex: the factory index of the box's type, which chooses its buffer and what
    // it does.
    explicit OptionsTextInput(int32_t typeIndex);

    void Init() override;
    void Update() override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    void OnCommit() override;
    // After a chat line the box takes the focus back, so that the player types on.
    bool OnKeys(const uint16_t* codes, int32_t count) override;

    // Start of editing: boxes that keep their text put the cursor at its end; the others
    // with the restore flag start again from their default text.
    void PrepareEdit();
    int32_t GetTypeIndex() const { return typeIndex; }

    // The time-trial file name of a profile and a lap: "%s - %01d_%02d_%03d", the name
    // cut so that the whole lap time fits the 32-byte buffer.
    static std::string TimeTrialFileName(const char* profile, double lapSeconds);

protected:
    const char* TypeName() const;
    // The number (1..10) of a quick-chat box; 0 for the others.
    int QuickChatNumber() const;
    // The session chat: the line goes to every player and into the own chat output.
    void SubmitSessionChat();
    // The lobby chat: a chat line, or "/w NAME message" to whisper to a lobby player.
    void SubmitLobbyChat();

    enum Restart : uint8_t { kNoRestart, kRestartKeepingText, kRestartCleared };
    uint8_t restart = kNoRestart;

    int32_t typeIndex;
};

} // namespace tarn
