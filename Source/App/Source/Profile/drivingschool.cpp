/*
 * Runs driving lessons: reads a recorded line and its limits from a text file, lays the line on
 * the track, plays a reference drive and judges the player's run. Everything shares one
 * SchoolState, reached through DrivingschoolS(). SetPendingLesson only stores a name; the next
 * UpdateAt loads its settings and then calls StartLesson, which reads the samples, draws the line
 * and sets up the cars. Later frames start the clock, track the time margin and end the lesson.
 * Collisions and track cuts are stored as they are reported and judged in the next frame.
 */
#include "App/Source/Profile/drivingschool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/lesson_services.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/progress.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeDirectX.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeScene.h"
#include "Framework/ContentScan.h"
#include "Framework/LineParser.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Largest lesson file read; a real one holds a few thousand samples.
constexpr size_t kMaxLessonBytes = 16u * 1024u * 1024u;
// The school's messages are of the most important kind: every detail setting shows them.
constexpr int kMessageType = 0;
// The cursor looks this many samples ahead, and no further than this (squared metres).
constexpr size_t kCursorWindow = 15;
// Distances are compared squared to save a root: this is 100 metres, and the false start distance
// below is 0.2 metres.
constexpr float kCursorReachSquared = 10000.0f;
constexpr float kFalseStartDistanceSquared = 0.04f;
// Measured on the same session clock that is handed to UpdateAt.
constexpr float kResultPageDelay = 10.0f;
// Segments that fade in at the start of the drawn line.
constexpr int kFadeSegments = 7;
constexpr uint32_t kStyle2Colour = 0x20FF20;
// A side height further than this from what the other side and the centre predict is
// taken for a wall or a kerb and replaced by the prediction.
constexpr float kSideHeightTolerance = 0.35f;
constexpr float kCentreSearch = 1.0f;
constexpr float kSideSearch = 5.0f;
// Lesson files give degrees Celsius; 20 becomes 293.16.
constexpr float kKelvinOffset = 273.16f;
constexpr int32_t kGameStateRestarted = 5;
constexpr int32_t kHudModeLesson = 5;
constexpr int32_t kGhostVehicleId = 1;
constexpr int32_t kPlayerVehicleId = 0;
// The goal post's archive and mesh in the driving-school folder, and its scene name.
constexpr const char* kGoalArchive = "DrivingSchool.ZRK";
constexpr const char* kGoalMesh = "GOALPOST.YMK";
constexpr const char* kGoalInstanceName = "DSGOAL";
// The ghost line is drawn blended over the track without writing depth, so the car and
// the kerbs show through it.
constexpr uint32_t kLineRenderFlags = 0x20;
constexpr uint32_t kLineBlendWord = 0xC40;
constexpr int kQuadVertices = 4;

// While there are samples, cursor is a valid index into them. The scene and instance pointers are
// not owned and may go stale when a session ends, so they are read through LiveGoalInstance. Times
// named start, end and result are readings of the session clock, while sample times count from the
// start of the recording.
struct SchoolState {
    std::vector<DrivingSchool::Sample> samples;
    size_t cursor = 0;
    float lineDistance = 0.0f;
    DrivingSchool::LessonSettings settings;
    bool abortRequested = false;
    float startTime = 0.0f;
    float endTime = 0.0f;
    bool started = false;
    bool finished = false;
    // The recorded time at which the player took over; 0 for a standing start.
    float startOffset = 0.0f;
    float timeMargin = 0.0f;
    bool standingStart = false;
    float countdownStart = 0.0f;
    std::string pendingLesson;
    std::string currentLesson;
    DemoReplayPlayer reference;
    uint8_t mode = DrivingSchool::kTraining;
    // Requests are only noted here and carried out by UpdateAt, so a menu can make them at a
    // moment when the session must not be torn down.
    bool restartRequested = false;
    bool firstFrame = false;
    int32_t lastResult = 0;
    float attemptTime = 0.0f;
    int32_t bestMedal = 0;
    // FLT_MAX stands for no time yet, so that the first std::min takes the first real time.
    float bestTime = FLT_MAX;
    // While set, UpdateAt stays idle and the line is not drawn; StartLesson clears it once a line
    // was read.
    bool stopped = true;
    int32_t rememberedCamera = 0;
    // Zero means that no result page is due.
    float resultTime = 0.0f;
    DrivingSchool::GoalPost goal;
    cubeInstance* goalInstance = nullptr;
    cubeScene* goalScene = nullptr;
    // One world quad per drawn segment, owned by the engine's polygon list.
    std::vector<cubePolygon*> linePolygons;
    // The hardest single hit of the lesson, which is what the limits are compared with;
    // impactTotals adds the hits up instead.
    float largestGhostImpulse = 0.0f;
    float largestTrackImpulse = 0.0f;
    float timeOfDay = 43200.0f;
    std::vector<DrivingSchool::LineSegment> drawn;
    int32_t viewKind = DrivingSchool::kViewAttached;
    int32_t followedVehicle = kPlayerVehicleId;
    // A track cut while an attempt runs fails it as a collision beyond its limit does.
    bool cutFailed = false;
    // Counts on from lesson to lesson; cutFailed is the part that belongs to the running one.
    int trackCuts = 0;
    bool escapeHold = false;
    Slot* lessonCar = nullptr;
    float impactTotals[2] = {0.0f, 0.0f};
    DrivingSchool::Challenge challenge;
};

SchoolState& DrivingschoolS()
{
    // Built on first use and kept until the program ends, so other start-up code may call in
    // without depending on the order of globals.
    static SchoolState state;
    return state;
}

bool InSchoolMode() { return gPlayerFile.GetGameMode() == kModeDrivingSchool; }

void PostMessage(const char* text)
{
    MessageCenter::Post(text, kMessageType, DrivingSchool::kMessageColour, DrivingSchool::kMessageSeconds);
}

void PostMissingFile(const std::string& path)
{
    char text[512];
    std::snprintf(text, sizeof text, "Driving school: can't find this file! (%s)", path.c_str());
    PostMessage(text);
}

// HUD mode 5 with the lesson message of the mode (100, 200, 300).
void ShowLessonHud()
{
    OnScreen::SetHudMode(kHudModeLesson);
    // The mode can be set to any byte through SetMode, so the index is held to the last of the
    // three messages.
    OnScreen::SetHudMessage(DrivingSchool::kHudMessages[std::min<int>(DrivingschoolS().mode, 2)]);
}

// Appends to text, so callers hand in an empty string. On failure text may hold part of the file
// and must not be used.
bool ReadLessonFile(const std::string& path, std::string& text)
{
    KovUtility::SmartFile file;
    if (!file.OpenRead(ContentFilePath(ToSystemPath(path)).c_str()))
        return false;
    char buffer[4096];
    int count = 0;
    while ((count = file.Read(buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(count));
        // The size is checked after each block, so the text passes the limit by at most one buffer
        // before reading stops.
        if (text.size() > kMaxLessonBytes) {
            TRACE(1, "The lesson %s is too large and was not read", path.c_str());
            file.Close();
            return false;
        }
    }
    file.Close();
    return true;
}

// Calls read for each line of text, normalised by the line reader (lines of at most
// 511 bytes, as the reader keeps).
template <class Read>
void ForEachLine(const std::string& text, Read&& read)
{
    LineParser parser;
    std::string line;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // A last line without a line break is still read.
        if (end == std::string::npos)
            end = text.size();
        // Only the copy is shortened. The next line starts after the real line break, so the tail
        // of an overlong line is dropped and not taken for a line of its own.
        line.assign(text, start, std::min<size_t>(end - start, LineParser::kLineSize - 1));
        start = end + 1;
        parser.SetLine(line.c_str());
        if (parser.ClassifyLine() == LineParser::kLineContent)
            read(parser);
    }
}

// KEY="text" or KEY=word into a fixed field, cut to its size.
bool DrivingschoolReadText(LineParser& parser, const char* key, char* destination, size_t size)
{
    // The quoted form comes first; the bare word is the fallback. False means that the key is not
    // on this line, and the destination is then not written by the fallback.
    if (parser.ReadQuoted(key, destination, size))
        return true;
    if (!parser.FindKey(key) || !parser.GetValueToken())
        return false;
    std::snprintf(destination, size, "%s", parser.GetValueToken());
    return true;
}

Vec3 Normalised(Vec3 v)
{
    // A vector without length stays zero: a sample repeated at one spot gives no NaN.
    v.NormalizeSafe();
    return v;
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    Vec3 c;
    c.Cross(a, b);
    return c;
}

// Ends the running attempt: reference stopped, ghost car to the computer, trackside view.
void StopAttemptReference()
{
    SchoolState& s = DrivingschoolS();
    // Recording is held in every mode, but the reference and the ghost car belong to an attempt
    // and are left alone otherwise.
    ReplayManager::HoldRecording();
    if (s.mode == DrivingSchool::kAttempt) {
        s.reference.End();
        LessonServices::SetGhostController(DrivingSchool::kControllerComputer);
    }
    s.viewKind = DrivingSchool::kViewTrackside;
}

bool ReferenceHasEnded()
{
    DemoReplayPlayer& player = DrivingschoolS().reference;
    // The replay's times are compared only while the player is in this state; in any other the
    // reference does not count as ended.
    if (player.GetState() != 2)
        return false;
    Replay& replay = player.GetReplay();
    return replay.GetCurrentTime() >= replay.GetEndTime();
}

// The goal post instance, when the scene that holds it is still the track's scene: a
// session's end unloads the scene and every instance with it.
cubeInstance* LiveGoalInstance()
{
    SchoolState& s = DrivingschoolS();
    cubeScene* scene = gVidMan.GetTrackScene();
    // The remembered pointer is only compared, not followed, until the scene has named the same
    // instance. Without the lookup a post from an unloaded scene would be used after it was freed.
    if (!s.goalInstance || !scene || scene != s.goalScene || scene->FindInstance(kGoalInstanceName) != s.goalInstance) {
        s.goalInstance = nullptr;
        s.goalScene = nullptr;
    }
    return s.goalInstance;
}

// Loads the goal post into the track's scene from the school's archive.
void PlaceGoalPost()
{
    SchoolState& s = DrivingschoolS();
    // Starting another lesson in the same session keeps the post that is already there;
    // DrawGhostLine only moves it.
    if (LiveGoalInstance())
        return;
    cubeScene* scene = gVidMan.GetTrackScene();
    if (!scene) {
        TRACE(2, "No track scene for the driving school's goal post");
        return;
    }
    // The lessons' own folder, found as the lesson files are.
    std::string folder = ContentFilePath(ToSystemPath(gConfig.drivingSchoolDir));
    // The separator goes before the path is added, and the same string is used to remove it below.
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    // The folder is searched only while the post loads. It is removed at the end on success and on
    // failure, so its files cannot be picked up by later loads.
    cubeEngine::AddSearchPath(folder.c_str(), 0);
    cubeMasArchive* archive = nullptr;
    // A failed open is not the end: the pointer is cleared so that it is not closed later, and
    // creating the instance is tried all the same.
    if (cubeEngine::OpenMASFile(&archive, kGoalArchive, 0) != 0)
        archive = nullptr;
    cubeInstance* instance = nullptr;
    // The pointers are kept only for an instance that exists. On failure the lesson runs without a
    // post.
    if (scene->CreateInstance(&instance, kGoalInstanceName, kGoalMesh, kInstanceMoveable) == 0 && instance) {
        scene->PrepareInstance(instance);
        s.goalInstance = instance;
        s.goalScene = scene;
    } else {
        TRACE(2, "The driving school's goal post was not loaded: %s", cubeErrorTrack::GetText());
    }
    if (archive)
        cubeEngine::CloseMASFile(archive, 0);
    cubeEngine::RemoveSearchPath(folder.c_str(), 0);
}

void ReleaseLinePolygons()
{
    // The engine's list owns the polygons, so each is given back to it before the pointers are
    // dropped.
    for (cubePolygon* polygon : DrivingschoolS().linePolygons)
        cubeEngine::DestroyPolygon(polygon);
    DrivingschoolS().linePolygons.clear();
}

void WriteWorldVertex(cubePolygon& polygon, int index, const Vec3& at, uint32_t colour)
{
    // Vertices are raw bytes with the colour at a fixed offset, hence the copies instead of a
    // typed pointer. The caller must have made room for the index.
    uint8_t* vertex = polygon.vertices.get() + index * cubePolygon::kWorldVertexSize;
    const float position[3] = {at.x, at.y, at.z};
    std::memcpy(vertex, position, sizeof position);
    std::memcpy(vertex + cubePolygon::kWorldColorOffset, &colour, sizeof colour);
}

// A band from one laid sample to the next, as wide as the sample's half-width vector on
// each side.
void BuildLinePolygon(const DrivingSchool::LineSegment& segment)
{
    cubePolygon* polygon = nullptr;
    // A polygon that cannot be made leaves a gap in the line and nothing else.
    if (cubeEngine::CreatePolygon(&polygon, kPolygonWorld, nullptr, kLineRenderFlags, kLineBlendWord) != 0 || !polygon)
        return;
    // Room for four vertices must exist before the writes below, which do not check it.
    if (!polygon->vertices || polygon->GetCapacity() < kQuadVertices)
        polygon->SetVertexKind(kPolygonWorld, kQuadVertices);
    // The corners go round the band; swapping the last two would fold it into a bow tie. The far
    // end uses the near sample's half-width as well.
    WriteWorldVertex(*polygon, 0, segment.from - segment.halfWidth, segment.colour);
    WriteWorldVertex(*polygon, 1, segment.from + segment.halfWidth, segment.colour);
    WriteWorldVertex(*polygon, 2, segment.to + segment.halfWidth, segment.colour);
    WriteWorldVertex(*polygon, 3, segment.to - segment.halfWidth, segment.colour);
    polygon->count = kQuadVertices;
    DrivingschoolS().linePolygons.push_back(polygon);
}

// The line is drawn over the opaque scene, before what is see-through.
void GhostLinePass(int pass, cubeView* view)
{
    if (pass == 2)
        DrivingSchool::DrawGhostLinePolygons(view);
}

} // namespace

// ---- Modes ----

void DrivingSchool::SetObserveMode()
{
    // StartLesson reads the mode to decide on the ghost, the camera and the player's car. Changing
    // it during a lesson alters the judging but does not redo that set-up.
    DrivingschoolS().mode = kObserve;
    PostMessage("driving school: Observe mode");
}

void DrivingSchool::SetTrainingMode()
{
    DrivingschoolS().mode = kTraining;
    PostMessage("driving school: Training mode");
}

void DrivingSchool::SetAttemptMode()
{
    DrivingschoolS().mode = kAttempt;
    PostMessage("driving school: Attempt mode");
}

int DrivingSchool::GetMode() { return DrivingschoolS().mode; }

// ---- Lesson files ----

void DrivingSchool::GetLessonFolder(std::string& folder)
{
    // The configured folder must end in a separator, because the track's folder name is put
    // straight behind it. Without a current track this folder alone is the result.
    folder = gConfig.drivingSchoolDir;
    const TrackInfo* track = RaceSetup::GetCurrentTrack();
    if (!track)
        return;
    std::string scene = track->scenePath;
    std::replace(scene.begin(), scene.end(), '/', '\\');
    // For "Tracks/Ring/Ring.scn" the last separator is at 11 and the one before at 6, so the five
    // characters from 7 are taken: "Ring\" with its separator.
    const size_t last = scene.find_last_of('\\');
    if (last == std::string::npos || last == 0)
        return;
    const size_t before = scene.find_last_of('\\', last - 1);
    const size_t from = before == std::string::npos ? 0 : before + 1;
    folder += scene.substr(from, last + 1 - from);
}

// A refused name leaves path untouched. The loaders rely on that: an empty path tells them to show
// the name in the message instead.
bool DrivingSchool::GetLessonPath(const char* lessonName, const char* extension, std::string& path)
{
    // The name comes from the player file and the menus: it names a file of the lesson
    // folder and nothing else.
    if (!IsBareFileName(lessonName) || std::strlen(lessonName) > kMaxLessonName) {
        TRACE(1, "Refused a lesson name that is not a file name of the lesson folder");
        return false;
    }
    GetLessonFolder(path);
    path += lessonName;
    path += extension;
    return true;
}

bool DrivingSchool::ReadGhostLineText(const std::string& text)
{
    SchoolState& s = DrivingschoolS();
    LessonSettings& l = s.settings;
    s.samples.clear();
    // The cursor indexes the samples and has to go back with them.
    s.cursor = 0;
    l.goalXOffset = l.goalYOffset = 0.0f;
    l.ghostLineStyle = 1;
    l.suggestedStats = 1;
    // Kept across lines: a value that a sample leaves out is carried over from the sample before.
    Sample building;
    ForEachLine(text, [&](LineParser& p) {
        p.ReadInts("SUGGESTEDSTATS", &l.suggestedStats);
        p.ReadInts("GHOSTLINE", &l.ghostLineStyle);
        p.ReadFloats("GOALXOFFSET", &l.goalXOffset);
        p.ReadFloats("GOALYOFFSET", &l.goalYOffset);
        p.ReadFloats("LINETIMETOLERANCE", &l.lineTimeTolerance);
        p.ReadFloats("STARTSPEED", &l.startSpeed);
        p.ReadFloats("GHOSTRELATIVETIME", &l.ghostRelativeTime);
        p.ReadFloats("MAXGHOSTCOLLISIONIMPULSE", &l.maxGhostCollisionImpulse);
        p.ReadFloats("MAXTRACKCOLLISIONIMPULSE", &l.maxTrackCollisionImpulse);
        DrivingschoolReadText(p, "TRACKNAME", l.trackName, sizeof l.trackName);
        DrivingschoolReadText(p, "VEHICLENAME", l.vehicleName, sizeof l.vehicleName);
        DrivingschoolReadText(p, "TEAMNAME", l.teamName, sizeof l.teamName);
        float celsius = 0.0f;
        if (p.ReadFloats("TIRESSURFACETEMP", &celsius))
            l.tyreTemperature = celsius + kKelvinOffset;
        Vec3& pos = building.position;
        Vec3& perp = building.perpendicular;
        Vec3& ori = building.orientation;
        p.ReadFloats("POS", &pos.x, &pos.y, &pos.z);
        p.ReadFloats("PERP", &perp.x, &perp.y, &perp.z);
        p.ReadFloats("ORI", &ori.x, &ori.y, &ori.z);
        p.ReadFloats("TIME", &building.time);
        p.ReadFloats("SPEED", &building.speed);
        p.ReadInts("GEAR", &building.gear);
        // The PEDALS line closes a sample, so it has to come last in each; values after it go to
        // the next one.
        if (p.ReadFloats("PEDALS", &building.pedals[0], &building.pedals[1]))
            s.samples.push_back(building);
    });
    // True promises at least one sample, and StartLesson takes the first without asking again.
    return !s.samples.empty();
}

bool DrivingSchool::LoadGhostLine(const char* lessonName)
{
    SpecialFX::StopGroup(10);
    SpecialFX::StopGroup(11);
    std::string path;
    std::string text;
    if (!GetLessonPath(lessonName, ".ds", path) || !ReadLessonFile(path, text)) {
        // The null check is needed because a std::string must not be built from a null pointer.
        PostMissingFile(path.empty() ? std::string(lessonName ? lessonName : "") : path);
        // Dropping the previous lesson's samples keeps UpdateAt idle instead of judging against
        // the wrong line.
        DrivingschoolS().samples.clear();
        return false;
    }
    return ReadGhostLineText(text);
}

void DrivingSchool::ReadSettingsText(const std::string& text)
{
    LessonSettings& l = DrivingschoolS().settings;
    // Defaults go in first so that a lesson without these keys does not inherit them from the one
    // before. 43200 seconds are 12 hours, noon.
    l.weatherMode = 1;
    l.setupFile.clear();
    l.timeOfDay = 43200.0f;
    l.disableObserve = false;
    ForEachLine(text, [&](LineParser& p) {
        p.ReadInts("WEATHERMODE", &l.weatherMode);
        char setup[LineParser::kLineSize] = {};
        if (DrivingschoolReadText(p, "SETUPFILE", setup, sizeof setup)) {
            l.setupFile = setup;
            while (!l.setupFile.empty() && (l.setupFile.back() == '\r' || l.setupFile.back() == '\n'))
                l.setupFile.pop_back();
        }
        // The weather clock moves only when the file names a time; otherwise it runs on, and only
        // the stored value falls back to noon.
        if (p.ReadFloats("TIMEOFDAY", &l.timeOfDay)) {
            Weather::SetClockTime(l.timeOfDay);
            Weather::Update();
        }
        bool disabled = false;
        if (p.ReadBools("DISABLEOBSERVE", &disabled))
            l.disableObserve = disabled;
    });
    DrivingschoolS().timeOfDay = l.timeOfDay;
}

bool DrivingSchool::LoadLessonSettings(const char* lessonName, bool apply)
{
    std::string path;
    std::string text;
    if (!GetLessonPath(lessonName, ".ds", path) || !ReadLessonFile(path, text)) {
        PostMissingFile(path.empty() ? std::string(lessonName ? lessonName : "") : path);
        return false;
    }
    ReadSettingsText(text);
    LessonSettings& l = DrivingschoolS().settings;
    if (!l.setupFile.empty()) {
        // A set-up must be a bare file name, like the lesson itself. Another name is skipped, and
        // the rest of the settings still apply.
        if (!IsBareFileName(l.setupFile.c_str())) {
            TRACE(1, "The lesson %s names a set-up outside its folder; it was not loaded", path.c_str());
        } else {
            std::string setupPath;
            GetLessonFolder(setupPath);
            Garage::Instance().LoadSetup((setupPath + l.setupFile).c_str(), false);
        }
    }
    // The number in the settings stays as the file gave it; profile and weather both get it held
    // to 0..3, so 7 acts as 3.
    gPlayerFile.Working(pf::Weather).Set(std::clamp(l.weatherMode, 0, 3));
    Weather::ApplyMode(std::clamp(l.weatherMode, 0, 3), apply);
    return true;
}

bool DrivingSchool::IsObserveDisabled(const char* lessonName)
{
    std::string path;
    std::string text;
    if (!GetLessonPath(lessonName, ".ds", path) || !ReadLessonFile(path, text)) {
        PostMissingFile(path.empty() ? std::string(lessonName ? lessonName : "") : path);
        // A lesson that cannot be read counts as not observable.
        return true;
    }
    bool disabled = false;
    // Reads into a local value only, so a menu can ask about one lesson while another is loaded.
    ForEachLine(text, [&](LineParser& p) { p.ReadBools("DISABLEOBSERVE", &disabled); });
    return disabled;
}

void DrivingSchool::SetPendingLesson(const char* lessonName)
{
    // Nothing is loaded here; the next UpdateAt picks the name up. A null name withdraws a pending
    // lesson.
    DrivingschoolS().pendingLesson = lessonName ? std::string(lessonName).substr(0, kMaxLessonName) : std::string();
}

// ---- Starting ----

bool DrivingSchool::StartLesson(const char* lessonName)
{
    SchoolState& s = DrivingschoolS();
    // What the last attempt left behind is cleared first, or its hardest hit would fail the new
    // one at once.
    s.lastResult = 0;
    s.largestGhostImpulse = s.largestTrackImpulse = 0.0f;
    s.cutFailed = false;
    // The post has to exist before DrawGhostLine, which moves it to the end of the line.
    PlaceGoalPost();
    s.currentLesson = lessonName ? std::string(lessonName).substr(0, kMaxLessonName) : std::string();
    Sound::StopDrivingSchoolVoice();
    // Without a line there is nothing to drive: the samples are empty then, and UpdateAt stays
    // idle.
    if (!LoadGhostLine(lessonName)) {
        ShowLessonHud();
        return false;
    }
    s.stopped = false;
    s.resultTime = 0.0f;
    // Has to be known before the line is drawn, since a rolling start leaves out the first
    // stretch. A start speed of 0.5 is a standing start, 1.0 a rolling one.
    s.standingStart = s.settings.startSpeed < 1.0f;
    // The goal post stands at the end of the line that DrawGhostLine lays.
    DrawGhostLine();
    // The previous drive is ended before another is loaded into the same player.
    s.reference.End();
    std::string reference;
    if (GetLessonPath(lessonName, ".DSI", reference)) {
        // A standing start takes the countdown off the reference's offset, except when observing,
        // where there is no countdown.
        float offset = s.settings.ghostRelativeTime;
        if (s.standingStart && s.mode != kObserve)
            offset -= kCountdownSeconds;
        reference = ContentFilePath(ToSystemPath(reference));
        // A missing reference drive is only traced; the player can still drive the line.
        if (!s.reference.Load(reference.c_str(), offset, true))
            TRACE(2, "The lesson's reference drive %s could not be played", reference.c_str());
    }
    s.followedVehicle = s.mode == kObserve ? kGhostVehicleId : kPlayerVehicleId;
    CamMan::SetViewedVehicle(s.followedVehicle);
    s.finished = false;
    s.abortRequested = false;
    LessonServices::SetGhostComputerControlled(s.mode != kTraining);
    const Sample& first = s.samples.front();
    // Observing needs no start to wait for, so the lesson counts as started here and the player's
    // car is only put out of the way.
    if (s.mode == kObserve) {
        LessonServices::ParkPlayerCar();
        LessonServices::SetPlayerController(kControllerPlayer);
        s.started = true;
        return true;
    }
    LessonServices::SetPlayerTyreTemperature(s.settings.tyreTemperature);
    // A standing start places the car at rest. A rolling one gives it the recorded speed and lets
    // the line controller drive until UpdateAt hands it over.
    LessonServices::PlacePlayerCar(first.position, first.orientation, s.standingStart ? 0.0f : first.speed);
    s.started = false;
    LessonServices::SetPitLimiterOff();
    if (s.standingStart) {
        LessonServices::SetPlayerController(kControllerPlayer);
        RestoreCamera(false);
    } else {
        LessonServices::SetPlayerController(kControllerLine);
        s.viewKind = kViewTrackside;
    }
    s.firstFrame = true;
    return true;
}

// ---- Per frame ----

int32_t DrivingSchool::Update(bool flag)
{
    if (!InSchoolMode())
        return kIdle;
    Vec3 car;
    const bool haveCar = LessonServices::GetPlayerCarPosition(car);
    // A car without a position is passed on as null, which turns off the false start and line end
    // tests for this frame.
    return UpdateAt(flag, haveCar ? &car : nullptr, SessionClock::Seconds());
}

// Takes position and clock as arguments and reads neither itself. Restart and pending lesson come
// first, then the start, the margin and the reference, and the judging last, so each step sees the
// state the earlier ones left in this frame.
int32_t DrivingSchool::UpdateAt(bool, const Vec3* car, float clock)
{
    SchoolState& s = DrivingschoolS();
    if (!InSchoolMode())
        return kIdle;
    if (s.firstFrame) {
        if (s.standingStart)
            s.countdownStart = clock;
        s.firstFrame = false;
    } else {
        s.reference.Update();
    }

    bool restarted = false;
    if (s.restartRequested) {
        // Cleared before the work so that one request gives one restart. The lesson then goes
        // through the pending name and is loaded again like a newly chosen one.
        s.restartRequested = false;
        LessonServices::SetPlayerController(kControllerPlayer);
        s.pendingLesson = s.currentLesson;
        gGame.Restart(0, false);
        gGame.SetState(kGameStateRestarted);
        restarted = true;
    }
    if (!s.pendingLesson.empty()) {
        // The name is copied and cleared before loading, so a lesson that fails to load is not
        // tried again each frame.
        const std::string lesson = s.pendingLesson;
        s.pendingLesson.clear();
        LoadLessonSettings(lesson.c_str(), restarted);
        StartLesson(lesson.c_str());
    }
    // Covers the time before the first lesson and a lesson whose file gave no samples; the code
    // below may index the samples freely.
    if (s.stopped || s.samples.empty())
        return kIdle;

    if (!s.started && !s.finished) {
        // In a rolling start the cursor is moved along by FindNearestSample further down, so this
        // sees the position of the frame before.
        const bool go = s.standingStart ? clock - s.countdownStart >= kCountdownSeconds
                                        : s.samples[s.cursor].time >= kRollingStartTime;
        if (go) {
            s.startTime = clock;
            // A rolling start has part of the recording behind it. Remembering how much lets the
            // margin count only the stretch the player drives.
            s.startOffset = s.standingStart ? 0.0f : s.samples[s.cursor].time;
            s.started = true;
            if (!s.standingStart)
                LessonServices::SetPlayerController(kControllerPlayer);
            // A lesson without a ghost limit lets the cars pass through each other.
            if (s.mode == kAttempt)
                LessonServices::SetGhostCollidable(s.settings.maxGhostCollisionImpulse > 0.0f);
        }
    }

    if (s.started) {
        // Time left against the line. With the line ending at 60 seconds, a handover at 5 and 50
        // seconds driven, 5 are left; a tolerance of 2 makes it 7. A relative ghost time of 1
        // gives 4 instead, and no tolerance is added.
        float margin = (s.samples.back().time - s.startOffset) - (clock - s.startTime);
        if (s.settings.ghostRelativeTime != 0.0f)
            margin -= s.settings.ghostRelativeTime;
        else
            margin += s.settings.lineTimeTolerance;
        // Held at zero, which the judging below reads as too late.
        s.timeMargin = std::max(0.0f, margin);
    }

    if (s.mode != kTraining && s.started && !s.finished && ReferenceHasEnded()) {
        s.reference.End();
        LessonServices::SetGhostController(kControllerComputer);
        // In an attempt the ghost merely goes over to the computer and the player drives on; when
        // observing, the end of the drive is the end of the lesson.
        if (s.mode == kObserve) {
            s.finished = true;
            s.viewKind = kViewTrackside;
            OnScreen::SetHudMode(kHudModeLesson);
            OnScreen::SetHudMessage(kHudObserveEnded);
            s.resultTime = clock;
            s.lastResult = kObserveEnded;
            return kObserveEnded;
        }
    }

    RememberCamera();
    // A result at 100 seconds opens the page in the first frame after 110. This stands before the
    // return for finished lessons, since they are the ones still waiting for their page.
    if (s.resultTime != 0.0f && s.resultTime + kResultPageDelay < clock) {
        RemoveGoalPost();
        Sound::StopDrivingSchoolVoice();
        Options::SetLessonResultShown(true);
        s.resultTime = 0.0f;
    }

    // Limits are exceeded only by a greater value. A limit of 0 turns its test off, as the Note
    // functions then store no impulse.
    const bool collision = s.largestTrackImpulse > s.settings.maxTrackCollisionImpulse ||
                           s.largestGhostImpulse > s.settings.maxGhostCollisionImpulse || s.cutFailed;
    // Counts only before a standing start is released; moving 0.2 metres or more from the first
    // sample is enough.
    const bool falseStart =
        s.standingStart && !s.started && car &&
        Vec3::Dot(*car - s.samples.front().position, *car - s.samples.front().position) >= kFalseStartDistanceSquared;

    // A finished lesson stays finished: its result is not worked out again every frame.
    if (s.finished)
        return kRunning;
    if (!collision && !falseStart) {
        if (s.mode == kObserve || !car)
            return kRunning;
        // The cursor is brought up to date first, because IsAtLineEnd judges by it.
        FindNearestSample(*car);
        if (!IsAtLineEnd(*car))
            return kRunning;
        s.attemptTime = clock - s.startTime;
        StopAttemptReference();
        s.finished = true;
        s.endTime = clock;
        if (LessonServices::GetPlayerController() != kControllerComputer)
            LessonServices::HandPlayerCarToComputer();
        LessonServices::SetPitLimiterOff();
        s.resultTime = clock;
        // An abort gets here because IsAtLineEnd reports the end for it. It is handled before the
        // margin, so an aborted run with time left earns neither medal nor best time.
        if (s.abortRequested) {
            s.started = false;
            ShowLessonHud();
            s.lastResult = kNoMedal;
            return kAborted;
        }
        // The tolerance was added to the margin, so more than it means faster than the recording.
        // With a tolerance of 2, a margin of 7 is gold and 1.5 a pass.
        if (s.timeMargin > s.settings.lineTimeTolerance) {
            if (s.mode == kAttempt) {
                Sound::PlayDrivingSchoolVoice(2, 1.0f);
                s.started = false;
            }
            ShowLessonHud();
            s.lastResult = PlayerProgress::kGoldMedal;
            s.bestMedal = PlayerProgress::kGoldMedal;
            s.bestTime = std::min(s.bestTime, s.attemptTime);
            return kGold;
        }
        if (s.timeMargin > 0.0f) {
            Sound::PlayDrivingSchoolVoice(1, 1.0f);
            ShowLessonHud();
            s.lastResult = PlayerProgress::kPassMedal;
            // A pass does not replace a gold medal of the same session, though its time can still
            // be the best.
            if (s.bestMedal != PlayerProgress::kGoldMedal)
                s.bestMedal = PlayerProgress::kPassMedal;
            s.bestTime = std::min(s.bestTime, s.attemptTime);
            return kPass;
        }
        Sound::PlayDrivingSchoolVoice(0, 1.0f);
        ShowLessonHud();
        s.lastResult = kNoMedal;
        return kNoMedal;
    }
    // The failed run leaves best medal, best time and attempt time as they were. A collision is
    // reported ahead of a false start when both hold.
    StopAttemptReference();
    s.started = false;
    s.finished = true;
    ShowLessonHud();
    s.resultTime = clock;
    s.lastResult = kNoMedal;
    return collision ? kCollision : kFalseStart;
}

bool DrivingSchool::RequestRestart()
{
    // There is nothing to load again before a first lesson was chosen.
    if (DrivingschoolS().currentLesson.empty())
        return false;
    DrivingschoolS().restartRequested = true;
    return true;
}

void DrivingSchool::RequestAbort()
{
    // Ignored before the start; StartLesson clears a request that was left over.
    if (DrivingschoolS().started)
        DrivingschoolS().abortRequested = true;
}

void DrivingSchool::NoteGhostCollision(float impulse)
{
    if (DrivingschoolS().settings.maxGhostCollisionImpulse != 0.0f)
        DrivingschoolS().largestGhostImpulse = std::max(DrivingschoolS().largestGhostImpulse, impulse);
}

void DrivingSchool::NoteTrackCollision(float impulse)
{
    if (DrivingschoolS().settings.maxTrackCollisionImpulse != 0.0f)
        DrivingschoolS().largestTrackImpulse = std::max(DrivingschoolS().largestTrackImpulse, impulse);
}

int32_t DrivingSchool::GetSuggestedGear()
{
    const SchoolState& s = DrivingschoolS();
    // The check matters after the samples were cleared, when the cursor may still hold its old
    // number.
    return s.cursor < s.samples.size() ? s.samples[s.cursor].gear : 0;
}

float DrivingSchool::GetSuggestedSpeed()
{
    const SchoolState& s = DrivingschoolS();
    return s.cursor < s.samples.size() ? s.samples[s.cursor].speed : 0.0f;
}

void DrivingSchool::ResetForSession()
{
    // Best time and medal belong to one session; a restarted lesson within it keeps them.
    DrivingschoolS().stopped = true;
    DrivingschoolS().bestTime = FLT_MAX;
    DrivingschoolS().bestMedal = 0;
    ReplayManager::BeginSession();
}

void DrivingSchool::PrepareSession()
{
    if (!InSchoolMode())
        return;
    gPlayerFile.Working(pf::Weather).Set(1);
    DrivingschoolS().reference.GetReplay().SetMode(Replay::kModePlay);
}

void DrivingSchool::StopReference()
{
    // Dropped in each mode, before the mode is checked, so that no pointer to a car outlives its
    // session.
    DrivingschoolS().lessonCar = nullptr;
    if (!InSchoolMode())
        return;
    DrivingschoolS().reference.End();
    // StartLesson's run may have made the ghost passable; later sessions need it solid again.
    LessonServices::SetGhostCollidable(true);
}

void DrivingSchool::EndSession() { StopReference(); }

void DrivingSchool::RemoveGoalPost()
{
    SchoolState& s = DrivingschoolS();
    // The scene pointer may be used here because LiveGoalInstance has just confirmed it.
    if (cubeInstance* instance = LiveGoalInstance())
        s.goalScene->DestroyInstance(instance);
    s.goalInstance = nullptr;
    s.goalScene = nullptr;
    s.goal.placed = false;
}

void DrivingSchool::DrawGhostLinePolygons(cubeView* view)
{
    if (!InSchoolMode() || DrivingschoolS().stopped || !view)
        return;
    for (cubePolygon* polygon : DrivingschoolS().linePolygons)
        polygon->Draw(nullptr, view);
}

const std::vector<cubePolygon*>& DrivingSchool::GetLinePolygons() { return DrivingschoolS().linePolygons; }
bool DrivingSchool::HasGoalPostInstance() { return LiveGoalInstance() != nullptr; }

void DrivingSchool::RememberCamera()
{
    // Frozen while the view is at the trackside, so RestoreCamera finds the last camera the player
    // drove with.
    if (DrivingschoolS().viewKind != kViewTrackside)
        DrivingschoolS().rememberedCamera = std::clamp(CamMan::attachedCameraIndex, 0, 4);
}

void DrivingSchool::RestoreCamera(bool force)
{
    SchoolState& s = DrivingschoolS();
    if (force || s.standingStart || s.viewKind == kViewTrackside) {
        s.viewKind = kViewAttached;
        CamMan::attachedCameraIndex = s.rememberedCamera;
    }
}

void DrivingSchool::LeaveCar(char* page, size_t pageSize)
{
    SchoolState& s = DrivingschoolS();
    if (InSchoolMode() && s.mode == kAttempt) {
        PlayerProgress& progress = gPlayerFile.progress;
        // Awards the session's best, not the last run. The movie is chosen after the totals are
        // updated, and page is written only in an attempt.
        progress.UnlockChampionships(s.bestMedal);
        progress.RecordChallengeResult(s.bestMedal, s.bestTime, nullptr);
        progress.UpdateTotals();
        progress.ChooseAwardMovie(page, pageSize);
    }
    ReplayManager::BeginSession();
}

// ---- The ghost line ----

void DrivingSchool::FindNearestSample(const Vec3& car)
{
    SchoolState& s = DrivingschoolS();
    float best = kCursorReachSquared;
    // When no sample is in reach the cursor stays where it was.
    size_t nearest = s.cursor;
    // The search starts at the cursor, so progress does not go back, and a nearby later part of
    // the track cannot pull it far ahead. From 40 it looks at samples 40 to 54.
    const size_t end = std::min(s.samples.size(), s.cursor + kCursorWindow);
    for (size_t i = s.cursor; i < end; ++i) {
        const Vec3 d = car - s.samples[i].position;
        const float squared = d.LengthSquared();
        if (squared < best) {
            best = squared;
            nearest = i;
        }
    }
    s.cursor = nearest;
}

bool DrivingSchool::IsAtLineEnd(const Vec3& car)
{
    SchoolState& s = DrivingschoolS();
    // The last sample has no segment after it, so reaching it is the end. Adding 1 instead of
    // taking 1 off the size avoids wrapping below zero.
    if (s.samples.empty() || s.cursor + 1 >= s.samples.size() || s.abortRequested)
        return true;
    const Vec3& a = s.samples[s.cursor].position;
    // The length of the cross product over the segment's length is the distance from the line. A
    // segment (0, 0, 10) and a car at (3, 0, 5) from its start give 30 / 10 = 3.
    const Vec3 segment = s.samples[s.cursor + 1].position - a;
    const float length = segment.Length();
    // Two samples at one spot give no line to measure from.
    s.lineDistance = length > 0.0f ? Cross(car - a, segment).Length() / length : 0.0f;
    return false;
}

uint32_t DrivingSchool::SegmentColour(const Sample& sample, const Sample* before, int drawnIndex, int32_t style)
{
    uint32_t colour = 0xFFFFFFFFu;
    // Pedal values come from the lesson file: anything outside 0..1 (or not a number) is
    // held to that range before it becomes a colour.
    const auto level = [](float pedal) {
        return pedal > 0.0f ? static_cast<uint32_t>(std::min(pedal, 1.0f) * 255.0f) : 0u;
    };
    const uint32_t p1 = level(sample.pedals[0]);
    uint32_t p2 = level(sample.pedals[1]);
    // A second pedal above 128 in the sample before still colours a sample where it has just
    // dropped to zero.
    if (p2 == 0 && before && level(before->pedals[1]) > 128)
        p2 = level(before->pedals[1]);
    // The stronger pedal colours the segment, the first one on a tie. At 255 the second leaves
    // 0000FF and the first FF0000. Each level fits a byte, so the subtraction does not borrow from
    // its neighbours.
    if (p2 > 0 && (p1 == 0 || p2 > p1))
        colour -= p2 * 0x10100u;
    else if (p1 > 0)
        colour -= p1 * 0x101u;
    if (style == 2)
        colour = kStyle2Colour;
    uint32_t alpha = 255;
    // The first segment is invisible, the second gets 255 / 6 = 42 and the seventh 255. The range
    // check also keeps the divisor above zero.
    if (drawnIndex == 0)
        alpha = 0;
    else if (drawnIndex < kFadeSegments)
        alpha = 255u / static_cast<uint32_t>(kFadeSegments - drawnIndex);
    return (colour & 0x00FFFFFFu) | (alpha << 24);
}

void DrivingSchool::LayOnHeights(Vec3& point, Vec3& halfWidth, float centre, float first, float second,
                                 float overlayHeight)
{
    // The sides should lie on one slope through the centre. With centre 10, first 9.9 and second
    // 10.8 the prediction is 10.1; the second is 0.7 off and further from the centre, so 10.1
    // replaces it.
    const float predictedSecond = 2.0f * centre - first;
    if (std::fabs(second - predictedSecond) > kSideHeightTolerance) {
        if (std::fabs(second - centre) > std::fabs(first - centre))
            second = predictedSecond;
        else
            first = 2.0f * centre - second;
    }
    // The higher of centre and mean of the sides keeps the band above a crowned or hollow road.
    // The half-width then takes the tilt, 0.1 in the example above.
    point.y = std::max(centre, 0.5f * (first + second)) + overlayHeight;
    halfWidth.y = 0.5f * (second - first);
}

void DrivingSchool::ProjectSampleOnTrack(Vec3& point, Vec3& halfWidth)
{
    // The recorded height goes in as the starting value; a side without track under it takes the
    // centre's height.
    float centre = point.y;
    LessonServices::QueryTrackHeight(point, kCentreSearch, centre);
    float first = centre;
    float second = centre;
    if (!LessonServices::QueryTrackHeight(point - halfWidth, kSideSearch, first))
        first = centre;
    if (!LessonServices::QueryTrackHeight(point + halfWidth, kSideSearch, second))
        second = centre;
    LayOnHeights(point, halfWidth, centre, first, second, gPlayerFile[pf::OverlayHeight].Get());
}

// Builds the line anew from the samples. It runs once per lesson, and the frames after it only
// draw the finished polygons.
void DrivingSchool::DrawGhostLine()
{
    SchoolState& s = DrivingschoolS();
    s.drawn.clear();
    // The old polygons go first, also when there is no new line, so nothing of the last lesson
    // stays on the track.
    ReleaseLinePolygons();
    if (s.samples.empty())
        return;
    // In a rolling start the computer drives the first stretch, so the line begins where the
    // player takes over.
    size_t from = 0;
    if (!s.standingStart)
        while (from < s.samples.size() && s.samples[from].time < kRollingStartTime)
            ++from;
    const int32_t style = s.settings.ghostLineStyle;
    // Style 0 keeps the recorded heights; the others are laid on the track surface.
    auto laid = [&](const Sample& sample, Vec3& point, Vec3& halfWidth) {
        point = sample.position;
        halfWidth = sample.perpendicular * 2.0f;
        if (style != 0)
            ProjectSampleOnTrack(point, halfWidth);
    };
    int drawnIndex = 0;
    // Each segment needs two samples, so ten give nine. A start index at the end of the list gives
    // none.
    for (size_t i = from; i + 1 < s.samples.size(); ++i, ++drawnIndex) {
        LineSegment segment;
        Vec3 unusedHalfWidth;
        laid(s.samples[i], segment.from, segment.halfWidth);
        laid(s.samples[i + 1], segment.to, unusedHalfWidth);
        // The sample before is taken from the whole recording, even when it lies in the part that
        // is not drawn.
        segment.colour = SegmentColour(s.samples[i], i > 0 ? &s.samples[i - 1] : nullptr, drawnIndex, style);
        s.drawn.push_back(segment);
        BuildLinePolygon(segment);
    }
    if (cubeDirectX* device = cubeEngine::GetDirectX())
        device->AddPassCallback(GhostLinePass);
    // The goal post stands across the end of the line.
    const Sample& last = s.samples.back();
    // The X offset moves the post along this sideways direction, and the Y offset along the cross
    // product of it and the direction of travel.
    const Vec3 across = Normalised(last.perpendicular);
    const Vec3 direction =
        s.samples.size() > 1 ? Normalised(last.position - s.samples[s.samples.size() - 2].position) : Vec3();
    s.goal.position = last.position + across * s.settings.goalXOffset + Cross(across, direction) * s.settings.goalYOffset;
    s.goal.orientation = last.orientation;
    s.goal.placed = true;
    // The post's place is kept in the state even when its mesh was not loaded.
    if (cubeInstance* instance = LiveGoalInstance())
        instance->SetPose(s.goal.position.x, s.goal.position.y, s.goal.position.z, s.goal.orientation.x,
                          s.goal.orientation.y, s.goal.orientation.z);
}

// ---- What the world and the menus tell the school ----

void DrivingSchool::NoteTrackCut()
{
    SchoolState& s = DrivingschoolS();
    ++s.trackCuts;
    // Each cut is counted, but only one during a run the player drives can fail it.
    if (s.mode != kObserve && s.started && !s.finished)
        s.cutFailed = true;
}

int DrivingSchool::GetTrackCutCount() { return DrivingschoolS().trackCuts; }
void DrivingSchool::SetEscapeHold(bool hold) { DrivingschoolS().escapeHold = hold; }
bool DrivingSchool::IsEscapeHeld() { return DrivingschoolS().escapeHold; }
void DrivingSchool::SetLessonCar(Slot* car) { DrivingschoolS().lessonCar = car; }
Slot* DrivingSchool::GetLessonCar() { return DrivingschoolS().lessonCar; }

void DrivingSchool::AddImpact(float impulse, bool carContact)
{
    // Index 0 sums contacts with the track and index 1 those with cars; the hardest hit is noted
    // separately for the judging.
    DrivingschoolS().impactTotals[carContact ? 1 : 0] += impulse;
    if (carContact)
        NoteGhostCollision(impulse);
    else
        NoteTrackCollision(impulse);
}

float DrivingSchool::GetImpactTotal(bool carContact) { return DrivingschoolS().impactTotals[carContact ? 1 : 0]; }
// Clears the sums only, so a hit already noted against the limits still counts.
void DrivingSchool::ResetImpacts() { DrivingschoolS().impactTotals[0] = DrivingschoolS().impactTotals[1] = 0.0f; }

// ---- State ----

const std::vector<DrivingSchool::Sample>& DrivingSchool::GetSamples() { return DrivingschoolS().samples; }
size_t DrivingSchool::GetCursor() { return DrivingschoolS().cursor; }
float DrivingSchool::GetLineDistance() { return DrivingschoolS().lineDistance; }
const DrivingSchool::LessonSettings& DrivingSchool::GetSettings() { return DrivingschoolS().settings; }
const std::vector<DrivingSchool::LineSegment>& DrivingSchool::GetDrawnLine() { return DrivingschoolS().drawn; }
const DrivingSchool::GoalPost& DrivingSchool::GetGoalPost() { return DrivingschoolS().goal; }
bool DrivingSchool::IsStarted() { return DrivingschoolS().started; }
bool DrivingSchool::IsFinished() { return DrivingschoolS().finished; }
bool DrivingSchool::IsStandingStart() { return DrivingschoolS().standingStart; }
bool DrivingSchool::IsStopped() { return DrivingschoolS().stopped; }
int32_t DrivingSchool::GetLastResult() { return DrivingschoolS().lastResult; }
void DrivingSchool::SetLastResult(int32_t result) { DrivingschoolS().lastResult = result; }
void DrivingSchool::SetMode(uint8_t mode) { DrivingschoolS().mode = mode; }
DrivingSchool::Challenge& DrivingSchool::GetChallenge() { return DrivingschoolS().challenge; }
void DrivingSchool::StartChallenge(int32_t) { ++DrivingschoolS().challenge.startSteps; }
int32_t DrivingSchool::GetBestMedal() { return DrivingschoolS().bestMedal; }
float DrivingSchool::GetBestTime() { return DrivingschoolS().bestTime; }
float DrivingSchool::GetAttemptTime() { return DrivingschoolS().attemptTime; }
float DrivingSchool::GetTimeMargin() { return DrivingschoolS().timeMargin; }
int32_t DrivingSchool::GetViewKind() { return DrivingschoolS().viewKind; }
int32_t DrivingSchool::GetRememberedCamera() { return DrivingschoolS().rememberedCamera; }
int32_t DrivingSchool::GetFollowedVehicle() { return DrivingschoolS().followedVehicle; }
const std::string& DrivingSchool::GetCurrentLesson() { return DrivingschoolS().currentLesson; }
DemoReplayPlayer& DrivingSchool::GetReferencePlayer() { return DrivingschoolS().reference; }

void DrivingSchool::Reset()
{
    // The reference is ended and the lists are emptied before the fields go back to their starting
    // values. A field added to SchoolState needs a line here too.
    DrivingschoolS().reference.End();
    DrivingschoolS().samples.clear();
    DrivingschoolS().drawn.clear();
    SchoolState& s = DrivingschoolS();
    s.settings = LessonSettings{};
    s.cursor = 0;
    s.lineDistance = 0.0f;
    s.abortRequested = s.started = s.finished = s.standingStart = false;
    s.startTime = s.endTime = s.startOffset = s.timeMargin = s.countdownStart = 0.0f;
    s.pendingLesson.clear();
    s.currentLesson.clear();
    s.mode = kTraining;
    s.challenge = Challenge{};
    s.restartRequested = s.firstFrame = false;
    s.lastResult = 0;
    s.attemptTime = 0.0f;
    s.bestMedal = 0;
    s.bestTime = FLT_MAX;
    s.stopped = true;
    s.rememberedCamera = 0;
    s.resultTime = 0.0f;
    s.goal = GoalPost{};
    // An engine reset before this one has freed the polygons already: taking them off
    // the engine's list then finds nothing to take.
    ReleaseLinePolygons();
    // Comes after the polygons and clears the scene pointers itself, whether or not the post is
    // still alive.
    RemoveGoalPost();
    s.largestGhostImpulse = s.largestTrackImpulse = 0.0f;
    s.timeOfDay = 43200.0f;
    s.viewKind = kViewAttached;
    s.followedVehicle = kPlayerVehicleId;
    s.cutFailed = false;
    s.trackCuts = 0;
    s.escapeHold = false;
    s.lessonCar = nullptr;
    s.impactTotals[0] = s.impactTotals[1] = 0.0f;
}

namespace {
// Kept apart from SchoolState, so Reset does not clear it; once set it stays set.
bool cameraViewRemembered = false;
} // namespace

void DrivingSchool::RememberCameraView() { cameraViewRemembered = true; }
bool DrivingSchool::IsCameraViewRemembered() { return cameraViewRemembered; }

bool DrivingSchool::SelectLesson(const char* lessonName)
{
    std::string path;
    // Only the name is checked. Whether the file exists shows when UpdateAt loads the lesson.
    if (!GetLessonPath(lessonName, ".ds", path))
        return false;
    SetPendingLesson(lessonName);
    return true;
}

} // namespace tarn
