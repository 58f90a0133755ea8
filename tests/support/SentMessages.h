#pragma once
// The messages this node has queued for its peers and replays, for the checks of the code
// that sends them.
#include <vector>

#include "App/Source/Replay/NetMessage.h"

namespace testing_support {

// Copies of the queued messages of one family and type, oldest first.
inline std::vector<tarn::NetMessage> OutgoingOf(int family, int type)
{
    std::vector<tarn::NetMessage> found;
    tarn::MessagePool& pool = tarn::OutgoingMessages();
    pool.Rewind();
    tarn::NetMessage message;
    while (pool.NextCopy(message))
        if (message.GetFamily() == family && message.GetType() == type)
            found.push_back(message);
    return found;
}

} // namespace testing_support
