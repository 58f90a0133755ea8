// The game mode text, the repair report and the pit-stop texts, the two-line page header,
// the time-attack header and the driver-duel texts, and the version line.
#include "App/Source/Menu/textvalues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/addons.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Menu/drawbounds.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"

namespace tarn {

// ---- Options_TextValueGameMode ----

void Options_TextValueGameMode::OnPageEnter()
{
    // The mode is read once per page entry and kept, so GetCachedMode and the caption describe the
    // same moment even if the profile changes while the page is open.
    cachedMode = gPlayerFile.GetGameMode();
    const char* name = nullptr;
    switch (cachedMode) {
    case kModePractice: name = "PRACTICE"; break;
    case kModeQuickRace: name = "QUICKRACE"; break;
    case kModeRaceWeekend: name = "RACE EVENT"; break;
    case kModeChampionship: name = "CHAMPIONSHIP"; break;
    // One mode value covers both kinds of network play, so the network layer is asked which name
    // fits.
    case kModeMultiplayer: name = NetComm::IsInternetGame() ? "INTERNET GAME" : "LAN GAME"; break;
    case kModeReplay: name = "REPLAY"; break;
    case kModeTimeTrial: name = "TIME ATTACK"; break;
    case kModeDriverDuel: name = "DRIVER DUEL"; break;
    case kModeDrivingSchool: name = "DRIVING SCHOOL"; break;
    // The game's texts are Windows-1252: 0x99 is the trademark sign.
    case kModeArcade: name = "VELTO\x99 EXTREME"; break;
    default: break; // the caption stays as the menu file gave it
    }
    if (name)
        SetCaption1(name);
}

namespace {

// The pit record of the car the cameras show; null outside a session.
const PitAction* ViewedPitRecord()
{
    // The pointer is not owned. Both callers fetch it again on each update, so a switch to another
    // car shows in the next frame.
    const Slot* slot = gDynMan.GetViewedSlot();
    return slot ? &slot->GetVehicle().GetPitAction() : nullptr;
}

} // namespace

// ---- Options_TextRepairReport ----

void Options_TextRepairReport::Update()
{
    // Clearing comes first so that the early returns below, for no player car or a state without a
    // text, leave a blank line and not last frame's report.
    caption1.Clear();
    const Slot* player = gDynMan.GetPlayerSlot();
    if (!player)
        return;
    const char* font = nullptr;
    const char* text = nullptr;
    // The report comes from the player's own car, not from the viewed one that the pit-stop texts
    // use. Font and text are chosen together, so the colour or style of a state is set by the
    // gizmo's font entry.
    switch (player->GetVehicle().GetPitAction().GetRepairReport(part)) {
    case PitAction::kRepairStateOk: font = GetFont3Name(); text = "STATUS OK"; break;
    case PitAction::kRepairStateRepaired: font = GetFont2Name(); text = "REPAIRED"; break;
    case PitAction::kRepairStateReplaced: font = GetFont1Name(); text = "REPLACED"; break;
    case PitAction::kRepairStateDamaged: font = GetFont4Name(); text = "DAMAGED"; break;
    default: return; // no text, and the font of the last known state
    }
    // A longer font name is cut rather than written past the buffer.
    std::snprintf(fontName, sizeof fontName, "%s", font ? font : "");
    caption1.SetPlainText(Dictionary::Translate(text));
}

void Options_TextRepairReport::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                           int32_t& boundRight)
{
    // The font must be selected before DrawLines for it to apply to this text. Until Update has
    // met a known state fontName is empty, and the font already selected stays in use.
    if (screens && fontName[0])
        screens->SelectFont(fontName);
    DrawLines(boundTop, boundBottom, boundLeft, boundRight);
}

// ---- Options_TextValuePitstopAction ----

namespace {
// These are gizmo names looked up on the page, not texts to be shown.
const char* const kPitstopTimeTexts[] = {"PITSTOPTEXT_TIME_NORMAL", "PITSTOPTEXT_TIME_SHADOW"};

// The two texts of the stop's time on the page of the gizmo; a page without them is fine.
void ShowPitstopTimes(Options_Screens* screens, Options_Page* page, bool visible)
{
    if (!screens)
        return;
    for (const char* name : kPitstopTimeTexts)
        if (Options_BaseGizmo* gizmo = screens->FindGizmo(name, page))
            gizmo->SetVisible(visible);
}
} // namespace

void Options_TextValuePitstopAction::OnPageEnter()
{
    // The order must follow the Choice enum, because GetTextItem is called with its values:
    // kStopGoPenalty is 4 and so picks the fifth string, "Stop/Go Penalty".
    static const char* const kChoices[] = {"Please wait",   "Changing Tires",   "Fixing damage",        "Refueling",
                                           "Stop/Go Penalty", "Go!", "Confirm your settings", "Restart engine"};
    // The page can be entered more than once, and without the clearing each entry would append
    // another eight items.
    textItems.Clear();
    for (const char* choice : kChoices)
        AddTextItem(choice, 0, true);
    SetCaption1Text(GetTextItem(kPleaseWait));
    // UpdateText only ever hides the two time texts, so page entry is where they become visible
    // again.
    ShowPitstopTimes(screens, page, true);
}

void Options_TextValuePitstopAction::Update() { UpdateText(); }

// The text is worked out from nothing each frame. "Please wait" is the starting value and stays
// whenever no car is viewed, the car is not at its box, the service has not begun, or none of the
// tested flags is set.
void Options_TextValuePitstopAction::UpdateText()
{
    std::string text = GetTextItem(kPleaseWait);
    const PitAction* pit = ViewedPitRecord();
    // The order of the tests below is a priority. A missing confirmation hides all work, the
    // stop/go flag hides refuelling, and refuelling hides tyres and repairs, so with refuel and
    // front jack both set only the refuel branch decides the text.
    if (pit && pit->GetState() == PitStateAtBox) {
        // The service start lies in the future here: the car stands in the box, but work has not
        // begun. The text stays at "Please wait" and the time texts are taken off the page.
        if (SessionClock::Seconds() < pit->GetServiceStart()) {
            ShowPitstopTimes(screens, page, false);
        } else if (!pit->IsConfirmed()) {
            text = GetTextItem(kConfirmSettings);
        } else if (pit->IsDone(PitAction::kDoneStopGo)) {
            text = GetTextItem(kStopGoPenalty);
        } else if (pit->IsDone(PitAction::kDoneRefuel)) {
            // The crew does not refuel while the engine is switched on.
            text = GetTextItem(HDVehicle::Get().ignition ? kPleaseWait : kRefueling);
        } else {
            // Either jack is enough to count as a tyre change, so a stop that works on one axle
            // gives the same text as a full one.
            const bool tyres = pit->IsDone(PitAction::kDoneFrontJack) || pit->IsDone(PitAction::kDoneRearJack);
            // The wings and the suspension share one text, so the three flags are folded into one.
            const bool repairs = pit->IsDone(PitAction::kDoneFrontWing) || pit->IsDone(PitAction::kDoneRearWing) ||
                                 pit->IsDone(PitAction::kDoneSuspension);
            // Tyres and repairs are the only pair that can show together. In untranslated form the
            // result is "Changing Tires AND Fixing damage".
            if (tyres && repairs)
                text = std::string(GetTextItem(kChangingTires)) + " " + Dictionary::Translate("AND") + " " +
                       GetTextItem(kFixingDamage);
            else if (tyres)
                text = GetTextItem(kChangingTires);
            else if (repairs)
                text = GetTextItem(kFixingDamage);
        }
    }
    SetCaption1Text(text.c_str());
}

// ---- Options_TextValuePitstopTimer ----

void Options_TextValuePitstopTimer::OnPageEnter() { caption1.SetPlainText("0.0f"); }

void Options_TextValuePitstopTimer::Update() { UpdateText(); }

// The method only formats a time. It keeps no clock of its own, so it can start or stop being
// called at any point without drifting.
void Options_TextValuePitstopTimer::UpdateText()
{
    const PitAction* pit = ViewedPitRecord();
    // With no viewed car the caption keeps the last time it showed.
    if (!pit)
        return;
    // At the box the time runs from the moment that state began: a clock of 125.5 and a start of
    // 120.0 give "5.5". In other states the finished stop's stored duration stands still on the
    // screen.
    const float seconds = pit->GetState() == PitStateAtBox ? SessionClock::Seconds() - pit->GetStateStartTime()
                                                           : pit->GetLastStopDuration();
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(seconds));
    SetCaption1Text(text);
}

// ---- Options_Header ----

void Options_Header::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                 int32_t& boundRight)
{
    // The bounds are reported before the test for screens, so the caller gets the gizmo's
    // rectangle even when nothing can be drawn. They follow the rectangle, not the width of the
    // texts.
    ReportOwnRect(*this, boundTop, boundBottom, boundLeft, boundRight);
    if (!screens)
        return;
    int32_t frameX = 0, frameY = 0;
    // Frame 0 gives an offset from the gizmo's corner, which is added to left and top below.
    GetFramePosition(0, &frameX, &frameY);
    const float x = static_cast<float>(left + frameX);
    const float y = static_cast<float>(top + frameY);
    const char* font1 = GetFont1Name();
    const char* font2 = GetFont2Name();
    screens->DrawText(font1, caption1.GetText(), x, y);
    float width = 0.0f, height = 0.0f;
    screens->MeasureText(font1, caption1.GetText(), &width, &height);
    // The second line starts at nine tenths of the first line's height, cut to whole pixels, so
    // the two sit close together. A height of 24 gives 21.6 and so a step of 21 pixels.
    screens->DrawText(font2, caption2.GetText(), x, y + static_cast<float>(static_cast<int32_t>(0.9f * height)));
}

// ---- Options_TimeAttackOnlineHeader ----

void Options_TimeAttackOnlineHeader::OnPageEnter()
{
    // It stays null for a difficulty outside 0 to 3, and nothing is then written between the
    // brackets.
    const char* difficulty = nullptr;
    switch (gPlayerFile.GetDifficulty()) {
    case 0: difficulty = "NOVICE"; break;
    case 1: difficulty = "SEMI-PRO"; break;
    case 2: difficulty = "PRO"; break;
    case 3: difficulty = "CUSTOM"; break;
    default: break;
    }
    // Caption 2 is only read and the result goes to caption 1, so entering the page again does not
    // add a second pair of brackets. A caption "LAPS" with difficulty 1 gives "LAPS (SEMI-PRO)"
    // before translation.
    std::string text = std::string(caption2.GetText()) + " (";
    if (difficulty)
        text += Dictionary::Translate(difficulty);
    text += ")";
    caption1.SetPlainText(text.c_str());
}

namespace {

// Text drawn with its top centre at (x, y).
void DrawTopCentred(Options_Screens* screens, const char* font, const char* text, float x, float y)
{
    // The text is measured in the font it is drawn with, and half its width is taken off x: a
    // width of 100 at x 512 starts at 462.
    float width = 0.0f, height = 0.0f;
    screens->MeasureText(font, text, &width, &height);
    screens->DrawText(font, text, x - width / 2.0f, y);
}

} // namespace

// ---- Options_DriverDuelWinMessage ----

void Options_DriverDuelWinMessage::OnPageEnter()
{
    // The difficulty number is the index into this table, so its order must follow the numbering
    // in the profile.
    static const char* const kLevels[] = {"ON NOVICE LEVEL", "ON SEMI-PRO LEVEL", "ON SIMULATION LEVEL",
                                          "ON CUSTOM LEVEL"};
    SetCaption1("CONGRATULATIONS");
    caption2.SetKey("YOU HAVE BEATEN");
    const int difficulty = gPlayerFile.GetDifficulty();
    // Both ends are tested because the value is used as an index. Any other value clears caption
    // 3, so the level of an earlier visit cannot stay in the line.
    if (difficulty >= 0 && difficulty < 4)
        caption3.SetKey(kLevels[difficulty]);
    else
        caption3.Clear();
    // Without a record for the track the line names no one.
    const DriverDuelTrackRecord* record = GhostManager::FindDriverDuelRecord(gPlayerFile[pf::TrackDescription].Get());
    // The sentence is joined once on page entry. DrawContent uses it as it stands, so a change to
    // captions 2 or 3 afterwards has no effect on what is drawn.
    line = std::string(caption2.GetText()) + " " + (record ? record->driver : "") + " " + caption3.GetText();
}

void Options_DriverDuelWinMessage::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                               int32_t& boundRight)
{
    ReportOwnRect(*this, boundTop, boundBottom, boundLeft, boundRight);
    if (!screens)
        return;
    // For this gizmo left is the centre line of both texts, not their left edge, so they reach out
    // to both sides of it.
    const float x = static_cast<float>(left);
    DrawTopCentred(screens, GetFont1Name(), caption1.GetText(), x, static_cast<float>(top));
    float width = 0.0f, height = 0.0f;
    // The first line's height is needed to put the second directly below it.
    screens->MeasureText(GetFont1Name(), caption1.GetText(), &width, &height);
    DrawTopCentred(screens, GetFont2Name(), line.c_str(), x, static_cast<float>(top) + height);
}

// ---- Options_DriverDuelInfo ----

void Options_DriverDuelInfo::OnPageEnter()
{
    // Labels and values share the row number, so this order must match the assignments to
    // values[0] to values[5] below.
    static const char* const kLabels[kRows] = {"TRACK",           "TRACK LENGTH",      "RECORD HOLDER",
                                               "RECORD LAP TIME", "RECORD SET DURING", "CAR USED"};
    for (int row = 0; row < kRows; ++row) {
        labels[row].SetKey(kLabels[row]);
        // Emptying the values first keeps the record of a previous track from showing when the
        // lookup below finds none.
        values[row].clear();
    }
    meters.SetKey("METERS");
    // Without a record for the track the labels show with empty values.
    const TrackInfo* track = RaceSetup::GetCurrentTrack();
    // A missing track counts as a missing record, so one test covers both.
    const DriverDuelTrackRecord* record = track ? GhostManager::FindDriverDuelRecord(track->raceId) : nullptr;
    if (!record)
        return;
    char lapTime[64] = {};
    FormatLapTime(lapTime, sizeof lapTime, record->time);
    values[0] = record->track;
    // The length loses its fraction, not rounded: 4321.7 becomes "4321" followed by the translated
    // unit.
    values[1] = std::to_string(static_cast<int>(record->trackLength)) + " " + meters.GetText();
    values[2] = record->driver;
    values[3] = lapTime;
    // The occasion is used as a dictionary key, while the track, driver and car names are shown as
    // the record holds them.
    values[4] = Dictionary::Translate(record->occasion);
    values[5] = record->car;
}

void Options_DriverDuelInfo::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                         int32_t& boundRight)
{
    ReportOwnRect(*this, boundTop, boundBottom, boundLeft, boundRight);
    if (!screens)
        return;
    for (int row = 0; row < kRows; ++row) {
        // Rows are 50 pixels apart and each value sits 24 below its label. With top at 100, the
        // third label is at 200 and its value at 224.
        const float y = static_cast<float>(top + 50 * row);
        screens->DrawText(GetFont1Name(), labels[row].GetText(), static_cast<float>(left), y);
        screens->DrawText(GetFont2Name(), values[row].c_str(), static_cast<float>(left), y + 24.0f);
    }
}

// ---- Options_TextValueAppVersion ----

namespace {
// Only the first version line of the program's run measures its text.
bool gVersionMeasured = false;
} // namespace

Options_TextValueAppVersion::Options_TextValueAppVersion() : Options_Text(1, -1)
{
    // The line is put together once, at construction, so it reflects the add-ons available at that
    // moment. Each name follows a comma, and with no add-ons the version stands alone.
    std::string text = gGame.GetVersion();
    for (const AddonInfo* addon : AddonTable::Instance().GetAvailableAddons())
        text += ", " + addon->Name;
    caption1.SetPlainText(text.c_str());
}

void Options_TextValueAppVersion::OnPageEnter()
{
    // Each line comes back to where the menu file put it, also one that does not measure.
    if (!startKnown) {
        // Update moves the gizmo, so left is a scrolled position later on. Saving it on the first
        // entry only keeps the true start.
        startX = left;
        startKnown = true;
    }
    // The flag is set only when there are screens to measure with. An entry without them leaves
    // the measuring to a later one.
    if (!gVersionMeasured && screens) {
        gVersionMeasured = true;
        float width = 0.0f;
        screens->MeasureText(GetFont1Name(), caption1.GetText(), &width, nullptr);
        // The line scrolls when its right end passes the screen width: a start of 700 and a width
        // of 400 reach 1100, which is more than 1024.
        scrolling = static_cast<float>(left) + width > kScreenWidth ? 1 : 0;
    }
    // Each entry starts the scroll afresh from the saved place, with the full pause and no speed,
    // wherever the last visit left the line.
    MoveTo(startX, top);
    delay = kStartDelay;
    speed = 0.0f;
    offset = 0.0f;
}

void Options_TextValueAppVersion::Update()
{
    if (!scrolling || !screens)
        return;
    const float dt = screens->GetFrameDelta();
    // The line rests until the pause is used up. The frame that uses up the last of it still does
    // not move the line.
    if (delay > 0.0f) {
        delay -= dt;
        return;
    }
    // The speed grows by 100 per second and stops at 50, so the line reaches full speed after half
    // a second.
    speed = std::min(speed + dt * kAcceleration, kTopSpeed);
    // The distance is kept as a float, since one frame may move less than a pixel: 50 pixels per
    // second over 0.01 s is only 0.5.
    offset += dt * speed;
    // The place is worked out from startX each time, so rounding errors do not add up. With startX
    // 700 and offset 12.6 the line goes to 687. A negative offset, as after the jump below, puts
    // it to the right of startX.
    MoveTo(startX - static_cast<int32_t>(offset + 0.5f), top);
    // Gone off the left edge: in again from the right.
    if (right < 0)
        offset = -kScreenWidth;
}

} // namespace tarn
