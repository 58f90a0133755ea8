// A plug-in for the tests, built in several variants (see CMakeLists.txt). Every call it
// receives is appended as one line to the file named by VORANTE_TEST_PLUGIN_LOG:
// "<name> <call>", the frame record followed by its bytes in hexadecimal.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "App/Source/Frame/plugin_interface.h"

namespace {

void Log(const char* call, const uint8_t* bytes = nullptr, int size = 0)
{
    const char* path = std::getenv("VORANTE_TEST_PLUGIN_LOG");
    if (!path)
        return;
    if (std::FILE* log = std::fopen(path, "a")) {
        std::fprintf(log, "%s %s", PLUGIN_NAME, call);
        if (bytes) {
            std::fputc(' ', log);
            for (int i = 0; i < size; ++i)
                std::fprintf(log, "%02x", bytes[i]);
        }
        std::fputc('\n', log);
        std::fclose(log);
    }
}

class TestPlugin : public tarn::PluginInterface {
public:
    void Reserved() override { Log("reserved"); }
    void OnFrame(const uint8_t* record) override
    {
        Log("frame", record, tarn::kPluginFrameRecordSize);
#ifdef PLUGIN_THROWS
        throw std::runtime_error("broken plug-in");
#endif
#ifdef PLUGIN_DROPS_FRAME
        capabilities_ &= ~tarn::kPluginWantsFrame;
#endif
    }
    void OnMotion(const uint8_t*) override { Log("motion"); }
    void OnMotionExtended(const uint8_t*) override { Log("extended"); }
    void OnContact(const float*, const float*) override { Log("contact"); }
    void OnKeys(const uint8_t*) override { Log("keys"); }
    uint32_t GetCapabilities() override { return capabilities_; }

private:
    uint32_t capabilities_ = PLUGIN_CAPABILITIES;
};

TestPlugin gPlugin;

} // namespace

#ifndef PLUGIN_NO_ENTRY
extern "C" __attribute__((visibility("default"))) tarn::PluginInterface* GetTARNDLL()
{
#ifdef PLUGIN_RETURNS_NULL
    return nullptr;
#else
    return &gPlugin;
#endif
}
#endif
