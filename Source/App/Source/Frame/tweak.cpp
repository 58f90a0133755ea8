#include "App/Source/Frame/tweak.h"

#include <algorithm>
#include <cstdlib>

#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"

namespace tarn {

TweakVariable::TweakVariable(const char* name, double defaultValue)
    : name_(name ? name : ""), value_(defaultValue)
{
    TweakRegistry& registry = TweakRegistry::Instance();
    registry.Register(this);
    registered_ = true;
    registry.Apply(*this);
}

TweakVariable::~TweakVariable()
{
    if (registered_)
        TweakRegistry::Instance().Unregister(this);
}

TweakRegistry& TweakRegistry::Instance()
{
    // Built by the first value that registers, so it outlives every value.
    static TweakRegistry registry;
    return registry;
}

void TweakRegistry::Register(TweakVariable* variable) { variables_.push_back(variable); }

void TweakRegistry::Unregister(TweakVariable* variable)
{
    const auto at = std::find(variables_.begin(), variables_.end(), variable);
    if (at != variables_.end())
        variables_.erase(at);
}

void TweakRegistry::LoadDefault()
{
    if (VfsFile* existing = VfsOpen(kDefaultFile, "rt")) {
        VfsClose(existing);
    } else if (VfsFile* created = VfsOpen(kDefaultFile, "wt")) {
        VfsPuts("Tweak\r\n{\r\n}\r\n", created);
        VfsClose(created);
    } else {
        TRACE(1, "Cannot create %s: tweak values keep their defaults", kDefaultFile);
    }
    Load(kDefaultFile);
}

void TweakRegistry::Load(const char* path)
{
    loaded_.clear();
    ConfigTree tree;
    tree.LoadFile(path, nullptr);
    if (const ConfigNode* section = tree.Find(kSectionName)) {
        for (int i = 0, n = section->CountChildren(); i < n; ++i) {
            const ConfigNode* entry = section->GetChild(i);
            // Text that is no number gives 0, as the file has always been read.
            loaded_.emplace_back(entry->GetName(), std::strtod(entry->GetValue(), nullptr));
        }
    }
    for (TweakVariable* variable : variables_)
        Apply(*variable);
}

bool TweakRegistry::Apply(TweakVariable& variable) const
{
    for (const auto& [name, value] : loaded_) {
        if (name == variable.name_) {
            variable.value_ = value;
            return true;
        }
    }
    return false;
}

} // namespace tarn
