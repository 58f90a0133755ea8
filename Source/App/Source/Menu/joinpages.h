#pragma once
// What the session's join asks of the menus: the one failure text of the multiplayer
// pages, the automatic join's failure page and its close flag, the pages the join moves
// between, and one menu frame drawn while the join waits.
namespace tarn {

class JoinPages {
public:
    static constexpr const char* kWaitPage = "MP_SELECT";
    static constexpr const char* kFailurePage = "AutoJoin Failure Page";

    // The text the failure page shows; "" until a join failed.
    static void SetJoinFailureText(const char* text);
    static const char* GetJoinFailureText();
    // The failure page closes the menus' join when the player leaves it.
    static void SetFailurePageClose(bool close);
    static bool GetFailurePageClose();
    // To the page of that name on the screens; false without screens or such a page.
    static bool GoToPage(const char* name);
    // The current page's name; "" without screens.
    static const char* GetCurrentPageName();
    // The first choice page of a joined session: the driver page for a spectator or a
    // session of one class with one vehicle, the car page for one class, else the class
    // page. The session's cars become the class manager's filter. Calls are counted.
    static void GoToMultiplayerSelectPage();
    // The page that was current when GoToMultiplayerSelectPage last ran.
    static const char* GetRememberedPage();
    static int GetMultiplayerSelectCount();
    // The track map of the multiplayer pages, shown again for a track that the host
    // changed, and the page step of a non-driving player entering the second race. Both
    // come with the multiplayer pages; until then they count their calls.
    static void RunTrackMapStep();
    static int GetTrackMapStepCount();
    static void RunNonDriverRaceTwoStep();
    static int GetNonDriverRaceTwoStepCount();
    // One menu frame: the screens updated and drawn when there are any.
    static void DrawMenuFrame();
    static void Reset();
};

} // namespace tarn
