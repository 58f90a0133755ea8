#include "App/Source/Frame/plugins.h"

#include <cstring>
#include <filesystem>
#include <strings.h>

#include "App/Source/Frame/plugin_interface.h"
#include "Framework/Trace.h"
#include "Platform/Content/Content.h"
#include "Platform/System/Library.h"

namespace tarn {

namespace {

constexpr const char* kPluginFolderName = "plugins/";
constexpr const char* kPluginExtension = ".tnp";

std::unique_ptr<PluginManager>& InstanceSlot()
{
    static std::unique_ptr<PluginManager> instance;
    return instance;
}

bool HasPluginExtension(const std::string& name)
{
    const size_t length = std::strlen(kPluginExtension);
    return name.size() > length && strcasecmp(name.c_str() + name.size() - length, kPluginExtension) == 0;
}

// Runs one call into a plug-in. A plug-in that throws is marked and left alone after
// that, so one broken plug-in cannot stop the game or the other plug-ins.
template <typename Call>
bool CallPlugin(PluginRecord& record, const char* what, Call&& call)
{
    if (record.failed)
        return false;
    try {
        call(*record.plugin);
        return true;
    } catch (...) {
        record.failed = true;
        TRACE(1, "Plug-in %s threw from %s and is not called again", record.path.c_str(), what);
        return false;
    }
}

uint32_t CapabilitiesOf(PluginRecord& record)
{
    uint32_t bits = 0;
    CallPlugin(record, "GetCapabilities", [&](PluginInterface& plugin) { bits = plugin.GetCapabilities(); });
    return bits;
}

// Each plug-in is asked for its bits again before every call: a plug-in may change
// what it wants while it runs.
template <typename Call>
void NotifyEach(uint32_t bit, const char* what, Call&& call)
{
    for (const auto& record : PluginManager::Instance().GetPlugins())
        if (CapabilitiesOf(*record) & bit)
            CallPlugin(*record, what, call);
}

} // namespace

PluginManager& PluginManager::Instance()
{
    std::unique_ptr<PluginManager>& instance = InstanceSlot();
    if (!instance)
        instance = std::make_unique<PluginManager>();
    return *instance;
}

std::string PluginManager::GetFolder()
{
    // Absolute, so that neither the working folder nor the linker's search path decides
    // what is loaded.
    std::error_code ignored;
    std::string content = std::filesystem::absolute(plat::content::GetContentDir(), ignored).string();
    if (!content.empty() && content.back() != '/')
        content += '/';
    return content + kPluginFolderName;
}

void PluginManager::LoadPlugins()
{
    TRACE(2, "Entered PluginManager::LoadPlugins()");
    PluginManager& manager = Instance();
    // Libraries of an earlier load stay loaded: a plug-in may still hold on to them.
    for (auto& record : manager.plugins_)
        record->module = nullptr;
    manager.plugins_.clear();

    const std::string folder = GetFolder();
    const std::vector<std::string> names = plat::ListRegularFiles(folder);
    if (names.empty())
        return;
    if (const std::string why = plat::WhyNotOwnCode(folder); !why.empty()) {
        TRACE(1, "No plug-ins loaded from %s: %s", folder.c_str(), why.c_str());
        return;
    }
    for (const std::string& name : names)
        if (HasPluginExtension(name))
            LoadPlugin(folder + name);
}

PluginRecord* PluginManager::LoadPlugin(const std::string& path)
{
    if (const std::string why = plat::WhyNotOwnCode(path); !why.empty()) {
        TRACE(1, "Plug-in %s not loaded: %s", path.c_str(), why.c_str());
        return nullptr;
    }
    // Files that are no library, lack the entry point or return no interface are
    // skipped without a word: the folder may hold other things.
    void* module = plat::OpenLibrary(path);
    if (!module)
        return nullptr;
    auto entry = reinterpret_cast<PluginEntryPoint>(plat::FindLibrarySymbol(module, kPluginEntryPointName));
    PluginInterface* plugin = nullptr;
    if (entry) {
        try {
            plugin = entry();
        } catch (...) {
            plugin = nullptr;
        }
    }
    if (!plugin) {
        plat::CloseLibrary(module);
        return nullptr;
    }
    auto record = std::make_unique<PluginRecord>();
    record->module = module;
    record->plugin = plugin;
    record->path = path;
    const uint32_t bits = CapabilitiesOf(*record);
    TRACE(1, "Loaded plug-in %s, capabilities 0x%02X", path.c_str(), bits);
    PluginManager& manager = Instance();
    manager.plugins_.push_back(std::move(record));
    return manager.plugins_.back().get();
}

void PluginManager::UnloadPlugins()
{
    TRACE(2, "Entered PluginManager::UnloadPlugins()");
    std::unique_ptr<PluginManager>& instance = InstanceSlot();
    if (!instance)
        return;
    for (auto& record : instance->plugins_)
        plat::CloseLibrary(record->module);
    instance->plugins_.clear();
    instance.reset();
}

uint32_t PluginManager::GetCapabilities()
{
    uint32_t bits = 0;
    for (const auto& record : Instance().plugins_)
        bits |= CapabilitiesOf(*record);
    return bits;
}

void PluginManager::NotifyFrame(const uint8_t* frameRecord)
{
    NotifyEach(kPluginWantsFrame, "OnFrame", [&](PluginInterface& p) { p.OnFrame(frameRecord); });
}

void PluginManager::NotifyMotion(const uint8_t* motionRecord)
{
    NotifyEach(kPluginWantsMotion, "OnMotion", [&](PluginInterface& p) { p.OnMotion(motionRecord); });
}

void PluginManager::NotifyMotionExtended(const uint8_t* extendedRecord)
{
    NotifyEach(kPluginWantsMotionExtended, "OnMotionExtended",
               [&](PluginInterface& p) { p.OnMotionExtended(extendedRecord); });
}

void PluginManager::NotifyContact(const float* contactPoint, const float* contactVector)
{
    NotifyEach(kPluginWantsContact, "OnContact",
               [&](PluginInterface& p) { p.OnContact(contactPoint, contactVector); });
}

void PluginManager::NotifyKeys(const uint8_t* keys)
{
    NotifyEach(kPluginWantsKeys, "OnKeys", [&](PluginInterface& p) { p.OnKeys(keys); });
}

} // namespace tarn
