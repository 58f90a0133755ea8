#pragma once
// The pit crew's radio to the player: 97 numbered messages (position reports, damage,
// penalties, flags, pit-stop instructions and pit noises) held as centred 2D sounds and
// played one at a time, so that speech never overlaps; most of them are mirrored as a
// translated line in the message centre. The race rules, the pit crew, the car and the
// menus ask for messages; reports that the radio is told to schedule play from its own
// timers after a random delay of up to 10 s, checked every frame.
#include <cstdint>

namespace beepSoundSystem {
class beepSound;
}

namespace tarn {

class Slot;

class PitRadio {
public:
    static constexpr int kMessageCount = 97;
    // Messages from here on are pit noises, which may sound over speech.
    static constexpr int kFirstPitNoise = 82;
    // The value of a timer that is not armed.
    static constexpr float kDisarmed = 3.4028235e38f;

    // ---- Life cycle (the sound manager's phases) ----
    // Loads every message that has a file; 1 without a sound system.
    static int Enter();
    // Session load: every timer disarmed, the flag and warning states cleared.
    static void Init();
    // The same, and every message stopped.
    static void Restart();
    static void Exit();

    // ---- Requests ----
    // Plays a message for the player, or for the given slot when it is the local
    // player's; dropped when the radio may not speak now.
    static void PlayMessage(int id, Slot* slot = nullptr);
    static void StopMessage(int id, Slot* slot);
    // Every message that is playing stops; the scheduled reports stay armed.
    static void StopMessages();
    // 0-3 a lost wheel (left front, right front, left rear, right rear), 4 aero damage,
    // 5 a lost wing: reported a few seconds later.
    static void ScheduleDamage(int type);
    // 64-67: a puncture of the left front, right front, left rear or right rear tyre.
    static void SchedulePuncture(int id);
    static void ScheduleSuspensionDamage();
    // The player's race has ended through damage: only message 68 is said from now on.
    static void RaceOver();
    // A yellow-flag state seen for one of the three sector reports (0-2).
    static void OnSectorFlag(int report, int state);
    // The HUD's engine and fuel warnings: a change to on is said once.
    static void SetEngineOverheating(bool on);
    static void SetLowFuel(bool on);
    // The player's engine was killed: every report cancelled and a damage report due a
    // few seconds later.
    static void ResetSchedule();

    // ---- The frame (from the sound manager while the race runs live) ----
    static void Update();
    static void UpdateTimers();
    static void CheckWetTyres();

    // ---- What the radio holds ----
    // The message's sound (null without a file or when it failed to load), its file
    // under the sound folder and its message-centre text key (empty for none).
    static beepSoundSystem::beepSound* GetMessage(int id);
    static const char* GetMessageFile(int id);
    static const char* GetMessageText(int id);
    // Seconds of session time at which each report is due; kDisarmed when not armed.
    // Corners in the order left front, left rear, right front, right rear.
    struct Timers {
        float positionReport = kDisarmed;
        float damageReport = kDisarmed;
        float pitRequest = kDisarmed;
        float lostWheel[4] = {kDisarmed, kDisarmed, kDisarmed, kDisarmed};
        float aeroDamage = kDisarmed;
        float lostWing = kDisarmed;
        float puncture[4] = {kDisarmed, kDisarmed, kDisarmed, kDisarmed};
        float raceOver = kDisarmed;
        float wetTyres = kDisarmed;
        float suspension = kDisarmed;
    };
    static Timers& GetTimers();
    static int GetSectorFlagState(int report);
    static bool IsEngineOverheating();
    static bool IsLowFuel();
    // How often each message was asked for since the last reset, whether it played or not.
    static int GetPlayCount(int id);
    // Everything back to program start, the sounds deleted (tests).
    static void Reset();
};

} // namespace tarn
