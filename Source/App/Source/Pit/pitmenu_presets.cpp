// The pit menu's side of the player's presets: applying one to the menu's lines, moving
// through the active ones, and the lines that follow a preset's removal.
#include "App/Source/Pit/pitmenu.h"

#include "App/Source/Pit/pitmod.h"
#include "Engine/cubeFont.h"

namespace tarn {

void PitMenu::DeactivatePreset(PitPreset* preset)
{
    if (presets.Deactivate(preset) && presets.ActiveCount() == 0)
        for (const auto& line : lines_)
            line->Unmark();
}

bool PitMenu::DeletePreset(PitPreset* preset)
{
    for (const auto& line : lines_)
        line->Reset();
    for (int32_t kind = kPitLineFuel; kind < GetLineCount(); ++kind)
        if (PitMenuBaseItem* line = GetItemByType(kind))
            line->Unmark();
    return presets.Delete(preset);
}

void PitMenu::ApplyPreset(const PitPreset& preset)
{
    for (const auto& line : lines_)
        line->ApplyPreset(preset);
    if (font_) {
        font_->scaleX = layout_.textScale;
        font_->scaleY = layout_.textScale;
    }
    autoPreset_ = preset.IsAuto() ? 1 : 0;
}

void PitMenu::NextPreset()
{
    if (presets.Next())
        ApplyPreset(*presets.Current());
}

void PitMenu::PreviousPreset()
{
    if (presets.Previous())
        ApplyPreset(*presets.Current());
}

} // namespace tarn
