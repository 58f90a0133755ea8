// The pit radio: its message table, the gates a message passes before it is said, and
// the timers of the reports it schedules.
#include "App/Source/Sound/pitradio.h"

#include <memory>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/Sound/sound_local.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "Framework/Dictionary.h"
#include "Framework/Random.h"

namespace tarn {

namespace {

using beepSoundSystem::beepSound;
using namespace sound_local;

// One message: its file under the sound folder and its message-centre text key; either
// may be empty.
struct MessageEntry {
    // Never null: Enter and Say look at the first character without a null test, so an absent file
    // or text has to be an empty string.
    const char* file;
    const char* text;
};

// The index is the message id, so order is a contract: the kMessage constants, the sector and
// puncture tables and sums such as kMessageLostWheel + corner all point into it. Insert an entry
// in the middle and every later id shifts. The list must also fill the array, since entries left
// out would hold null pointers.
const MessageEntry kMessages[PitRadio::kMessageCount] = {
    {"PIT\\running_first_pTc.wav", "running_first_pTc"},
    {"PIT\\running_second_pTc.wav", "running_second_pTc"},
    {"PIT\\running_third_pTc.wav", "running_third_pTc"},
    {"PIT\\running_fourth_pTc.wav", "running_fourth_pTc"},
    {"PIT\\running_fifth_pTc.wav", "running_fifth_pTc"},
    {"PIT\\running_sixth_pTc.wav", "running_sixth_pTc"},
    {"PIT\\running_seventh_pTc.wav", "running_seventh_pTc"},
    {"PIT\\running_eighth_pTc.wav", "running_eighth_pTc"},
    {"PIT\\running_ninth_pTc.wav", "running_ninth_pTc"},
    {"PIT\\running_tenth_pTc.wav", "running_tenth_pTc"},
    {"PIT\\couldnt_see_any_damage_pTc.wav", ""}, // 10
    {"PIT\\damage_get_back_to_pits_pTc.wav", ""},
    {"PIT\\pit_in_this_lap_pTc.wav", "pit_in_this_lap_pTc"},
    {"PIT\\pit_limiter_on_pTc.wav", ""},
    {"PIT\\damage_aero_pTc1.wav", "damage_aero_pTc1"},
    {"PIT\\damage_aero_pTc2.wav", "damage_aero_pTc2"},
    {"PIT\\damage_aero_pTc3.wav", "damage_aero_pTc3"},
    {"PIT\\damage_susp_pTc1.wav", "damage_susp_pTc1"},
    {"PIT\\damage_susp_pTc2.wav", "damage_susp_pTc2"},
    {"PIT\\damage_susp_pTc3.wav", "damage_susp_pTc3"},
    {"PIT\\running_nowhere_pTc.wav", ""}, // 20
    {"PIT\\damage_investigate_pTc.wav", ""},
    {"PIT\\bleep.wav", ""},
    {"PIT\\damage_lost_lf_pTc.wav", "damage_lost_lf_pTc"},
    {"PIT\\damage_lost_lr_pTc.wav", "damage_lost_lr_pTc"},
    {"PIT\\damage_lost_rf_pTc.wav", "damage_lost_rf_pTc"},
    {"PIT\\damage_lost_rr_pTc.wav", "damage_lost_rr_pTc"},
    {"PIT\\damage_lost_splitter_pTc.wav", "damage_lost_splitter_pTc"},
    {"PIT\\damage_lost_wing_pTc.wav", "damage_lost_wing_pTc"},
    {"PIT\\cool_brakes_pTc.wav", ""},
    {"PIT\\engine_overheating_pTc.wav", "engine_overheating_pTc"}, // 30
    {"PIT\\driving_wrongway_pTc.wav", "driving_wrongway_pTc"},
    {"PIT\\tyres_worn_pTc.wav", "tyres_worn_pTc"},
    {"PIT\\tyres_veryworn_pTc.wav", "tyres_veryworn_pTc"},
    {"PIT\\stopgo_speeding_pTc.wav", "stopgo_speeding_pTc"},
    {"PIT\\stopgo_blue_pTc.wav", "stopgo_blue_pTc"},
    {"PIT\\stopgo_thislap_pTc.wav", "stopgo_thislap_pTc"},
    {"PIT\\cancel_pit_request_pTc.wav", ""},
    {"PIT\\stopgo_slow_formlap_pTc.wav", "stopgo_slow_formlap_pTc"},
    {"PIT\\yellows_in_sector_one_pTc.wav", "yellows_in_sector_one_pTc"},
    {"PIT\\yellows_in_sector_two_pTc.wav", "yellows_in_sector_two_pTc"}, // 40
    {"PIT\\yellows_in_sector_three_pTc.wav", "yellows_in_sector_three_pTc"},
    {"PIT\\blueflag_warning1_pTc.wav", "blueflag_warning1_pTc"},
    {"PIT\\blueflag_warning2_pTc.wav", "blueflag_warning2_pTc"},
    {"PIT\\blueflag_warning3_pTc.wav", "blueflag_warning3_pTc"},
    {"PIT\\low_on_fuel_pTc.wav", "low_on_fuel_pTc"},
    {"PIT\\warning_cut_track1_pTc.wav", "warning_cut_track1_pTc"},
    {"PIT\\warning_cut_track2_pTc.wav", "warning_cut_track2_pTc"},
    {"PIT\\pit_long_before_pTc.wav", ""},
    {"PIT\\pit_long_after_pTc.wav", ""},
    {"PIT\\pit_ok_slow_it_up_pTc.wav", ""}, // 50
    {"PIT\\pit_slow_down_pTc.wav", ""},
    {"PIT\\pit_ok_stop_pTc.wav", ""},
    {"PIT\\pit_careful_new_tyres_pTc.wav", ""},
    {"PIT\\pit_hurry_up_pTc.wav", ""},
    {"PIT\\pit_all_clear_gogogo_pTc.wav", ""},
    {"PIT\\pit_start_her_up_pTc.wav", ""},
    {"PIT\\pit_start_her_up2_pTc.wav", ""},
    {"PIT\\pit_start_her_up3_pTc.wav", ""},
    {"PIT\\pit_cut_the_engine_pTc.wav", ""},
    {"PIT\\pit_cut_the_engine2_pTc.wav", ""}, // 60
    {"PIT\\pit_cut_the_engine3_pTc.wav", ""},
    {"PIT\\pit_watch_for_space_pTc.wav", ""},
    {"PIT\\green_flag_pTc.wav", "green_flag_pTc"},
    {"PIT\\lf_puncture_pTc.wav", "lf_puncture_pTc"},
    {"PIT\\rf_puncture_pTc.wav", "rf_puncture_pTc"},
    {"PIT\\lr_puncture_pTc.wav", "lr_puncture_pTc"},
    {"PIT\\rr_puncture_pTc.wav", "rr_puncture_pTc"},
    {"PIT\\damage_race_over_pTc.wav", "damage_race_over_pTc"},
    {"PIT\\drop_back_pTc.wav", ""},
    {"PIT\\driving_too_slowly_pTc.wav", "driving_too_slowly_pTc"}, // 70
    {"PIT\\full_course_yellow_pTc.wav", "full_course_yellow_pTc"},
    {"PIT\\sent_to_back_formlap_pTc.wav", "sent_to_back_formlap_pTc"},
    {"PIT\\repeat_repeat_pTc.wav", ""},
    {"PIT\\race_no_points_pTc.wav", "race_no_points_pTc"},
    {"PIT\\race_winner_pTc.wav", "race_winner_pTc"},
    {"PIT\\race_in_points_pTc.wav", "race_in_points_pTc"},
    {"PIT\\repairs underway.wav", ""},
    {"PIT\\hurry up losing positions.wav", ""},
    {"PIT\\mechanical failure sit tight.wav", ""},
    {"PIT\\repairs complete.wav", ""}, // 80
    {"PIT\\Turn on ignition.wav", "Turn on ignition"},
    {"", ""}, // 82: the pit noises
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"", ""},
    {"PIT\\metalclank.wav", ""},
    {"", ""},
    {"PIT\\fueling.wav", ""}, // 90
    {"", ""},
    {"", ""},
    {"", ""},
    {"", "change_to_wet_tires"},
    {"PIT\\disqualified.wav", ""},
    {"PIT\\stopgo_forthis.wav", ""},
};

// Messages the radio's own steps play.
enum : int {
    kMessageNoDamageSeen = 10,
    kMessagePitThisLap = 12,
    // First of three variants in a row: adding Rand() % 3 picks 14, 15 or 16. The suspension
    // messages work the same way from 17 to 19.
    kMessageAeroDamage = 14,
    kMessageSuspensionDamage = 17,
    kMessageNowhere = 20,
    kMessageInvestigate = 21,
    kMessageBleep = 22,
    // First of four consecutive messages in Corner order, so the id is this plus the corner: the
    // right front, corner 2, gives 25, the damage_lost_rf entry.
    kMessageLostWheel = 23,
    kMessageLostWing = 28,
    kMessageOverheating = 30,
    // This entry has a text key in the table, yet Say posts no line for it; only the sound is
    // heard.
    kMessageNoTextShown = 34,
    kMessageCancelPitRequest = 37,
    kMessageLowFuel = 45,
    kMessageRaceOver = 68,
    kMessageRepeat = 73,
    kMessageWetTyres = 94,
};
// The message each sector report says: report 0 the third sector, 1 the first, 2 the
// second.
constexpr int kSectorMessages[3] = {41, 39, 40};
// The puncture messages by timer (left front, left rear, right front, right rear).
constexpr int kPunctureMessages[4] = {64, 66, 65, 67};
// Indexes the lostWheel and puncture timers. The order is left front, left rear, right front,
// right rear, which differs from the type numbers ScheduleDamage takes and from the puncture
// message ids; both are mapped case by case.
enum Corner : int { kLeftFront = 0, kLeftRear = 1, kRightFront = 2, kRightRear = 3 };

// Centred, unattenuated 2D sounds: the crew speaks in the driver's ears.
constexpr int kMessageFlags = 15;
constexpr int kMessageCentreType = 3;
constexpr uint32_t kMessageCentreColour = 0xffa2d700u;
constexpr float kMessageCentreSeconds = 5.0f;
constexpr float kScheduleSpread = 10.0f;    // a scheduled report comes within this many seconds
constexpr float kPitRequestSpread = 4.0f;
constexpr float kWetCheckDelay = 20.0f;     // after the track first got wet
constexpr float kWetCheckRest = 3600.0f;    // once the crew has called for wets
constexpr float kWetCheckRetry = 60.0f;
constexpr float kWetRain = 0.2f;
constexpr int32_t kYellowState = 2;
constexpr float kMphPerMetrePerSecond = 2.2369363f;
constexpr float kYellowMinimumMph = 30.0f;
// Game modes in which the radio stays silent (time trial, driver duel, driving school).
constexpr int kFirstSilentMode = 7;
constexpr int kLastSilentMode = 9;

// All that the radio remembers between calls. Init clears the timers and flags but keeps the
// loaded sounds and the request counts; Reset replaces everything.
struct RadioState {
    // Owned here and indexed by message id. An entry is null before Enter, after Exit, when the
    // table names no file, or when creating or loading the sound failed.
    std::unique_ptr<beepSound> messages[PitRadio::kMessageCount];
    PitRadio::Timers timers;
    // Last state accepted for each sector report, indexed by report number and not by sector:
    // entry 0 is the third sector.
    int32_t sectorFlags[3] = {0, 0, 0};
    uint8_t overheating = 0;
    uint8_t lowFuel = 0;
    // Counts how often each message was asked for, including requests that a gate then refused.
    int requests[PitRadio::kMessageCount] = {};
};

RadioState& R()
{
    // Built on the first call, so no other static object's construction order matters to it.
    static RadioState state;
    return state;
}

// Armed timers hold absolute readings of this clock, not time remaining, so an old timer means
// nothing once the clock starts over.
float PitradioNow() { return SessionClock::Seconds(); }
// There is no separate test for a disarmed timer, so kDisarmed has to lie beyond any time the
// clock reaches; otherwise idle timers would fire every frame.
bool Due(float timer) { return PitradioNow() >= timer; }
// With the clock at 100, a spread of 10 and a draw of 0.25, the report falls due at 102.5.
float Scheduled(float spread) { return PitradioNow() + spread * gRandomSource.NextUniform(); }
bool RaceOverArmed() { return R().timers.raceOver != PitRadio::kDisarmed; }

// Both ends are included, so modes 7, 8 and 9 are silent.
bool SilentMode()
{
    const int mode = gPlayerFile.GetGameMode();
    return mode >= kFirstSilentMode && mode <= kLastSilentMode;
}

// The common gate of the radio's own messages; the wet-tyre call weighs the effects
// volume instead of the radio's.
bool GateHolds(float volume) { return !AtMonitor() && volume != 0.0f && !SilentMode() && !RaceOverArmed(); }
bool GateHolds() { return GateHolds(RadioVolume()); }

// Indexes the array unchecked, so callers must pass a valid id. A message with no sound counts as
// not playing, and any status other than stopped counts as playing.
bool PitradioIsPlaying(int id)
{
    const std::unique_ptr<beepSound>& sound = R().messages[id];
    return sound && sound->GetStatus() != beepSound::kStatusStopped;
}

// Covers only the ids below kFirstPitNoise, so a pit noise never holds speech back. The bleep is
// in that range and does.
bool AnySpeechPlaying()
{
    for (int id = 0; id < PitRadio::kFirstPitNoise; ++id)
        if (PitradioIsPlaying(id))
            return true;
    return false;
}

bool AnyMessagePlaying()
{
    for (int id = 0; id < PitRadio::kMessageCount; ++id)
        if (PitradioIsPlaying(id))
            return true;
    return false;
}

bool AnyArmed(const float* timers, int count)
{
    for (int i = 0; i < count; ++i)
        if (timers[i] != PitRadio::kDisarmed)
            return true;
    return false;
}

// Relies on a default-built Timers having each timer disarmed.
void DisarmAll() { R().timers = PitRadio::Timers{}; }

void StopAllMessages()
{
    for (std::unique_ptr<beepSound>& sound : R().messages)
        if (sound)
            sound->Stop();
}

// Runs before any gate and does its own range check, because PlayMessage passes its id on before
// checking it.
void Count(int id)
{
    if (id >= 0 && id < PitRadio::kMessageCount)
        ++R().requests[id];
}

// Plays a message that passed its gates, with its line in the message centre. A message
// without a sound shows no line either.
void Say(int id, float volume)
{
    // The id must already be in range. Callers also do the counting and the gating; nothing is
    // checked here but whether a sound was loaded.
    beepSound* sound = R().messages[id].get();
    if (!sound)
        return;
    const Vec3 zero;
    sound->Play(2, &zero, &zero, volume, 1.0f, 0);
    // The line is posted whatever Play returns, so it can appear even when the sound got no
    // channel.
    const char* text = kMessages[id].text;
    if (text[0] != '\0' && id != kMessageNoTextShown)
        MessageCenter::Post(Dictionary::Translate(text), kMessageCentreType, kMessageCentreColour,
                            kMessageCentreSeconds);
}

// A speech message of the radio's own: the common gate, and no other speech playing.
void SayChecked(int id)
{
    // Counted first, so a message refused by the gate or by other speech still shows in
    // GetPlayCount. A refused message is dropped, not queued.
    Count(id);
    if (GateHolds() && !AnySpeechPlaying())
        Say(id, RadioVolume());
}

Slot* PlayerSlot() { return gDynMan.GetPlayerSlot(); }

} // namespace

// ================================ Life cycle ================================

int PitRadio::Enter()
{
    // Old sounds go before the system is looked up, so a failed Enter leaves the radio empty
    // rather than holding sounds from an earlier one.
    for (std::unique_ptr<beepSound>& sound : R().messages)
        sound.reset();
    beepSoundSystem::beepObject* system = Sound::GetSystem();
    if (!system)
        return 1;
    for (int id = 0; id < kMessageCount; ++id) {
        if (kMessages[id].file[0] == '\0')
            continue;
        beepSoundSystem::beepStreamTrack track;
        track.name.Assign(SoundFile(kMessages[id].file).c_str());
        // The temporary owner destroys a sound whose Load fails, leaving its entry null. One bad
        // file therefore silences one message, and Enter still returns 0.
        std::unique_ptr<beepSound> sound(system->CreateSound(&track, 0, kMessageFlags));
        if (sound && sound->Load() == 0)
            R().messages[id] = std::move(sound);
    }
    return 0;
}

void PitRadio::Init()
{
    DisarmAll();
    RadioState& r = R();
    for (int32_t& state : r.sectorFlags)
        state = 0;
    r.overheating = 0;
    r.lowFuel = 0;
}

// Also cuts off speech in progress, which Init alone leaves running. The loaded sounds are kept,
// so no new Enter is needed.
void PitRadio::Restart()
{
    Init();
    StopAllMessages();
}

// Must run while the sound system still exists, because a sound leaves its owner's list as it is
// destroyed. Timers and flags are not touched.
void PitRadio::Exit()
{
    for (std::unique_ptr<beepSound>& sound : R().messages) {
        if (!sound)
            continue;
        sound->Stop();
        sound->Unload();
        sound.reset();
    }
}

// ================================ Requests ================================

void PitRadio::PlayMessage(int id, Slot* slot)
{
    Count(id);
    if (AtMonitor())
        return;
    // Speech follows the radio volume and pit noises the effects volume, so turning the radio down
    // to zero leaves the pit noises audible.
    const float volume = id < kFirstPitNoise ? RadioVolume() : EffectsVolume();
    if (volume == 0.0f || SilentMode())
        return;
    // A null slot means the message is not tied to a car and passes. With a slot, only the local
    // player's car is heard.
    if (slot && slot->GetVehicle().GetController() != kControllerLocalPlayer)
        return;
    // From RaceOver until its message falls due, every other message is refused here, pit noises
    // included.
    if (RaceOverArmed() && id != kMessageRaceOver)
        return;
    // Has to come before the playing test and Say, which both index the sound array with this id.
    if (id < 0 || id >= kMessageCount)
        return;
    // Speech waits for no other speech; a pit noise only for itself.
    if (id < kFirstPitNoise ? AnySpeechPlaying() : PitradioIsPlaying(id))
        return;
    Say(id, volume);
}

void PitRadio::StopMessage(int id, Slot* slot)
{
    if (slot && slot->GetVehicle().GetController() != kControllerLocalPlayer)
        return;
    if (id >= 0 && id < kMessageCount && R().messages[id])
        R().messages[id]->Stop();
}

void PitRadio::StopMessages() { StopAllMessages(); }

void PitRadio::ScheduleDamage(int type)
{
    // A muted radio arms nothing, so damage taken while muted is not reported when the volume
    // comes back.
    if (RadioVolume() == 0.0f || RaceOverArmed())
        return;
    Timers& t = R().timers;
    if (type >= 0 && type <= 3) {
        // A wheel gone says more than any puncture or wing damage on the way.
        t.aeroDamage = kDisarmed;
        t.lostWing = kDisarmed;
        for (float& puncture : t.puncture)
            puncture = kDisarmed;
    }
    // Types 0 to 3 run left front, right front, left rear, right rear, so type 1 sets timer 2 and
    // type 2 sets timer 1. Using the type as the timer index would name the wrong wheel. Any other
    // type past 5 or below 0 is ignored.
    switch (type) {
    case 0:
        t.lostWheel[kLeftFront] = Scheduled(kScheduleSpread);
        break;
    case 1:
        t.lostWheel[kRightFront] = Scheduled(kScheduleSpread);
        break;
    case 2:
        t.lostWheel[kLeftRear] = Scheduled(kScheduleSpread);
        break;
    case 3:
        t.lostWheel[kRightRear] = Scheduled(kScheduleSpread);
        break;
    case 4:
        t.aeroDamage = Scheduled(kScheduleSpread);
        break;
    case 5:
        t.lostWing = Scheduled(kScheduleSpread);
        break;
    default:
        break;
    }
}

void PitRadio::SchedulePuncture(int id)
{
    Timers& t = R().timers;
    // The other half of the rule in ScheduleDamage: a lost wheel clears waiting punctures there,
    // and here it keeps new ones out until its own report has fallen due.
    if (RadioVolume() == 0.0f || AnyArmed(t.lostWheel, 4) || RaceOverArmed())
        return;
    // Takes the message id itself, 64 to 67. Ids 65 and 66 cross over to timers 2 and 1, and
    // kPunctureMessages maps them back when the timer fires.
    switch (id) {
    case 64:
        t.puncture[kLeftFront] = Scheduled(kScheduleSpread);
        break;
    case 65:
        t.puncture[kRightFront] = Scheduled(kScheduleSpread);
        break;
    case 66:
        t.puncture[kLeftRear] = Scheduled(kScheduleSpread);
        break;
    case 67:
        t.puncture[kRightRear] = Scheduled(kScheduleSpread);
        break;
    default:
        break;
    }
}

// Has no gate of its own: the volume, mode and race-over tests are made by PlayMessage when the
// timer falls due.
void PitRadio::ScheduleSuspensionDamage() { R().timers.suspension = Scheduled(kScheduleSpread); }

void PitRadio::RaceOver()
{
    Timers& t = R().timers;
    for (int i = 0; i < 4; ++i) {
        t.lostWheel[i] = kDisarmed;
        t.puncture[i] = kDisarmed;
    }
    t.aeroDamage = kDisarmed;
    t.lostWing = kDisarmed;
    t.wetTyres = kDisarmed;
    StopAllMessages();
    // Arming this closes GateHolds and PlayMessage to everything else, so the timers not cleared
    // above, such as suspension and damageReport, stay silent if they fall due before it.
    t.raceOver = Scheduled(kScheduleSpread);
}

void PitRadio::ResetSchedule()
{
    DisarmAll();
    StopAllMessages();
    // Set after DisarmAll, which would otherwise wipe it. It is then the only timer armed, and
    // leads to the damage summary in Update.
    R().timers.damageReport = Scheduled(kScheduleSpread);
}

void PitRadio::OnSectorFlag(int report, int state)
{
    // The report number comes from the steward's marshals unchecked.
    if (report < 0 || report > 2)
        return;
    if (RadioVolume() == 0.0f || RaceOverArmed())
        return;
    // Drops about half the calls at random. Like the other early returns it leaves the stored
    // state alone, so a yellow missed now still counts as new when it is reported again.
    if (Rand() % 2 == 1)
        return;
    const Timers& t = R().timers;
    if (AnyArmed(t.lostWheel, 4) || AnyArmed(t.puncture, 4) || t.aeroDamage != kDisarmed ||
        t.lostWing != kDisarmed || AnyMessagePlaying() || HDVehicle::IsStatusSpent() || Steward::GetFlagState() != 0)
        return;
    if (state == kYellowState) {
        const Slot* player = PlayerSlot();
        // With no player the speed is 0, so a yellow is turned away below just as for a slow car.
        const float mph = player ? player->GetVehicle().GetSpeed() * kMphPerMetrePerSecond : 0.0f;
        if (mph < kYellowMinimumMph)
            return;
    }
    int32_t& stored = R().sectorFlags[report];
    // Speaks only on the change to yellow. Other states are stored silently, which lets the next
    // yellow in that sector be announced again.
    if (state == kYellowState && state != stored)
        SayChecked(kSectorMessages[report]);
    stored = state;
}

void PitRadio::SetEngineOverheating(bool on)
{
    if (RadioVolume() == 0.0f)
        return;
    // Speaks once as the condition begins. The flag is then set even if the message was refused,
    // so a refused warning is not retried until the condition has gone off and come back.
    if (on && !R().overheating)
        SayChecked(kMessageOverheating);
    R().overheating = on ? 1 : 0;
}

void PitRadio::SetLowFuel(bool on)
{
    // Returns before the flag is written, so while muted the stored state stands still. If the
    // fuel runs low during that time, the first call after the volume returns gives the warning.
    if (RadioVolume() == 0.0f)
        return;
    if (on && !R().lowFuel)
        SayChecked(kMessageLowFuel);
    R().lowFuel = on ? 1 : 0;
}

// ================================ The frame ================================

void PitRadio::Update()
{
    Timers& t = R().timers;
    Slot* player = PlayerSlot();

    // The pit-request control: a bleep at once, the request itself once it is let go.
    if (HWInput::GetControl(pf::kCtlPitInRequest).digitalValue && !HillClimbStart::IsEnabled()) {
        SayChecked(kMessageBleep);
        // Rearmed on each frame the control is held, ahead of the test below, which keeps pushing
        // the request back; after release it comes within 4 seconds.
        t.pitRequest = Scheduled(kPitRequestSpread);
    }

    if (Due(t.pitRequest)) {
        t.pitRequest = kDisarmed;
        if (player) {
            // The control works as a toggle: 0 asks for a stop, 1 cancels it, and any other value
            // is left alone. The request changes even when the radio is muted, since only the
            // speech is gated.
            const int32_t request = player->GetComputerDriver().run.pitRequest;
            if (request == 0) {
                SayChecked(kMessagePitThisLap);
                player->RequestPitStop();
            } else if (request == 1) {
                SayChecked(kMessageCancelPitRequest);
                player->CancelPitStopRequest();
            }
        }
    }

    if (Due(t.positionReport)) {
        t.positionReport = kDisarmed;
        if (IsRaceSession(gGame.GetSessionType())) {
            // Without a player the position is 0, which falls through to the "nowhere" message
            // like any place beyond tenth. Places 1 to 10 map to ids 0 to 9.
            const int32_t position = player ? player->GetRaceStatus().position : 0;
            if (Rand() % 10 == 5)
                SayChecked(kMessageRepeat);
            else if (position >= 1 && position <= 10)
                PlayMessage(position - 1);
            else
                SayChecked(kMessageNowhere);
        }
    }

    if (Due(t.damageReport)) {
        t.damageReport = kDisarmed;
        // About one report in ten asks for a repeat; the second draw sends a tenth of the rest,
        // about 9% overall, to "investigate". The remaining 81% or so read the real damage, with
        // suspension ahead of aero.
        if (Rand() % 10 == 5) {
            SayChecked(kMessageRepeat);
        } else if (Rand() % 10 == 5) {
            SayChecked(kMessageInvestigate);
        } else {
            const float suspension = HDVehicle::GetSuspensionDamageReading();
            const float aero = HDVehicle::GetAeroDamageReading();
            if (suspension > 0.0f)
                PlayMessage(kMessageSuspensionDamage + Rand() % 3);
            else if (aero > 0.0f)
                PlayMessage(kMessageAeroDamage + Rand() % 3);
            else
                SayChecked(kMessageNoDamageSeen);
        }
    }

    UpdateTimers();
    if (IsRaceSession(gGame.GetSessionType()))
        CheckWetTyres();
}

void PitRadio::UpdateTimers()
{
    Timers& t = R().timers;
    if (Due(t.raceOver)) {
        // Disarmed before speaking because RaceOverArmed would otherwise keep the gates shut. The
        // message goes straight to Say, so unlike SayChecked it does not wait for other speech to
        // end.
        t.raceOver = kDisarmed;
        Count(kMessageRaceOver);
        if (!AtMonitor() && RadioVolume() != 0.0f && !SilentMode())
            Say(kMessageRaceOver, RadioVolume());
    }
    // Each timer is disarmed before its message is tried, so a report fires once. If other speech
    // is playing at that moment the report is lost, not postponed; lower corners get the first
    // chance.
    for (int corner = 0; corner < 4; ++corner) {
        if (Due(t.lostWheel[corner])) {
            t.lostWheel[corner] = kDisarmed;
            SayChecked(kMessageLostWheel + corner);
        }
    }
    for (int corner = 0; corner < 4; ++corner) {
        if (Due(t.puncture[corner])) {
            t.puncture[corner] = kDisarmed;
            SayChecked(kPunctureMessages[corner]);
        }
    }
    if (Due(t.lostWing)) {
        t.lostWing = kDisarmed;
        SayChecked(kMessageLostWing);
    }
    if (Due(t.aeroDamage)) {
        t.aeroDamage = kDisarmed;
        PlayMessage(kMessageAeroDamage + Rand() % 3);
    }
    if (Due(t.suspension)) {
        t.suspension = kDisarmed;
        PlayMessage(kMessageSuspensionDamage + Rand() % 3);
    }
}

void PitRadio::CheckWetTyres()
{
    Timers& t = R().timers;
    // Arms only from the disarmed state, so later frames do not push the check back. If the track
    // is first seen wet at 100, the check comes at 120.
    if (Weather::hasBeenWet && t.wetTyres == kDisarmed)
        t.wetTyres = PitradioNow() + kWetCheckDelay;
    if (!Due(t.wetTyres))
        return;
    const Slot* player = PlayerSlot();
    // No player counts as 0 laps, which passes as early and also keeps the division below from
    // dividing by zero. In a 20-lap race, 10 laps give 2 and still pass, while 11 give 1 and do
    // not.
    const int32_t laps = player ? player->GetRaceStatus().laps : 0;
    // Early in the race, or before half of it has gone.
    const bool worthIt = laps <= 0 || Steward::GetRaceLaps() / laps >= 2;
    if (worthIt && Weather::GetRain() > kWetRain && !PitPlan::AreCurrentCompoundsWet()) {
        Count(kMessageWetTyres);
        if (R().messages[kMessageWetTyres] && !PitradioIsPlaying(kMessageWetTyres) && GateHolds(EffectsVolume()))
            Say(kMessageWetTyres, EffectsVolume());
        // Resting and moving the tyre choice do not depend on the message being heard, so a muted
        // radio still changes the plan. A check at 120 that passes is next made at 3720; one that
        // fails is repeated at 180.
        t.wetTyres = PitradioNow() + kWetCheckRest;
        PitPlan::MoveTyreChoiceTowardWet();
    } else {
        t.wetTyres = PitradioNow() + kWetCheckRetry;
    }
}

// ================================ What the radio holds ================================

beepSound* PitRadio::GetMessage(int id) { return id >= 0 && id < kMessageCount ? R().messages[id].get() : nullptr; }
// An id out of range gives an empty string, the same answer as a message without a file, so
// callers never get null.
const char* PitRadio::GetMessageFile(int id) { return id >= 0 && id < kMessageCount ? kMessages[id].file : ""; }
const char* PitRadio::GetMessageText(int id) { return id >= 0 && id < kMessageCount ? kMessages[id].text : ""; }
// This is the live set, not a copy: a time written through it takes effect at the next Update.
PitRadio::Timers& PitRadio::GetTimers() { return R().timers; }
int PitRadio::GetSectorFlagState(int report) { return report >= 0 && report < 3 ? R().sectorFlags[report] : 0; }
bool PitRadio::IsEngineOverheating() { return R().overheating != 0; }
bool PitRadio::IsLowFuel() { return R().lowFuel != 0; }
// Reports requests, not plays: refused messages are included.
int PitRadio::GetPlayCount(int id) { return id >= 0 && id < kMessageCount ? R().requests[id] : 0; }

// The assignment destroys the loaded sounds as well as clearing timers, flags and counts, so
// messages stay silent until Enter loads them again.
void PitRadio::Reset() { R() = RadioState{}; }

} // namespace tarn
