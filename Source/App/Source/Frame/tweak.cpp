/*
 * Fills the tuning constants from a text file and keeps a printable list of them. Loading and
 * registering may come in either order: Load applies its entries to the tunables already listed,
 * while a tunable that registers later looks itself up in the entries kept from the last load. The
 * registry owns the one list of raw pointers, but the window adds to it and removes from it, so a
 * tunable must unregister before its storage goes away.
 */
#include "App/Source/Frame/tweak.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "App/Source/Frame/tweakvariable.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"

namespace tarn {

TweakRegistry& TweakRegistry::Instance()
{
    // Built no later than the first tunable that registers (the window reaches it), so
    // it outlives every tunable.
    static TweakRegistry registry;
    return registry;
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
    // Runs in all three cases, so even when the file cannot be created the entries of an earlier
    // load are dropped.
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
    // A tunable that the new file does not name keeps its current value; nothing here goes back to
    // the constructor's default.
    for (TweakVariable* tunable : variables_)
        Apply(*tunable);
    TweakWindow::Instance().Refresh();
}

bool TweakRegistry::Apply(TweakVariable& tunable) const
{
    // The scan stops at the first match, so with the same name listed as 1 and then as 2 the
    // tunable gets 1.
    for (const auto& [name, value] : loaded_) {
        if (name == tunable.GetName()) {
            tunable.Set(value);
            return true;
        }
    }
    return false;
}

TweakWindow& TweakWindow::Instance()
{
    static TweakWindow window;
    return window;
}

TweakWindow::TweakWindow()
{
    // The registry holds the list; made first, it is destroyed after the window.
    TweakRegistry::Instance();
}

void TweakWindow::Append(TweakVariable* tunable)
{
    TweakRegistry::Instance().variables_.push_back(tunable);
    Refresh();
}

void TweakWindow::Unregister(TweakVariable* tunable)
{
    std::vector<TweakVariable*>& list = TweakRegistry::Instance().variables_;
    const auto at = std::find(list.begin(), list.end(), tunable);
    if (at == list.end())
        return;
    // The entry has to be gone before Refresh, which reads the name and value through each pointer
    // left in the list.
    list.erase(at);
    Refresh();
}

bool TweakWindow::ApplyLoadedValue(TweakVariable& tunable) const
{
    return TweakRegistry::Instance().Apply(tunable);
}

void TweakWindow::Refresh()
{
    if (!open_)
        return;
    listView_.clear();
    for (const TweakVariable* tunable : TweakRegistry::Instance().GetVariables()) {
        char value[64];
        // "%f" prints six decimals, so 0.94 shows as 0.940000; a huge value is cut to the 63
        // characters that fit.
        std::snprintf(value, sizeof value, "%f", tunable->Get());
        listView_.push_back(tunable->GetName() + " = " + value);
    }
}

void TweakWindow::Open()
{
    open_ = true;
    Refresh();
}

void TweakWindow::Close()
{
    open_ = false;
    listView_.clear();
}

} // namespace tarn
