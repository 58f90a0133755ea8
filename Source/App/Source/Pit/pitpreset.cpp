// The pit presets and their file. The current file form keeps one node per preset under
// "PitMenuPresets", its items named by the menu lines' TYPE texts; the older form, without
// a "Version" node, numbered its presets and items and coded the wheels differently, and
// is still read.
#include "App/Source/Pit/pitpreset.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Keeps a car class's pit choices in memory and turns them into a config tree on disk and back.
// The list owns its presets; a second vector of plain pointers holds those to cycle through, and
// the current index counts within that second vector. Loading empties the list, picks a reader by
// the file's version number, fills presets that start with default entries, and then adds them. A
// preset's active flag must be set before it is added, because adding looks at the flag to decide
// whether it joins the second vector.
constexpr const char* kFolder = "PitMenuPresets";
constexpr int32_t kFileVersion = 1;
// Kinds 2, 3 and 11 get no entry, so a mark or value for them is dropped without an error.
constexpr int32_t kNewPresetKinds[] = {0, 1, 4, 5, 6, 7, 8, 9, 10};

// The pairs are read both ways, text to kind and kind to text, so a name that is saved leads back
// to the same kind when loaded.
struct KindName {
    const char* text;
    int32_t kind;
};
// Searched in this order: the first name the text holds decides.
constexpr KindName kKindNames[] = {
    {"FUEL", kPitLineFuel},          {"WHEEL_FL", kPitLineWheelFrontLeft}, {"WHEEL_FR", kPitLineWheelFrontRight},
    {"WHEEL_RL", kPitLineWheelRearLeft}, {"WHEEL_RR", kPitLineWheelRearRight}, {"FRONTWING", kPitLineFrontWing},
    {"REARWING", kPitLineRearWing},  {"SUSPENSION", kPitLineSuspension},
};

// The wheels (kinds 4..7) of a legacy wheel code 0..8: all, each one, both fronts, both
// rears, both lefts, both rights. Bit n stands for kind 4 + n.
constexpr uint8_t kLegacyWheelMasks[] = {0xF, 0x1, 0x2, 0x4, 0x8, 0x3, 0xC, 0x5, 0xA};
// Must equal the number of masks above, as it bounds the index into them.
constexpr int kLegacyWheelCodes = 9;

// A file's number; a value that is not a finite number counts as 0.
float ReadFloat(const char* text)
{
    const float value = std::strtof(text ? text : "", nullptr);
    // strtof accepts "inf" and "nan" and turns an overflow into infinity; stopping them here keeps
    // them out of the entries and the later range check.
    return std::isfinite(value) ? value : 0.0f;
}

// Any leading whole number but 0 is true; text such as "yes" has no number and is false.
bool ReadFlag(const char* text) { return std::atoi(text ? text : "") != 0; }

// Marking and setting values are separate because the older form gives the wheels and their
// compound in different items. A wheel outside the mask is left as it was: mask 0x5 has bits 0 and
// 2, so kinds 4 and 6 change.
void ApplyWheels(PitPreset& preset, uint8_t mask, bool mark, bool setValue, float value)
{
    for (int n = 0; n < 4; ++n) {
        if (!(mask & (1u << n)))
            continue;
        if (mark)
            preset.Mark(kPitLineWheelFrontLeft + n);
        if (setValue)
            preset.SetValue(kPitLineWheelFrontLeft + n, value);
    }
}

} // namespace

int32_t PitLineKindFromText(const char* text)
{
    std::string upper(text ? text : "");
    // The cast matters for characters above 127: toupper is undefined for a negative char.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const KindName& name : kKindNames)
        if (upper.find(name.text) != std::string::npos)
            return name.kind;
    return kPitLineOther;
}

const char* PitLineKindText(int32_t kind)
{
    // Kinds 0 and 11 are not in the table and give null, which Save uses to skip an entry.
    for (const KindName& name : kKindNames)
        if (name.kind == kind)
            return name.text;
    return nullptr;
}

// ---- A preset ----

PitPreset::PitPreset()
{
    // The values are positional (marked, value, kind), so reordering Entry's fields would break
    // this line.
    for (int32_t kind : kNewPresetKinds)
        entries.push_back(Entry{0, 0.0f, static_cast<uint8_t>(kind)});
}

// The pointer leads into the entries vector and may dangle once entries are added or removed. The
// setters and getters below rely on null for a kind without an entry: setters do nothing, getters
// answer false or 0.
PitPreset::Entry* PitPreset::GetEntry(int32_t kind)
{
    for (Entry& entry : entries)
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

const PitPreset::Entry* PitPreset::GetEntry(int32_t kind) const { return const_cast<PitPreset*>(this)->GetEntry(kind); }

void PitPreset::Mark(int32_t kind)
{
    if (Entry* entry = GetEntry(kind))
        entry->marked = 1;
}

void PitPreset::Unmark(int32_t kind)
{
    if (Entry* entry = GetEntry(kind))
        entry->marked = 0;
}

bool PitPreset::IsMarked(int32_t kind) const
{
    const Entry* entry = GetEntry(kind);
    return entry && entry->marked;
}

void PitPreset::SetValue(int32_t kind, float value)
{
    if (Entry* entry = GetEntry(kind))
        entry->value = value;
}

float PitPreset::GetValue(int32_t kind) const
{
    const Entry* entry = GetEntry(kind);
    return entry ? entry->value : 0.0f;
}

// The cut counts bytes. Find compares with the stored name, so a longer original text no longer
// matches.
void PitPreset::SetName(const std::string& name) { name_ = name.substr(0, kMaxNameLength); }

bool PitPreset::IsAuto() const { return strcasecmp(name_.c_str(), "AUTO") == 0; }

// ---- The list ----

void PitPresetList::Add(std::unique_ptr<PitPreset> preset)
{
    if (!preset)
        return;
    // The plain pointer is taken before the move below, which leaves preset null. It stays good
    // when all_ grows, since the presets themselves do not move.
    if (preset->active)
        active_.push_back(preset.get());
    all_.push_back(std::move(preset));
}

bool PitPresetList::Activate(PitPreset* preset)
{
    if (!preset || preset->active)
        return false;
    preset->active = 1;
    // Appending makes a reactivated preset the last in the cycle, whatever its place in all_.
    active_.push_back(preset);
    return true;
}

bool PitPresetList::Deactivate(PitPreset* preset)
{
    if (!preset || !preset->active)
        return false;
    preset->active = 0;
    active_.erase(std::remove(active_.begin(), active_.end(), preset), active_.end());
    // With three active and current_ at 2, removing one leaves indices 0 and 1, so current_
    // becomes 1. The inner max keeps the upper bound from being -1 when none is left, which clamp
    // does not allow.
    current_ = std::clamp(current_, 0, std::max(ActiveCount() - 1, 0));
    return true;
}

bool PitPresetList::Delete(PitPreset* preset)
{
    // Compares addresses without reading through the pointer, so null or a preset of another list
    // is simply not found.
    const auto found =
        std::find_if(all_.begin(), all_.end(), [preset](const std::unique_ptr<PitPreset>& p) { return p.get() == preset; });
    if (found == all_.end())
        return false;
    // The plain pointer has to go before the erase below frees the preset, or active_ would keep a
    // dangling one.
    active_.erase(std::remove(active_.begin(), active_.end(), preset), active_.end());
    current_ = std::clamp(current_, 0, std::max(ActiveCount() - 1, 0));
    all_.erase(found);
    return true;
}

void PitPresetList::Swap(PitPreset& a, PitPreset& b)
{
    std::swap(a.entries, b.entries);
    // A copy, because GetName returns a reference to the very string the next line overwrites.
    const std::string name = a.GetName();
    a.SetName(b.GetName());
    b.SetName(name);
    std::swap(a.description, b.description);
    std::swap(a.active, b.active);
}

PitPreset* PitPresetList::Get(int index) const { return index >= 0 && index < Count() ? all_[index].get() : nullptr; }

PitPreset* PitPresetList::Find(const std::string& name) const
{
    // With duplicate names the first in file order wins; case counts here, unlike in IsAuto.
    for (const auto& preset : all_)
        if (preset->GetName() == name)
            return preset.get();
    return nullptr;
}

PitPreset* PitPresetList::Current() const
{
    return current_ >= 0 && current_ < ActiveCount() ? active_[static_cast<size_t>(current_)] : nullptr;
}

bool PitPresetList::Next()
{
    // There is no wrap-around: with three active presets, index 2 is the end.
    if (current_ + 1 >= ActiveCount())
        return false;
    ++current_;
    return true;
}

bool PitPresetList::Previous()
{
    if (current_ <= 0)
        return false;
    --current_;
    return true;
}

void PitPresetList::Clear()
{
    active_.clear();
    all_.clear();
    current_ = 0;
}

// ---- The file ----

std::string PitPresetList::FileName(const std::string& carClass)
{
    std::string name = std::string(kFolder) + "/PRESET_";
    for (char c : carClass) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // "GT3 Pro-Am" becomes "GT3_PRO_AM". Classes that differ only in case or punctuation share
        // one file.
        name += (std::isdigit(static_cast<unsigned char>(upper)) || (upper >= 'A' && upper <= 'Z')) ? upper : '_';
    }
    return name + ".ppf";
}

bool PitPresetList::Save(const std::string& userFolder, const std::string& carClass) const
{
    CreateDirectoryPath(userFolder + "/" + kFolder);
    const std::string path = userFolder + "/" + FileName(carClass);
    ConfigTree tree;
    // The path doubles as the tag that marks the nodes to write. It points into path's own buffer,
    // so path must stay unchanged until the save is done.
    const char* tag = path.c_str();
    // Without presets not even a version is written; such a file reads back as an empty list.
    if (!all_.empty()) {
        char number[32];
        std::snprintf(number, sizeof number, "%d", kFileVersion);
        tree.AddNode("Version", number, tag, nullptr);
        ConfigNode* list = tree.AddNode("PitMenuPresets", "", tag, nullptr);
        for (const auto& preset : all_) {
            ConfigNode* node = tree.AddNode(preset->GetName().c_str(), "", tag, list);
            tree.AddNode("Active", preset->active ? "1" : "0", tag, node);
            tree.AddNode("Desc", preset->description.c_str(), tag, node);
            for (const PitPreset::Entry& entry : preset->entries) {
                const char* text = PitLineKindText(entry.kind);
                // The entry of kind 0 has no text and is left out of the file.
                if (!text)
                    continue;
                ConfigNode* item = tree.AddNode("Item", text, tag, node);
                char value[64];
                // One decimal is kept, so 12.34 comes back as 12.3. The buffer holds even the
                // largest float, which needs 39 digits before the point.
                std::snprintf(value, sizeof value, "%.1f", static_cast<double>(entry.value));
                tree.AddNode("marked", entry.marked ? "1" : "0", tag, item);
                tree.AddNode("value", value, tag, item);
            }
        }
    }
    if (!tree.SaveByTag(tree.GetTag(tag), path.c_str())) {
        TRACE(1, "PitPresetList: could not write %s", path.c_str());
        return false;
    }
    return true;
}

bool PitPresetList::Load(const std::string& userFolder, const std::string& carClass)
{
    return LoadFile(userFolder + "/" + FileName(carClass));
}

bool PitPresetList::LoadFile(const std::string& path)
{
    // Done before the file is opened, so a failed read leaves an empty list rather than the
    // previous class's presets.
    Clear();
    ConfigTree tree;
    if (!tree.LoadFile(path.c_str(), nullptr))
        return true;
    const char* versionText = tree.GetValue("Version");
    // A missing version, or one that is not a number, counts as 0 and selects the older form.
    const int32_t version = versionText ? std::atoi(versionText) : 0;
    if (version == kFileVersion) {
        const ConfigNode* list = tree.Find("PitMenuPresets");
        const int count = list ? list->CountChildren() : 0;
        for (int i = 0; i < count; ++i) {
            const ConfigNode* node = list->GetChild(i);
            // What the file leaves out keeps the constructor's default: active, and entries
            // unmarked at 0.
            auto preset = std::make_unique<PitPreset>();
            preset->SetName(node->GetName());
            for (int c = 0; c < node->CountChildren(); ++c) {
                const ConfigNode* child = node->GetChild(c);
                if (strcasecmp(child->GetName(), "active") == 0) {
                    preset->active = ReadFlag(child->GetValue()) ? 1 : 0;
                } else if (strcasecmp(child->GetName(), "desc") == 0) {
                    preset->description = child->GetValue();
                } else if (strcasecmp(child->GetName(), "item") == 0) {
                    PitPreset::Entry* entry = preset->GetEntry(PitLineKindFromText(child->GetValue()));
                    // An item text without a known name gives kind 11, which has no entry, so the
                    // item is ignored.
                    if (!entry)
                        continue;
                    if (const ConfigNode* marked = child->FindChild("marked"))
                        entry->marked = ReadFlag(marked->GetValue()) ? 1 : 0;
                    if (const ConfigNode* value = child->FindChild("value"))
                        entry->value = ReadFloat(value->GetValue());
                }
            }
            Add(std::move(preset));
        }
        return true;
    }
    // Any other version is not interpreted: the list stays empty and the call still reports
    // success.
    if (version != 0)
        return true;

    // Reading stops at the first missing number: with PRESET_0, PRESET_1 and PRESET_3, the last is
    // not read.
    for (int n = 0;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "PRESET_%d", n);
        const ConfigNode* node = tree.Find(name);
        if (!node)
            break;
        auto preset = std::make_unique<PitPreset>();
        // Carries the wheel choice from a type 4 item to the type 5 item holding the compound, so
        // type 4 must come first in the file. Both start afresh for each preset.
        uint8_t wheels = 0;
        bool wheelsMarked = false;
        for (int c = 0; c < node->CountChildren(); ++c) {
            const ConfigNode* child = node->GetChild(c);
            if (strcasecmp(child->GetName(), "name") == 0) {
                preset->SetName(child->GetValue());
            } else if (strcasecmp(child->GetName(), "active") == 0) {
                preset->active = ReadFlag(child->GetValue()) ? 1 : 0;
            } else if (strcasecmp(child->GetName(), "desc") == 0) {
                preset->description = child->GetValue();
            } else if (strcasecmp(child->GetName(), "item") == 0) {
                const ConfigNode* typeNode = child->FindChild("type");
                const int32_t type = typeNode ? std::atoi(typeNode->GetValue()) : -1;
                // Types 6, 7 and 8 become kinds 8, 9 and 10. Types 4 and 5 keep -1, since they
                // concern several wheels and go through the mask instead.
                int32_t kind = -1;
                if (type == 1)
                    kind = kPitLineFuel;
                else if (type >= 6 && type <= 8)
                    kind = type + 2;
                else if (type != 4 && type != 5)
                    continue;
                // Fields are handled in file order, so a type 4 item needs "marked" before "value"
                // for its wheels to be marked.
                bool marked = false;
                for (int k = 0; k < child->CountChildren(); ++k) {
                    const ConfigNode* field = child->GetChild(k);
                    if (strcasecmp(field->GetName(), "marked") == 0) {
                        marked = ReadFlag(field->GetValue());
                        if (kind >= 0)
                            marked ? preset->Mark(kind) : preset->Unmark(kind);
                    } else if (strcasecmp(field->GetName(), "value") == 0) {
                        // For type 4 the number is a wheel code, cut to a whole number: 7 picks
                        // mask 0x5, both lefts. For type 5 it is the compound for those wheels.
                        const float value = ReadFloat(field->GetValue());
                        if (type == 4) {
                            // A code outside 0..8 names no wheel.
                            wheels = value >= 0.0f && value < static_cast<float>(kLegacyWheelCodes)
                                         ? kLegacyWheelMasks[static_cast<int>(value)]
                                         : 0;
                            wheelsMarked = marked;
                            if (marked)
                                ApplyWheels(*preset, wheels, true, false, 0.0f);
                        } else if (type == 5) {
                            // The compound reaches the wheels only if the type 4 item was marked;
                            // otherwise their values stay 0.
                            if (wheelsMarked)
                                ApplyWheels(*preset, wheels, false, true, value);
                        } else {
                            preset->SetValue(kind, value);
                        }
                    }
                }
            }
        }
        Add(std::move(preset));
    }
    return true;
}

} // namespace tarn
