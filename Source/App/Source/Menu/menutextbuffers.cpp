#include "App/Source/Menu/menutextbuffers.h"

#include <cstring>

namespace tarn {

char MenuTextBuffers::setupName[kSetupNameSize] = {};
char MenuTextBuffers::replayName[kReplayNameSize] = {};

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
