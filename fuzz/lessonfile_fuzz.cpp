// Arbitrary text as a driving-school lesson: the ghost line and the settings are read
// from it, the line is drawn and a lesson car is moved along it. Texts stay within their
// fields and nothing reached from the file's numbers reads outside the line.
#include <cstdint>
#include <cstring>
#include <string>

#include "App/Source/Profile/drivingschool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using tarn::DrivingSchool;
    const std::string text(reinterpret_cast<const char*>(data), size);
    DrivingSchool::Reset();
    const bool loaded = DrivingSchool::ReadGhostLineText(text);
    DrivingSchool::ReadSettingsText(text);
    const DrivingSchool::LessonSettings& settings = DrivingSchool::GetSettings();
    if (std::strlen(settings.trackName) >= DrivingSchool::kTextSize ||
        std::strlen(settings.vehicleName) >= DrivingSchool::kTextSize ||
        std::strlen(settings.teamName) >= DrivingSchool::kTextSize)
        __builtin_trap();
    if (loaded != !DrivingSchool::GetSamples().empty())
        __builtin_trap();
    if (!loaded)
        return 0;
    DrivingSchool::DrawGhostLine();
    for (const tarn::DrivingSchool::Sample& sample : DrivingSchool::GetSamples()) {
        DrivingSchool::FindNearestSample(sample.position);
        DrivingSchool::IsAtLineEnd(sample.position);
        if (DrivingSchool::GetCursor() >= DrivingSchool::GetSamples().size())
            __builtin_trap();
    }
    DrivingSchool::GetSuggestedGear();
    DrivingSchool::Reset();
    return 0;
}
