#pragma once
// Whether an instant replay was shown in the session. The instant replay sets it; the
// in-race pages will read it, and until they come it holds what was set. It is cleared
// with the menus' other fields.
namespace tarn {

class InstantReplayFlag {
public:
    static bool WasShown();
    static void SetShown(bool shown);
};

} // namespace tarn
