#pragma once
// What the message centre shows now, for the checks of the code that posts to it.
#include <algorithm>
#include <string>

#include "App/Source/Hud/messagecenter.h"

namespace testing_support {

// Whether a shown message has exactly this text.
inline bool IsMessageShown(const std::string& text)
{
    const auto& messages = tarn::MessageCenter::GetMessages();
    return std::any_of(messages.begin(), messages.end(),
                       [&](const tarn::MessageRecord& shown) { return shown.text == text; });
}

inline int ShownMessageCount() { return static_cast<int>(tarn::MessageCenter::GetMessages().size()); }

// The newest shown message; null when none is shown.
inline const tarn::MessageRecord* NewestMessage()
{
    const auto& messages = tarn::MessageCenter::GetMessages();
    return messages.empty() ? nullptr : &messages.front();
}

// Its text, empty when none is shown.
inline std::string NewestMessageText()
{
    const tarn::MessageRecord* newest = NewestMessage();
    return newest ? newest->text : std::string();
}

} // namespace testing_support
