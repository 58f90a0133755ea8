#pragma once
// The texts several menu gizmos share: one gizmo fills a buffer (a list when its page is
// left, or a text box being edited) and others read it. Each is a fixed buffer; every
// copy into one keeps to its size.
#include <cstddef>

namespace tarn {

struct MenuTextBuffers {
    static constexpr size_t kSetupNameSize = 26;
    static constexpr size_t kReplayNameSize = 32;

    // The setup name the garage's save box edits and its file list fills.
    static char setupName[kSetupNameSize];
    // The replay name the rename box edits and the replay list fills.
    static char replayName[kReplayNameSize];
    // The texts of the game's text boxes, which the pages' buttons read.
    static char newProfileName[26];
    static char gameName[26];
    static char gamePassword[16];
    static char chatPassword[15];
    static char hostAddress[32];
    static char controlSetName[64];
    static char setupDescription[255];
    static char ratingComment[255];
    static char timeTrialFile[32];
    static char timeTrialRename[32];
    static char chatRoomName[16];
    static char chatRoomPassword[16];
    static char chatRoomMessage[128];
    static char onlineUserName[32];
    static char onlinePassword[16];
    static char confirmPassword[16];
    static char email[64];
    static char serverFilterName[16];

    // Copies at most size - 1 bytes of text into the buffer, always terminated.
    static void Copy(char* buffer, size_t size, const char* text);
};

} // namespace tarn
