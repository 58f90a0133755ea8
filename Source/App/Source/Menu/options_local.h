#pragma once
// The menu manager's own record, shared by its files (the loop and the page flow).

#include <string>

namespace tarn {

struct OptionsFields {
    std::string menuText;
    // Handed to AppOptions::RunMenu and then raised; 0 marks the first frame of a visit.
    int frameCounter = 0;
    bool menuActive = false;
    // The race monitor is shown over the session.
    bool monitorOpen = false;
    bool instantReplayShown = false;
    bool lessonResultShown = false;
    bool leaveLoop = false;
    bool resetRequest = false;
    bool postRaceAfterReset = false;
    bool endRequest = false;
    bool menuSkip = false;
    bool quitRequest = false;
    int skipOptionsMode = 0;
    // Calls of Setup made in skip-options mode.
    int skipOptionsSetups = 0;
    // 0 none; 1 leave the race for the post-race pages now; 2 on the next frame.
    int pendingPageChange = 0;
    bool endCountdownRunning = false;
    float endCountdown = 0.0f;
    float escapeHoldTime = 0.0f;
    float escapeHoldOff = 0.0f;
    int sessionStarts = 0;
    int sessionFinishes = 0;
    // Set when a session starts running and cleared when its results reached the season,
    // so that each session hands them over once, whichever way the menus leave it.
    bool sessionOpen = false;
};

// Built on first use; Options::Reset clears it.
OptionsFields& GetOptionsFields();

} // namespace tarn
