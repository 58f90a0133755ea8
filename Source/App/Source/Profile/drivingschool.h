#pragma once
// The driving school, game mode 9: the player observes, trains on or attempts one piece
// of track (a lesson) against a reference drive that a ghost car replays, following a
// ghost line drawn on the track. Reaching the end of the line before the reference time
// earns gold, within the lesson's tolerance a pass. Attempt results go to the player's
// progress, which unlocks championships by medals.
//
// A lesson lives in the driving-school folder's subfolder named after the track's folder:
// "<name>.ds" holds the settings and the ghost line, "<name>.DSI" the reference drive.
// There is one school for the whole program.
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "Framework/Vec3.h"

namespace tarn {

class DemoReplayPlayer;
class Slot;
class cubePolygon;
class cubeView;

class DrivingSchool {
public:
    // Update's state codes.
    enum StateCode : int32_t {
        kIdle = 0,
        kRunning = 1,
        kNoMedal = 2,
        kPass = 3,
        kGold = 4,
        kAborted = 5,
        kFalseStart = 6,
        kObserveEnded = 7,
        kCollision = 8,
    };
    enum Mode : uint8_t { kObserve = 0, kTraining = 1, kAttempt = 2 };
    static constexpr uint32_t kMessageColour = 0xFFA2D700;
    static constexpr float kMessageSeconds = 5.0f;
    static constexpr size_t kTextSize = 64;
    static constexpr size_t kMaxLessonName = 255;
    // Where on the line a rolling start begins timing, and how long a standing start
    // counts down.
    static constexpr float kRollingStartTime = 6.0f;
    static constexpr float kCountdownSeconds = 4.0f;
    // Camera view kinds the school uses: the attached cameras and trackside.
    static constexpr int32_t kViewAttached = 0;
    static constexpr int32_t kViewTrackside = 6;
    // The HUD's lesson messages, by mode; 101 when the reference drive ended.
    static constexpr int32_t kHudMessages[3] = {100, 200, 300};
    static constexpr int32_t kHudObserveEnded = 101;
    // Controllers of the cars (the world's numbers).
    static constexpr int32_t kControllerPlayer = 0;
    static constexpr int32_t kControllerComputer = 1;
    static constexpr int32_t kControllerLine = 4;

    struct Sample {
        Vec3 position;
        Vec3 perpendicular;
        Vec3 orientation;
        float pedals[2] = {0.0f, 0.0f};
        int32_t gear = 0;
        float speed = 0.0f;
        float time = 0.0f;
    };
    // One drawn stretch of the ghost line, from a sample to the next.
    struct LineSegment {
        Vec3 from;
        Vec3 to;
        Vec3 halfWidth;
        uint32_t colour = 0;
    };
    struct LessonSettings {
        float lineTimeTolerance = 0.0f;
        float ghostRelativeTime = 0.0f;
        float tyreTemperature = 0.0f; // kelvin
        float startSpeed = 0.0f;
        float goalXOffset = 0.0f;
        float goalYOffset = 0.0f;
        float maxGhostCollisionImpulse = 0.0f;
        float maxTrackCollisionImpulse = 0.0f;
        int32_t ghostLineStyle = 1;
        int32_t suggestedStats = 1;
        char trackName[kTextSize] = {};
        char vehicleName[kTextSize] = {};
        char teamName[kTextSize] = {};
        int32_t weatherMode = 1;
        std::string setupFile;
        float timeOfDay = 43200.0f;
        bool disableObserve = false;
    };
    struct GoalPost {
        bool placed = false;
        Vec3 position;
        Vec3 orientation;
    };

    // What the challenge prompts show: the run hands the car over after a countdown and
    // a GO, with suggestions and the time left; the overlay page reads it every frame.
    struct Challenge {
        bool active = false;
        float approach = 0.0f; // the approach to the start; 3 and above: at the line
        bool controlHanded = false;
        bool over = false;
        bool countdownRunning = false;
        bool suggestionsShown = false;
        bool waitingForAccelerator = false; // cleared once the prompt was shown
        float countdownStart = 0.0f;
        float goTime = 0.0f;
        int32_t suggestedGear = 0; // 0 neutral
        float suggestedSpeed = 0.0f; // metres per second
        float timeLeft = 0.0f;
        int32_t startSteps = 0; // start steps taken
    };
    static Challenge& GetChallenge();
    // The challenge's start step: the prompt to hold the accelerator was shown.
    static void StartChallenge(int32_t step);
    static void SetLastResult(int32_t result);
    static void SetMode(uint8_t mode);

    // ---- Modes and lessons ----
    static void SetObserveMode();
    static void SetTrainingMode();
    static void SetAttemptMode();
    static int GetMode();
    // Loads and starts a lesson; false (with the missing-file message and the HUD's
    // lesson message) when it could not be loaded.
    static bool StartLesson(const char* lessonName);
    static bool LoadLessonSettings(const char* lessonName, bool apply);
    static bool LoadGhostLine(const char* lessonName);
    static bool IsObserveDisabled(const char* lessonName);
    static void GetLessonFolder(std::string& folder);
    // The lesson file and the reference drive of a lesson; false for a name that is not a
    // bare file name.
    static bool GetLessonPath(const char* lessonName, const char* extension, std::string& path);
    // Reads lesson text: the ghost line and settings (LoadGhostLine's part) and the
    // weather, set-up and time of day (LoadLessonSettings' part).
    static bool ReadGhostLineText(const std::string& text);
    static void ReadSettingsText(const std::string& text);
    // The lesson the menus start next.
    static void SetPendingLesson(const char* lessonName);
    // The menus ask for the camera view to come back to after the lesson; the view is
    // taken by the camera manager when it learns of lessons, so this only notes the ask.
    static void RememberCameraView();
    static bool IsCameraViewRemembered();
    // The menus' choice of a lesson (its name without extension): the pending lesson;
    // false for a name that is no lesson file's.
    static bool SelectLesson(const char* lessonName);

    // ---- Per frame ----
    static int32_t Update(bool flag);
    // Update's step for a car at a position (null: none) at a clock time.
    static int32_t UpdateAt(bool flag, const Vec3* carPosition, float clock);
    static bool RequestRestart();
    static void RequestAbort();
    static void NoteGhostCollision(float impulse);
    static void NoteTrackCollision(float impulse);
    static int32_t GetSuggestedGear();
    static float GetSuggestedSpeed();
    static void ResetForSession();
    static void PrepareSession();
    static void StopReference();
    static void RemoveGoalPost();
    static void RememberCamera();
    static void RestoreCamera(bool force);
    // The lesson result goes to the progress when the player leaves the car for the
    // monitor (attempt mode only); the menus then go to the chosen page.
    static void LeaveCar(char* page, size_t pageSize);

    // ---- The ghost line ----
    static void FindNearestSample(const Vec3& carPosition);
    static bool IsAtLineEnd(const Vec3& carPosition);
    static void DrawGhostLine();
    static void ProjectSampleOnTrack(Vec3& point, Vec3& halfWidth);
    // Draws the line's polygons into a scene view; the renderer calls it after the opaque
    // part of each scene pass while a lesson runs.
    static void DrawGhostLinePolygons(cubeView* view);
    // The world polygons of the drawn line, one per segment, in order.
    static const std::vector<cubePolygon*>& GetLinePolygons();
    // Whether the goal post stands in the track's scene as "DSGOAL".
    static bool HasGoalPostInstance();
    // The laying of a point given the three height answers (a side without an answer
    // takes the centre height).
    static void LayOnHeights(Vec3& point, Vec3& halfWidth, float centre, float firstSide, float secondSide,
                             float overlayHeight);
    // The colour of the segment drawn from a sample, given the sample before it (null for
    // the first) and the index of the drawn segment.
    static uint32_t SegmentColour(const Sample& sample, const Sample* before, int drawnIndex, int32_t style);

    // ---- What the world and the menus tell the school ----
    static void NoteTrackCut();
    static int GetTrackCutCount();
    // A lesson may hold the escape key: it then does not leave the escape page.
    static void SetEscapeHold(bool hold);
    static bool IsEscapeHeld();
    // The car the running lesson is about, null while none is set: without it the camera
    // keeps the driving-school views as they are.
    static void SetLessonCar(Slot* car);
    static Slot* GetLessonCar();
    // The impulses of the lesson car's contacts, car contacts and every other kind kept
    // apart; a car contact is a contact with the ghost car, any other one with the track.
    static void AddImpact(float impulse, bool carContact);
    static float GetImpactTotal(bool carContact);
    static void ResetImpacts();
    // The menus' and the session's names for PrepareSession, Update and StopReference.
    static void SetSessionValues() { PrepareSession(); }
    static void Frame() { Update(false); }
    static void EndSession();

    // ---- State (tests, the HUD and the menus read it) ----
    static const std::vector<Sample>& GetSamples();
    static size_t GetCursor();
    static float GetLineDistance();
    static const LessonSettings& GetSettings();
    static const std::vector<LineSegment>& GetDrawnLine();
    static const GoalPost& GetGoalPost();
    static bool IsStarted();
    static bool IsFinished();
    static bool IsStandingStart();
    static bool IsStopped();
    static int32_t GetLastResult();
    static int32_t GetBestMedal();
    static float GetBestTime();
    static float GetAttemptTime();
    static float GetTimeMargin();
    static int32_t GetViewKind();
    static int32_t GetRememberedCamera();
    static int32_t GetFollowedVehicle();
    static const std::string& GetCurrentLesson();
    static DemoReplayPlayer& GetReferencePlayer();
    // Back to the state at program start (tests).
    static void Reset();
};

} // namespace tarn
