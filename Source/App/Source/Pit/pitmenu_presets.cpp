// The pit menu's side of the player's presets: applying one to the menu's lines, moving
// through the active ones, and the lines that follow a preset's removal.
#include <algorithm>
#include <cmath>

#include "App/Source/Pit/pitmod.h"

namespace tarn {

PitMenuLine* PitMenu::LineOfKind(int32_t kind) const
{
    switch (kind) {
    case kPitLineFuel:
        return fuelLine;
    case kPitLineWheelFrontLeft:
    case kPitLineWheelFrontRight:
    case kPitLineWheelRearLeft:
    case kPitLineWheelRearRight:
        return wheelLines[kind - kPitLineWheelFrontLeft];
    case kPitLineFrontWing:
        return frontWingLine;
    case kPitLineRearWing:
        return rearWingLine;
    case kPitLineSuspension:
        return suspensionLine;
    default:
        return nullptr;
    }
}

void PitMenu::UnmarkLines()
{
    for (int32_t kind = kPitLineFuel; kind <= kPitLineSuspension; ++kind)
        if (PitMenuLine* line = LineOfKind(kind))
            line->marked = 0;
}

void PitMenu::DeactivatePreset(PitPreset* preset)
{
    if (presets.Deactivate(preset) && presets.ActiveCount() == 0)
        UnmarkLines();
}

bool PitMenu::DeletePreset(PitPreset* preset)
{
    UnmarkLines();
    return presets.Delete(preset);
}

void PitMenu::ApplyPreset(const PitPreset& preset, float tankCapacity)
{
    for (const PitPreset::Entry& entry : preset.entries) {
        PitMenuLine* line = LineOfKind(entry.kind);
        if (!line || line->disabled)
            continue;
        line->marked = entry.marked;
        float value = std::isfinite(entry.value) ? entry.value : 0.0f;
        // The fuel line takes no more than the tank holds, as its own input does.
        if (entry.kind == kPitLineFuel)
            value = std::clamp(value, 0.0f, std::max(tankCapacity, 0.0f));
        line->value = value;
    }
    autoPreset = preset.IsAuto();
}

void PitMenu::NextPreset(float tankCapacity)
{
    if (presets.Next())
        ApplyPreset(*presets.Current(), tankCapacity);
}

void PitMenu::PreviousPreset(float tankCapacity)
{
    if (presets.Previous())
        ApplyPreset(*presets.Current(), tankCapacity);
}

} // namespace tarn
