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

    // Copies at most size - 1 bytes of text into the buffer, always terminated.
    static void Copy(char* buffer, size_t size, const char* text);
};

} // namespace tarn
