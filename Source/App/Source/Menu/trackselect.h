#pragma once
// The track choice: a strip of the installed tracks' icons. The box follows the track
// the player file names, and a step makes the chosen track current and stores it in the
// player file.
#include <string>
#include <vector>

#include "App/Source/Menu/textinput.h"

namespace tarn {

class Options_TrackSelectSpinBox : public Options_IconSpinBox {
public:
    // The icon of a track without one of its own.
    static constexpr const char* kDefaultIcon = "_TSBIcon.bmp";

    Options_TrackSelectSpinBox() = default;

    // One icon per track of the track list, in list order.
    void Init() override;
    int OnUpdateHook() override;
    void OnIconSelected(int direction, int index) override;

    // The icon file of a track file: its folder and "<first four letters>ICON.bmp";
    // kDefaultIcon when that does not fit a path.
    static std::string IconNameOf(const char* trackFile);
    // The icon names Init chose, in list order.
    const std::vector<std::string>& GetIconNames() const { return iconNames; }
    const std::string& GetTrackFile() const { return trackFile; }
    float GetTimeShown() const { return timeShown; }

private:
    std::vector<std::string> iconNames;
    std::string trackFile;
    float timeShown = 0.0f;
};

} // namespace tarn
