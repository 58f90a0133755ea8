#pragma once
// The message centre: short timed texts at the top of the screen during a session
// (race-control notices, network events, chat lines, radio texts, confirmations). Each is
// filtered by its importance against the player's "Message Center Detail", wrapped into
// lines of at most 59 characters, shown newest first, faded out in its last half second
// and dropped when its time is up.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "App/Source/Frame/screenquad.h"
#include "Framework/Timer.h"

namespace tarn {

// One shown message.
struct MessageRecord {
    std::string text;       // may hold line breaks
    uint32_t colour = 0;    // ARGB
    float postTime = 0.0f;  // seconds of the box's clock
    float duration = 0.0f;  // seconds
    int32_t type = 0;       // importance: 0 the most important .. 3 the least
};

// The quad the lines are laid out in (its font name and text scale), the shown messages
// and the box's own clock. The clock is real time, so messages run on while the game is
// paused. Only the text lines are drawn, never the quad.
class MessageCenterTextBox : public ScreenQuad {
public:
    static constexpr int kTypeCount = 4;
    static constexpr uint32_t kDefaultTypeColour = 0xFFFFD307;

    MessageCenterTextBox();

    std::list<MessageRecord> messages; // newest at the front
    HiResTimer timer;
    uint32_t typeColour[kTypeCount];
};

class MessageCenter {
public:
    // The colour a caller passes to ask for the colour of the message's type.
    static constexpr uint32_t kTypeColour = 0xFFA2D700;
    // A line holds at most this many characters, its line break included.
    static constexpr size_t kLineLength = 60;
    // Line height, as a fraction of the screen height.
    static constexpr float kLineHeight = 0.035f;
    static constexpr float kTextScale = 0.65f;

    // Adds the message at the front, wrapped; nothing for a null or empty text or a type
    // above the player's detail setting. True when it was added.
    static bool Post(const char* text, int type, uint32_t colour, float duration);
    // As Post, but a shown message of exactly this text only has its time restarted.
    // Applies no detail filter and no wrapping.
    static void PostUnique(const char* text, int type, uint32_t colour, float duration);
    // Takes down the first shown message whose text is exactly text, or with contains set
    // the first that holds text in any letter case. An empty text takes down nothing.
    static void RemoveMessage(const char* text, bool contains = false);
    static void Clear();
    // Lays the box out for the current screen, takes every message away and sets the
    // type colours back. At each session load.
    static void Init();
    // Draws the shown messages and drops the expired ones; once per frame.
    static void Update();
    // The screen height fraction the shown messages take, and at least minLines lines.
    static float GetHeight(int minLines);

    // The shown messages, newest first.
    static const std::list<MessageRecord>& GetMessages();
    // The box, built on first use.
    static MessageCenterTextBox& GetBox();
    // Throws the box away; the next use builds a new one, with no messages.
    static void Reset();
};

// Writes "speaker: text" into out, cut to outSize - 1 characters and terminated (a null
// speaker is an empty name). False, with an empty string, for a null or empty text.
bool FormatChatMessage(const char* speaker, const char* text, char* out, size_t outSize);
// Writes only the "speaker: " prefix, cut and terminated likewise. True when the whole
// prefix fitted.
bool FormatChatPrefix(const char* speaker, char* out, size_t outSize);

} // namespace tarn
