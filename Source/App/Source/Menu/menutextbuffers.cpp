/*
 * Defines the zero-filled static buffers that menu gizmos share, and the bounded copy used to fill
 * them.
 */
#include "App/Source/Menu/menutextbuffers.h"

#include <cstring>

namespace tarn {

char MenuTextBuffers::setupName[kSetupNameSize] = {};
char MenuTextBuffers::replayName[kReplayNameSize] = {};
char MenuTextBuffers::newProfileName[26] = {};
char MenuTextBuffers::gameName[26] = {};
char MenuTextBuffers::gamePassword[16] = {};
char MenuTextBuffers::chatPassword[15] = {};
char MenuTextBuffers::hostAddress[32] = {};
char MenuTextBuffers::controlSetName[64] = {};
char MenuTextBuffers::setupDescription[255] = {};
char MenuTextBuffers::ratingComment[255] = {};
char MenuTextBuffers::timeTrialFile[32] = {};
char MenuTextBuffers::timeTrialRename[32] = {};
char MenuTextBuffers::chatRoomName[16] = {};
char MenuTextBuffers::chatRoomPassword[16] = {};
char MenuTextBuffers::chatRoomMessage[128] = {};
char MenuTextBuffers::onlineUserName[32] = {};
char MenuTextBuffers::onlinePassword[16] = {};
char MenuTextBuffers::confirmPassword[16] = {};
char MenuTextBuffers::email[64] = {};
char MenuTextBuffers::serverFilterName[16] = {};

// A null text empties the buffer, and a null or zero-sized buffer is left alone. Longer text is
// cut: with size 16 at most 15 bytes are copied. The cut counts bytes, so it can fall inside a
// multi-byte character.
void MenuTextBuffers::Copy(char* buffer, size_t size, const char* text)
{
    if (!buffer || size == 0)
        return;
    const size_t length = text ? strnlen(text, size - 1) : 0;
    if (length)
        std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

} // namespace tarn
