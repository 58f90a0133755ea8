#pragma once
// The plug-in manager: loads the plug-ins the user installed in the content folder's
// "plugins/" and hands them the records they asked for. The game never depends on what
// a plug-in does; a plug-in that throws is not called again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class PluginInterface;

struct PluginRecord {
    void* module = nullptr;
    PluginInterface* plugin = nullptr;
    std::string path;
    // Set when a call threw: the plug-in is left alone from then on.
    bool failed = false;
};

// A singleton created on first use. The operations are static so that callers need not
// hold the instance; they act on it.
class PluginManager {
public:
    static PluginManager& Instance();

    // Empties the list, then loads every "*.tnp" of the folder in name order.
    static void LoadPlugins();
    // The record of a plug-in that loaded and returned an interface; null otherwise
    // (the library is unloaded again).
    static PluginRecord* LoadPlugin(const std::string& path);
    // Unloads every plug-in and frees the manager; the next Instance is a new one.
    static void UnloadPlugins();
    // The OR of every plug-in's capability bits; 0 with none.
    static uint32_t GetCapabilities();

    static void NotifyFrame(const uint8_t* frameRecord);
    static void NotifyMotion(const uint8_t* motionRecord);
    static void NotifyMotionExtended(const uint8_t* extendedRecord);
    static void NotifyContact(const float* contactPoint, const float* contactVector);
    static void NotifyKeys(const uint8_t* keys);

    // The absolute folder plug-ins load from: the content folder's "plugins/".
    static std::string GetFolder();
    const std::vector<std::unique_ptr<PluginRecord>>& GetPlugins() const { return plugins_; }

private:
    std::vector<std::unique_ptr<PluginRecord>> plugins_;
};

} // namespace tarn
