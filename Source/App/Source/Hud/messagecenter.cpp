#include "App/Source/Hud/messagecenter.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeFont.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

// The box's quad: a black, half-transparent band over the whole width, 0.14 of the
// screen high, hung from the top centre.
constexpr uint32_t kBoxColour = 0x80000000;
constexpr float kBoxHeight = 0.14f;
constexpr int kBoxDepth = 1;
constexpr int kTopCentre = 2;
// The overlay font the lines are drawn with.
constexpr int kMessageFontKind = 1;
// A message fades out over its last half second; a fully shown one has alpha 254.
constexpr float kFadeSeconds = 0.5f;
constexpr float kFullAlpha = 254.0f;

std::unique_ptr<MessageCenterTextBox>& Box()
{
    static std::unique_ptr<MessageCenterTextBox> box;
    return box;
}

// Breaks the text into lines of at most kLineLength - 1 characters: at the last blank that
// leaves such a line, which becomes the break, or else after the line's last character, so
// that a long word (a chat line's address, say) loses none of its letters.
std::string MessagecenterWrap(std::string_view rest)
{
    constexpr size_t kBreakAt = MessageCenter::kLineLength - 1;
    std::string wrapped;
    wrapped.reserve(rest.size() + rest.size() / kBreakAt);
    while (rest.size() >= MessageCenter::kLineLength) {
        const size_t blank = rest.find_last_of(' ', kBreakAt);
        const bool atBlank = blank != std::string_view::npos;
        const size_t cut = atBlank ? blank : kBreakAt;
        wrapped.append(rest.substr(0, cut));
        wrapped.push_back('\n');
        rest.remove_prefix(atBlank ? cut + 1 : cut);
    }
    wrapped.append(rest);
    return wrapped;
}

// The colour with the alpha of the time left; a time that is no number shows nothing.
uint32_t FadeColour(uint32_t colour, float remaining)
{
    float f = 0.0f;
    if (remaining > kFadeSeconds)
        f = 1.0f;
    else if (remaining > 0.0f)
        f = std::min(remaining / kFadeSeconds, 1.0f);
    const uint32_t alpha = static_cast<uint32_t>(kFullAlpha * f);
    return (colour & 0x00FFFFFFu) | (alpha << 24);
}

float MessagecenterNow(MessageCenterTextBox& box) { return box.timer.Elapsed(); }

// The colour a message is shown in: the asked colour, or its type's when the caller asks
// for that (types other than 1..3 take the colour of type 0).
uint32_t ColourOf(const MessageCenterTextBox& box, int type, uint32_t colour)
{
    if (colour != MessageCenter::kTypeColour)
        return colour;
    return box.typeColour[type >= 1 && type < MessageCenterTextBox::kTypeCount ? type : 0];
}

} // namespace

MessageCenterTextBox::MessageCenterTextBox()
{
    timer.Init(1);
    std::fill(std::begin(typeColour), std::end(typeColour), kDefaultTypeColour);
}

MessageCenterTextBox& MessageCenter::GetBox()
{
    std::unique_ptr<MessageCenterTextBox>& box = Box();
    if (!box)
        box = std::make_unique<MessageCenterTextBox>();
    return *box;
}

void MessageCenter::Reset() { Box().reset(); }

const std::list<MessageRecord>& MessageCenter::GetMessages() { return GetBox().messages; }

bool MessageCenter::Post(const char* text, int type, uint32_t colour, float duration)
{
    if (!text || type > gPlayerFile[pf::MessageCenterDetail].Get())
        return false;
    std::string wrapped = MessagecenterWrap(text);
    if (wrapped.empty())
        return false;
    MessageCenterTextBox& box = GetBox();
    box.messages.push_front(MessageRecord{std::move(wrapped), ColourOf(box, type, colour), MessagecenterNow(box), duration, type});
    return true;
}

void MessageCenter::PostUnique(const char* text, int type, uint32_t colour, float duration)
{
    if (!text || *text == '\0')
        return;
    MessageCenterTextBox& box = GetBox();
    for (MessageRecord& shown : box.messages)
        if (shown.text == text) {
            shown.postTime = MessagecenterNow(box);
            return;
        }
    box.messages.push_front(MessageRecord{text, ColourOf(box, type, colour), MessagecenterNow(box), duration, type});
}

void MessageCenter::RemoveMessage(const char* text, bool contains)
{
    if (!text || *text == '\0')
        return;
    std::list<MessageRecord>& messages = GetBox().messages;
    const auto found = std::find_if(messages.begin(), messages.end(), [&](const MessageRecord& shown) {
        return contains ? FindTextNoCase(shown.text.c_str(), text) != nullptr : shown.text == text;
    });
    if (found != messages.end())
        messages.erase(found);
}

void MessageCenter::Clear() { GetBox().messages.clear(); }

void MessageCenter::Init()
{
    MessageCenterTextBox& box = GetBox();
    const cubeFont* font = TvOverlayMan::GetFont(kMessageFontKind);
    box.CreateScaled(font ? font->name : "", kBoxColour, nullptr, 0.5f, 0.0f, kBoxDepth, 1.0f, kBoxHeight,
                     kTopCentre);
    box.SetTextScale(static_cast<float>(gVidMan.GetScreenWidth()) / TvOverlayMan::kReferenceWidth,
                     static_cast<float>(gVidMan.GetScreenHeight()) / TvOverlayMan::kReferenceHeight);
    box.messages.clear();
    std::fill(std::begin(box.typeColour), std::end(box.typeColour), MessageCenterTextBox::kDefaultTypeColour);
}

void MessageCenter::Update()
{
    MessageCenterTextBox& box = GetBox();
    int32_t width = 0;
    box.GetSize(&width, nullptr);
    const float now = MessagecenterNow(box);
    const int lineHeight = static_cast<int>(static_cast<float>(gVidMan.GetScreenHeight()) * kLineHeight);
    int line = 0;
    std::string piece;
    for (auto it = box.messages.begin(); it != box.messages.end();) {
        const float end = it->postTime + it->duration;
        // Written so that a time that is no number ends the message too.
        if (!(now <= end)) {
            it = box.messages.erase(it);
            continue;
        }
        const uint32_t colour = FadeColour(it->colour, end - now);
        // Each line break starts a row; a break at the end leaves an empty row after it.
        std::string_view rest(it->text);
        for (;;) {
            const size_t cut = rest.find('\n');
            piece.assign(rest.substr(0, cut));
            box.DrawTextFitted(piece.c_str(), width / 2, line * lineHeight, colour, kTopCentre, kTextScale,
                               kTextScale, nullptr, false);
            ++line;
            if (cut == std::string_view::npos)
                break;
            rest.remove_prefix(cut + 1);
        }
        ++it;
    }
}

float MessageCenter::GetHeight(int minLines)
{
    const int shown = static_cast<int>(GetBox().messages.size());
    return static_cast<float>(std::max(shown, minLines)) * kLineHeight;
}

bool FormatChatMessage(const char* speaker, const char* text, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return false;
    out[0] = '\0';
    if (!text || *text == '\0')
        return false;
    std::snprintf(out, outSize, "%s: %s", speaker ? speaker : "", text);
    return true;
}

bool FormatChatPrefix(const char* speaker, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return false;
    const int written = std::snprintf(out, outSize, "%s: ", speaker ? speaker : "");
    return written >= 0 && static_cast<size_t>(written) < outSize;
}

} // namespace tarn
