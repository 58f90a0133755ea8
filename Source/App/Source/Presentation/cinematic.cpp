// The cinematic script player: reading a script's events and playing them on the
// script's clocks, and the script's saved state.
#include "App/Source/Presentation/cinematic.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <string>

#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Framework/LittleEndian.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

constexpr const char* kEventNode = "CinematicEvent";
// A burst of due events spreads over frames: a frame takes at most this many steps.
constexpr int kStepsPerFrame = 10;
constexpr int32_t kNoSlot = -1;
// Reset restores an overlay page only when startingPage differs from this marker, so it stands for
// "nothing recorded".
constexpr int32_t kNoPage = -2;

struct TypeWord {
    const char* word;
    int32_t type;
};
// Words are matched without regard to case. A word that is not listed gives kUnknown, which Load
// turns into an event that is already done, so the script passes over it.
constexpr TypeWord kTypeWords[] = {
    {"CAMERA_ACQUIRE_CONTROL", CinematicEventRecord::kAcquireControl},
    {"CAMERA_RELEASE_CONTROL", CinematicEventRecord::kReleaseControl},
    {"CAMERA_SELECT", CinematicEventRecord::kCameraSelect},
    {"CAMERA_TARGET_SELECT", CinematicEventRecord::kTargetSelect},
    {"CAMERA_SET_LAST", CinematicEventRecord::kSetLast},
    {"COMMENTARY_START", CinematicEventRecord::kCommentaryStart},
    {"COMMENTARY_STOP", CinematicEventRecord::kCommentaryStop},
    {"FLY_OVER", CinematicEventRecord::kFlyOver},
    {"GRIDWALK", CinematicEventRecord::kGridWalk},
    {"WAIT", CinematicEventRecord::kWait},
    {"WAIT_TRIGGER", CinematicEventRecord::kWaitTrigger},
    {"SCRIPT_END", CinematicEventRecord::kScriptEnd},
    {"TV_OVERLAY_START", CinematicEventRecord::kOverlayStart},
    {"TV_OVERLAY_STOP", CinematicEventRecord::kOverlayStop},
};
// The index of a word here becomes the event's argument, so reordering the list changes what a
// COMMENTARY_START event carries.
constexpr const char* kCommentaryWords[] = {"GREETING", "WELCOME_TO_COUNTRY", "TRACK_INFO", "WEATHER", "CROWD"};

const char* KeyValue(const ConfigNode* node, const char* key)
{
    const ConfigNode* child = node->FindChild(key);
    return child ? child->GetValue() : nullptr;
}

int32_t TypeOfWord(const char* word)
{
    if (word)
        for (const TypeWord& entry : kTypeWords)
            if (strcasecmp(word, entry.word) == 0)
                return entry.type;
    return CinematicEventRecord::kUnknown;
}

// The slot of the car at a race position (1..number of cars); -1 when none is there.
int32_t SlotAtPosition(int32_t position)
{
    const int count = gDynMan.GetActiveCount();
    // A position text that is not a number reaches this point as 0 through atoi and is turned away
    // here.
    if (position < 1 || position > count)
        return kNoSlot;
    for (int i = 0; i < count; ++i)
        if (const Slot* slot = gDynMan.GetListEntry(i))
            if (slot->GetRaceStatus().position == position)
                return slot->GetId();
    // Reached when the count covers the position but no listed car currently holds it.
    return kNoSlot;
}

bool HasCameraManager() { return CamMan::activeManager != nullptr; }

// The script's overlay page, or a trace for a page the overlay manager does not have.
void ShowOverlayPage(int32_t page)
{
    // The race HUD page has its own lookup, so it is tested apart from the numbered pages.
    const bool exists = page == TvOverlayMan::kRaceHudPage ? TvOverlayMan::GetRaceHudPage() != nullptr
                                                            : TvOverlayMan::GetPage(page) != nullptr;
    if (!exists) {
        TRACE(1, "Cinematic script: no TV overlay page %d", page);
        return;
    }
    TvOverlayMan::ShowPage(page, true);
}

} // namespace

// ---- The event record ----

void CinematicEventRecord::Clear()
{
    // Assigning a fresh record overwrites every field, and Load still needs the owner afterwards
    // to resolve cameras and trigger times.
    CinematicScript* keptOwner = owner;
    *this = CinematicEventRecord{};
    owner = keptOwner;
}

// Reads one event from its node and resolves its references at once, not when it fires: a camera
// name or race position means whatever it meant when the event became current, and repeats reuse
// that result. An event that cannot be carried out ends up kDone with no iterations, so Step moves
// past it without firing it.
void CinematicEventRecord::Load(const ConfigNode* eventNode)
{
    Clear();
    node = eventNode;
    if (!node)
        return;
    type = TypeOfWord(KeyValue(node, "Type"));
    bool kept = type != kUnknown;
    if (kept) {
        if (const char* text = KeyValue(node, "Probability"))
            probability = static_cast<float>(std::atof(text));
        const char* timeText = KeyValue(node, "Time");
        if (timeText) {
            time = static_cast<float>(std::atof(timeText));
            // A leading plus is accepted by atof as well, so "+1.5" gives a time of 1.5 with the
            // mark 2, while "1.5" gives the same time with the mark 1.
            timeIsRelative = timeText[0] == '+' ? 2 : 1;
        }
        // A trigger time counts from the first; no element stands before it.
        if (const char* text = KeyValue(node, "TimeTrigger")) {
            const int n = std::atoi(text);
            // A valid trigger number replaces the value from Time: with three trigger times, "2"
            // takes triggerTimes[1], while "0" or "4" leaves the time as it was. The times must
            // therefore be set before the event is loaded.
            if (owner && n >= 1 && n <= owner->triggerTimeCount)
                time = owner->triggerTimes[n - 1];
        }
        iterations = 1;
        if (const char* text = KeyValue(node, "Iterations"))
            iterations = std::max(1, std::atoi(text));
        if (const char* text = KeyValue(node, "Wait"))
            wait = strcasecmp(text, "no") != 0;
    }
    switch (type) {
    case kCameraSelect:
    case kSetLast:
        camera = owner ? owner->ResolveCamera(KeyValue(node, "Camera")) : nullptr;
        kept = camera != nullptr;
        break;
    case kTargetSelect: {
        argument = kNoSlot;
        if (const char* text = KeyValue(node, "Position"))
            argument = SlotAtPosition(std::atoi(text));
        const char* driver = KeyValue(node, "Driver");
        // The driver is a fallback, used only when Position is absent or names no car, and
        // "<PLAYER>" is the one driver word recognised.
        if (argument == kNoSlot && driver && strcasecmp(driver, "<PLAYER>") == 0 && gDynMan.GetPlayerSlot())
            argument = gDynMan.GetPlayerSlot()->GetId();
        kept = argument != kNoSlot;
        break;
    }
    case kCommentaryStart: {
        const char* word = KeyValue(node, "Commentary");
        kept = false;
        for (int32_t i = 0; word && i < static_cast<int32_t>(std::size(kCommentaryWords)); ++i)
            if (strcasecmp(word, kCommentaryWords[i]) == 0) {
                argument = i;
                kept = true;
            }
        break;
    }
    case kOverlayStart:
    case kOverlayStop: {
        const char* text = KeyValue(node, "Overlay");
        kept = text != nullptr;
        argument = text ? std::atoi(text) : 0;
        break;
    }
    default:
        break;
    }
    if (kept) {
        state = kReady;
    } else {
        state = kDone;
        // With no iterations left, the kDone step goes straight on to the next event instead of
        // making this one ready again.
        iterations = 0;
    }
}

// ---- The script ----

CinematicScript::CinematicScript() = default;
CinematicScript::~CinematicScript() = default;

bool CinematicScript::LoadFile(const char* name)
{
    if (!name || !*name)
        return false;
    return tree.LoadFile(name, nullptr);
}

bool CinematicScript::LoadTrackScript()
{
    const int track = RaceSetup::GetCurrentTrackIndex();
    if (track < 0 || track >= RaceSetup::GetTrackCount())
        return false;
    const std::string scene = RaceSetup::GetTrackPath(track);
    const size_t nameStart = scene.find_last_of("\\/") == std::string::npos ? 0 : scene.find_last_of("\\/") + 1;
    const size_t dot = scene.find_last_of('.');
    // The dot counts only inside the file name and not as its first character: "tracks/oval.scn"
    // gives "tracks/oval", but "tracks/v1.2/oval" keeps its whole path.
    const std::string base = dot != std::string::npos && dot > nameStart ? scene.substr(0, dot) : scene;
    return LoadFile((base + ".grd").c_str());
}

// Makes the node the current event. A null node means the events have run out: the record is left
// cleared and the script becomes kEnded, which stops the loop in Update.
bool CinematicScript::LoadEvent(const ConfigNode* node)
{
    event->Load(node);
    if (node)
        return true;
    state = kEnded;
    return false;
}

bool CinematicScript::FirstEvent()
{
    const ConfigNode* first = scriptNode ? scriptNode->FindChild(kEventNode) : nullptr;
    if (!LoadEvent(first))
        return false;
    state = kLoaded;
    scriptClock = eventClock = 0.0f;
    return true;
}

bool CinematicScript::NextEvent()
{
    const ConfigNode* next = event->node ? event->node->GetNext() : nullptr;
    return LoadEvent(next);
}

// Counts the nodes before the current event, so the first event gives 0. Once the script has run
// past its last event the record holds no node, and the walk returns the total, such as 3 for a
// script of three events.
int32_t CinematicScript::EventIndex() const
{
    const ConfigNode* first = scriptNode ? scriptNode->FindChild(kEventNode) : nullptr;
    int32_t index = 0;
    for (const ConfigNode* at = first; at && at != event->node; at = at->GetNext())
        ++index;
    return index;
}

// Picks a named script from the loaded tree, so LoadFile has to come first. It loads the first
// event but does not run it; Start does that. A null or unknown name returns false and leaves the
// script's state as it was.
bool CinematicScript::Begin(const char* name)
{
    if (!event) {
        event = std::make_unique<CinematicEventRecord>();
        event->owner = this;
    }
    event->Clear();
    event->state = CinematicEventRecord::kCleared;
    scriptNode = name ? tree.Find(name) : nullptr;
    if (!scriptNode)
        return false;
    return FirstEvent();
}

bool CinematicScript::Start()
{
    // A script that is already running skips this block and still returns true, so a second call
    // does not overwrite the recorded camera, car and page with ones the script itself has chosen.
    if (state == kLoaded || state == kStarted) {
        startingCamera = lastCamera = CamMan::GetCurrentCamera();
        const Slot* viewed = gDynMan.GetViewedSlot();
        startingSlot = viewed ? viewed->GetId() : kNoSlot;
        startingPage = TvOverlayMan::GetCurrentPage();
        state = kRunning;
        triggerFlag = false;
    }
    return state == kRunning;
}

// Replaces the trigger times with a copy, so the caller's array need not outlive the call. The old
// array is freed first, so the argument must not point into it. A count of zero or less, or a null
// array, just clears them.
void CinematicScript::SetTriggerTimes(int count, const float* times)
{
    triggerTimes.reset();
    triggerTimeCount = 0;
    if (count <= 0 || !times)
        return;
    triggerTimes = std::make_unique<float[]>(static_cast<size_t>(count));
    std::memcpy(triggerTimes.get(), times, sizeof(float) * static_cast<size_t>(count));
    triggerTimeCount = count;
}

kovCam::kovBaseCam* CinematicScript::ResolveCamera(const char* name) const
{
    if (!name)
        return nullptr;
    if (strcasecmp(name, "<player>") == 0)
        return CamMan::GetCurrentCamera();
    // These two differ once a CAMERA_SET_LAST has fired: that event moves lastCamera, while
    // startingCamera keeps the camera recorded by Start.
    if (strcasecmp(name, "<original>") == 0)
        return startingCamera;
    if (strcasecmp(name, "<last>") == 0)
        return lastCamera;
    if (strcasecmp(name, "<any trackside>") == 0 || strcasecmp(name, "<none>") == 0)
        return nullptr;
    return CamMan::FindCameraByName(name);
}

void CinematicScript::Reset()
{
    scriptClock = eventClock = 0.0f;
    state = kReset;
    scriptNode = nullptr;
    // The view hold is lifted only if this script took it, so a hold set elsewhere is left in
    // place.
    if (acquired) {
        CamMan::holdTemporaryView = false;
        acquired = false;
    }
    // The view returns to lastCamera, not startingCamera, so a CAMERA_SET_LAST decides where the
    // script leaves off. It is null after SCRIPT_END, which has already made the switch.
    if (lastCamera)
        CamMan::SelectCamera(lastCamera, true);
    if (startingSlot != kNoSlot)
        gDynMan.SetViewedVehicle(startingSlot);
    startingCamera = lastCamera = nullptr;
    startingSlot = kNoSlot;
    tree.Clear();
    if (!event) {
        event = std::make_unique<CinematicEventRecord>();
        event->owner = this;
    }
    // The record holds a node of the tree just cleared, so it must be emptied too.
    event->Clear();
    event->state = CinematicEventRecord::kCleared;
    triggerTimes.reset();
    triggerTimeCount = 0;
    triggerFlag = false;
    if (startingPage != kNoPage) {
        const int32_t page = startingPage;
        startingPage = kNoPage;
        TvOverlayMan::ShowPage(page, true);
    }
}

void CinematicScript::Stop()
{
    // This has to come before Reset, which clears the event and with it the type tested here.
    if (event && event->type == CinematicEventRecord::kGridWalk)
        gridWalk.Finish();
    TvOverlayMan::ShowPage(TvOverlayMan::kRaceHudPage, true);
    // Reset also shows the page recorded by Start, if there is one, so that page takes over from
    // the race HUD shown just before.
    Reset();
}

// Drops what the script owns without restoring camera, car or page. The state is left alone and
// Step dereferences the event, so a running script must be stopped first. Begin creates the event
// record again when needed.
void CinematicScript::Release()
{
    triggerTimes.reset();
    triggerTimeCount = 0;
    event.reset();
    tree.Clear();
    scriptNode = nullptr;
    gridWalk.Reset();
}

int32_t CinematicScript::Update()
{
    if (state != kRunning)
        return state;
    const float step = static_cast<float>(gVidMan.GetFrameTimeStep());
    // Both clocks advance once per frame, before any step, so the steps of one frame share the
    // same time unless a waiting event sets the event clock back. When the script is not running,
    // neither clock moves.
    scriptClock += step;
    eventClock += step;
    // An event that fires once takes three steps: ready, triggered, done. Ten steps therefore
    // carry three due events through and begin a fourth, which goes on in the next frame.
    for (int i = 0; i < kStepsPerFrame && state == kRunning; ++i)
        if (!Step())
            break;
    return state;
}

// Moves the current event one stage along: kReady draws its chance, kTriggered waits for its time
// and fires it, kDone repeats it or loads the next. True means another step may follow in this
// frame; false means the event must wait or the script has ended.
bool CinematicScript::Step()
{
    CinematicEventRecord& e = *event;
    switch (e.state) {
    case CinematicEventRecord::kReady:
        if (e.iterations > 0) {
            const float u = static_cast<float>(Rand()) / static_cast<float>(kRandMax);
            // A probability of 0.25 fires on a draw of 0.1 and not on 0.6.
            if (e.probability > u) {
                e.state = CinematicEventRecord::kTriggered;
                if (e.type == CinematicEventRecord::kGridWalk)
                    gridWalk.Reset();
            } else {
                e.state = CinematicEventRecord::kDone;
            }
            // A failed draw uses up an iteration too, so an event with three iterations gets three
            // draws, not three certain firings.
            --e.iterations;
        } else {
            e.state = CinematicEventRecord::kDone;
        }
        return true;
    case CinematicEventRecord::kTriggered:
        if (e.time > eventClock)
            return false;
        // An event that does not complete stays kTriggered and is fired again next frame, which is
        // how a grid walk runs over many frames and a trigger wait holds the script.
        if (!Fire())
            return false;
        if (state != kRunning)
            return false;
        e.state = CinematicEventRecord::kDone;
        return true;
    case CinematicEventRecord::kDone:
        if (e.type == CinematicEventRecord::kGridWalk)
            gridWalk.Finish();
        // With wait set, the next time counts from here: times 2 and 3 fire at about 2 and 5.
        // Without it both count from the same start and fire at 2 and 3. The clock goes to zero,
        // so any overshoot within the frame is dropped.
        if (e.wait)
            eventClock = 0.0f;
        if (e.iterations > 0) {
            e.state = CinematicEventRecord::kReady;
            return true;
        }
        return NextEvent();
    default:
        return false;
    }
}

// Carries out the current event. True means it is complete; false means it needs more frames or
// the script's state has changed to an ended one.
bool CinematicScript::Fire()
{
    CinematicEventRecord& e = *event;
    switch (e.type) {
    case CinematicEventRecord::kAcquireControl:
        // Events that work through the camera manager end the script when there is none, rather
        // than calling into it.
        if (!HasCameraManager()) {
            state = kEnded;
            return false;
        }
        CamMan::holdTemporaryView = true;
        acquired = true;
        break;
    case CinematicEventRecord::kReleaseControl:
        if (!HasCameraManager()) {
            state = kEnded;
            return false;
        }
        if (acquired) {
            CamMan::holdTemporaryView = false;
            acquired = false;
        }
        break;
    case CinematicEventRecord::kCameraSelect:
        if (!HasCameraManager()) {
            state = kEnded;
            return false;
        }
        CamMan::SelectCamera(e.camera, true);
        break;
    case CinematicEventRecord::kTargetSelect:
        gDynMan.SetViewedVehicle(e.argument);
        break;
    case CinematicEventRecord::kSetLast:
        // This only changes which camera is returned to later; the view itself does not switch.
        lastCamera = e.camera;
        break;
    case CinematicEventRecord::kGridWalk:
        if (!HasCameraManager()) {
            state = kEnded;
            return false;
        }
        return gridWalk.Update() != 0;
    case CinematicEventRecord::kWaitTrigger:
        // Firing does not clear the flag, so while it stays set, later trigger waits pass at once.
        return triggerFlag;
    case CinematicEventRecord::kScriptEnd:
        state = kEndedByScript;
        if (lastCamera) {
            CamMan::SelectCamera(lastCamera, true);
            // Clearing it keeps a later Reset from selecting this camera a second time.
            lastCamera = nullptr;
        }
        e.state = CinematicEventRecord::kDone;
        return false;
    case CinematicEventRecord::kOverlayStart:
    case CinematicEventRecord::kOverlayStop:
        ShowOverlayPage(e.argument);
        break;
    // A WAIT has nothing to do here: its delay comes from the time test in Step, before Fire is
    // called.
    default:
        break;
    }
    return true;
}

// ---- The saved state ----

void CinematicScript::SaveState(uint8_t out[kStateSize]) const
{
    // Unused trigger slots stay zero, which reads back as 0.0 and so passes HasFiniteValues, which
    // tests every slot and not just the counted ones.
    std::memset(out, 0, kStateSize);
    le::PutInt32(out, state);
    le::PutInt32(out + 4, event && scriptNode ? EventIndex() : 0);
    le::PutFloat(out + 8, eventClock);
    le::PutFloat(out + 12, scriptClock);
    out[16] = acquired ? 1 : 0;
    const int32_t count = std::min(triggerTimeCount, static_cast<int32_t>(kSavedTriggerTimes));
    le::PutInt32(out + 17, count);
    for (int32_t i = 0; i < count; ++i)
        le::PutFloat(out + 21 + 4 * static_cast<size_t>(i), triggerTimes[i]);
    out[21 + 4 * kSavedTriggerTimes] = triggerFlag ? 1 : 0;
}

// Repeats only the lasting effects of an event that a restored script has already passed: the view
// hold, camera, viewed car and lastCamera. Waits, grid walks and overlays are not played again.
void CinematicScript::ReplayEffect(const CinematicEventRecord& record)
{
    switch (record.type) {
    case CinematicEventRecord::kAcquireControl:
        CamMan::holdTemporaryView = true;
        acquired = true;
        break;
    case CinematicEventRecord::kReleaseControl:
        CamMan::holdTemporaryView = false;
        acquired = false;
        break;
    case CinematicEventRecord::kCameraSelect:
        // An event dropped by Load can reach this point, since LoadState replays by type, so its
        // camera may be null.
        if (record.camera)
            CamMan::SelectCamera(record.camera, true);
        break;
    case CinematicEventRecord::kTargetSelect:
        if (record.argument != kNoSlot)
            gDynMan.SetViewedVehicle(record.argument);
        break;
    case CinematicEventRecord::kSetLast:
        if (record.camera)
            lastCamera = record.camera;
        break;
    default:
        break;
    }
}

bool CinematicScript::HasFiniteValues(const uint8_t in[kStateSize])
{
    if (!std::isfinite(le::GetFloat(in + 8)) || !std::isfinite(le::GetFloat(in + 12)))
        return false;
    for (int i = 0; i < kSavedTriggerTimes; ++i)
        if (!std::isfinite(le::GetFloat(in + 21 + 4 * static_cast<size_t>(i))))
            return false;
    return true;
}

// Checks the whole saved state before changing anything, so a refusal leaves the script untouched.
// The script must already have been loaded and begun, because only the event's index is saved. The
// current event is loaded afresh and so starts again from its draw with all its iterations.
bool CinematicScript::LoadState(const uint8_t in[kStateSize])
{
    const int32_t savedState = le::GetInt32(in);
    const int32_t index = le::GetInt32(in + 4);
    const float savedEventClock = le::GetFloat(in + 8);
    const float savedScriptClock = le::GetFloat(in + 12);
    const int32_t count = le::GetInt32(in + 17);
    bool fits = savedState >= kEnded && savedState <= kEndedByScript && std::isfinite(savedEventClock) &&
                std::isfinite(savedScriptClock) && count >= 0 &&
                count <= kSavedTriggerTimes && index >= 0 && event && scriptNode;
    float times[kSavedTriggerTimes] = {};
    // Testing fits first keeps an out-of-range count from running past the array.
    for (int32_t i = 0; fits && i < count; ++i) {
        times[i] = le::GetFloat(in + 21 + 4 * static_cast<size_t>(i));
        fits = std::isfinite(times[i]);
    }
    // The saved event must be one of this script's.
    const ConfigNode* first = scriptNode ? scriptNode->FindChild(kEventNode) : nullptr;
    const ConfigNode* target = first;
    // With three events, index 2 lands on the last one, while 3 leaves the target null and the
    // state is refused.
    for (int32_t i = 0; fits && i < index && target; ++i)
        target = target->GetNext();
    if (!fits || !target) {
        TRACE(1, "Cinematic script: a saved state that does not fit the script was not restored");
        return false;
    }
    // The times go in before the events are loaded, because Load reads them for TimeTrigger.
    SetTriggerTimes(count, times);
    triggerFlag = in[21 + 4 * kSavedTriggerTimes] != 0;
    const ConfigNode* at = first;
    // Each event is replayed before the next is loaded, so that "<last>" and "<player>" resolve
    // against the cameras set by the events before them.
    for (int32_t i = 0; i < index; ++i, at = at->GetNext()) {
        event->Load(at);
        ReplayEffect(*event);
    }
    event->Load(target);
    state = savedState;
    eventClock = savedEventClock;
    scriptClock = savedScriptClock;
    // The saved hold has the final word over whatever the replayed acquire and release events left
    // behind.
    acquired = in[16] != 0;
    CamMan::holdTemporaryView = acquired;
    return true;
}

} // namespace tarn
