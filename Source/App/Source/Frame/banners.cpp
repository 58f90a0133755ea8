// The banner strip: pictures of the folder "Banners" shown one at a time at the top of
// the race screen. Each waits, fades in, stays and fades out, then the next one follows,
// in order or shuffled.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubePolygon.h"
#include "Framework/FileList.h"
#include "Framework/LineParser.h"
#include "Framework/Random.h"
#include "Framework/SmartFile.h"

namespace tarn {

Banners gBanners;

namespace {

// The texture loader's arguments for a picture: size, format and mip levels from the
// file.
constexpr uint32_t kTextureCreationFlags = 516;
constexpr uint32_t kTextureLoadFlags = 1;
// A screen quad, blended by its alpha.
constexpr int kScreenVertexKind = 1;
constexpr uint32_t kStripRenderFlags = 32;
constexpr uint32_t kStripBlendWord = 0xC40;
// The alpha byte is zero, so the quad starts out transparent and SetAlpha can simply OR its alpha
// in.
constexpr uint32_t kWhite = 0x00FFFFFF;
// With this ALIGN value the strip is centred on x; with any other, x is its left edge.
constexpr int kAlignCentred = 1;

} // namespace

// Reads keys from the line after "[BANNERS]" up to the next blank line; a later "[BANNERS]" line
// opens the section again. A missing file or key leaves the fields at the values they had.
void Banners::ReadConfiguration()
{
    KovUtility::SmartFile file;
    if (!file.OpenRead(kConfigFile, true))
        return;
    LineParser parser;
    bool inSection = false;
    while (file.ReadLine(parser.GetLineBuffer(), LineParser::kLineSize)) {
        const int kind = parser.ClassifyLine();
        if (!inSection) {
            inSection = std::strstr(parser.GetLine(), "[BANNERS]") != nullptr;
            continue;
        }
        if (kind == LineParser::kLineBlank) {
            inSection = false;
            continue;
        }
        // Every value is a whole number; "1.5" is read as 1.
        const auto readNumber = [&](const char* key, float& field) {
            // Read into a local first, so that a line without this key does not touch the field.
            int value = 0;
            if (parser.ReadInts(key, &value))
                field = static_cast<float>(value);
        };
        const auto readFlag = [&](const char* key, bool& field) {
            int value = 0;
            if (parser.ReadInts(key, &value))
                field = value != 0;
        };
        readNumber("FADEINTIME", fadeInTime);
        readNumber("STAYTIME", stayTime);
        readNumber("FADEOUTTIME", fadeOutTime);
        readNumber("SHOWINTERVAL", showInterval);
        readFlag("ENABLED", enabled);
        readFlag("SHUFFLE", shuffle);
        readNumber("MAXALPHA", maxAlpha);
        readNumber("WIDTH", widthPercent);
        readNumber("HEIGHT", heightPercent);
        int alignValue = 0;
        if (parser.ReadInts("ALIGN", &alignValue))
            align = alignValue;
    }
    file.Close();
}

// Works in a fixed order: the settings, the strip's size in pixels, the pictures, then one quad
// that all pictures share. No usable picture or no quad switches the strip off, and Update then
// returns at once.
void Banners::Load()
{
    // Seeded from the time in seconds, so the shuffled order differs between runs.
    shuffleState_ = static_cast<uint32_t>(std::time(nullptr));
    ReadConfiguration();
    if (!enabled)
        return;

    const float screenWidth = static_cast<float>(gVidMan.GetScreenWidth());
    const float screenHeight = static_cast<float>(gVidMan.GetScreenHeight());
    // WIDTH 50 on a screen 1920 pixels wide gives 50 * 1920 * 0.01 = 960 pixels.
    width = widthPercent * screenWidth * 0.01f;
    height = heightPercent * screenHeight * 0.01f;
    // Above 100 % the alpha would run past its byte into the colour's others.
    maxAlpha = std::clamp(maxAlpha, 0.0f, 100.0f) * 0.01f;
    if (align == kAlignCentred)
        x = screenWidth * 0.5f;

    // The loop below passes the loader GetFileName rather than a path, so the folder has to be
    // searched while it runs.
    cubeEngine::AddSearchPath(kFolder, 0);
    FileList files;
    files.Scan(kPicturePattern, false, kFolder, true);
    if (files.First()) {
        do {
            cubeTexture* texture = nullptr;
            // A picture that fails to load is left out, and the count below covers only the loaded
            // ones.
            if (cubeEngine::LoadTexture(&texture, files.GetFileName(), 0, 0, 0, 0, 0, kTextureCreationFlags,
                                        kTextureLoadFlags) == 0 &&
                texture)
                textures.push_back(texture);
        } while (files.Next());
    }
    pictureCount = static_cast<int32_t>(textures.size());
    if (pictureCount == 0) {
        enabled = false;
        return;
    }

    // With x = 960 and a width of 960, the centred strip runs from 480 to 1440.
    const float left = align == kAlignCentred ? x - width / 2.0f : x;
    const float right = align == kAlignCentred ? x + width / 2.0f : x + width;
    if (cubeEngine::CreatePolygon(&sprite, kScreenVertexKind, textures[0], kStripRenderFlags,
                                  kStripBlendWord) != 0 ||
        !sprite) {
        enabled = false;
        return;
    }
    // The corners go top left, bottom left, bottom right, top right, each with the matching corner
    // of the picture.
    sprite->SetScreenVertex(0, left, y, 0.0f, 0.0f, 0.0f, kWhite);
    sprite->SetScreenVertex(1, left, y + height, 0.0f, 0.0f, 1.0f, kWhite);
    sprite->SetScreenVertex(2, right, y + height, 0.0f, 1.0f, 1.0f, kWhite);
    sprite->SetScreenVertex(3, right, y, 0.0f, 1.0f, 0.0f, kWhite);
    sprite->SetColor(kWhite);
    cubeEngine::RemoveSearchPath(kFolder, 0);
    files.Clear();
}

// Clears all four timers, so each state starts from zero; time beyond the end of the old state is
// not carried over.
void Banners::ChangeState(uint32_t next)
{
    state = next;
    waitTimer = fadeInTimer = stayTimer = fadeOutTimer = 0.0f;
}

// Takes 0 to 255, not a fraction: 204 is 0xCC and gives the colour 0xCCFFFFFF. The sprite must
// exist, which Update checks first.
void Banners::SetAlpha(float alpha)
{
    const uint32_t byte = static_cast<uint32_t>(std::clamp(alpha, 0.0f, 255.0f));
    sprite->SetColor(byte << 24 | kWhite);
}

// Advances one state machine by the time since the last call: waiting, fading in, showing, fading
// out, and back to waiting with the next picture.
void Banners::Update()
{
    if (!enabled || !sprite)
        return;
    const float now = static_cast<float>(gVidMan.GetRunningClock());
    // A session restart sets the clock back: that frame counts as no time.
    if (now < lastClock)
        lastClock = now;
    const float dt = now - lastClock;
    const bool paused = gGame.IsPaused();
    // A pause sends a showing picture into its fade out. One still fading in finishes that first
    // and is caught here on the following call.
    if (paused && state == kShowing)
        ChangeState(kFadingOut);

    // maxAlpha is a fraction since Load: MAXALPHA 80 became 0.8, which gives 204 here.
    const float fullAlpha = maxAlpha * 255.0f;
    switch (state) {
    case kWaiting:
        SetAlpha(0.0f);
        waitTimer += dt;
        // The wait goes on counting during a pause, but the fade in is held back until the pause
        // ends.
        if (waitTimer >= showInterval && !paused)
            ChangeState(kFadingIn);
        break;
    case kFadingIn:
        // A fade of no time ends at once at its end value, without dividing by it.
        if (fadeInTime <= 0.0f) {
            SetAlpha(fullAlpha);
            ChangeState(kShowing);
            break;
        }
        // Uses the timer before this frame's step, so a fade starts at exactly 0. Half a second
        // into a fade of 2 seconds, a full alpha of 204 gives 51.
        SetAlpha(fadeInTimer / fadeInTime * fullAlpha);
        fadeInTimer += dt;
        if (fadeInTimer >= fadeInTime)
            ChangeState(kShowing);
        break;
    case kShowing:
        // No alpha is set in this state; the quad keeps the one from the fade in.
        stayTimer += dt;
        if (stayTimer >= stayTime)
            ChangeState(kFadingOut);
        break;
    case kFadingOut:
        if (fadeOutTime <= 0.0f) {
            SetAlpha(0.0f);
            ChangeState(kWaiting);
            NextPicture();
            break;
        }
        // The mirror of the fade in: half a second into 2 seconds, 204 - 51 = 153.
        SetAlpha(fullAlpha - fullAlpha * fadeOutTimer / fadeOutTime);
        fadeOutTimer += dt;
        if (fadeOutTimer >= fadeOutTime) {
            ChangeState(kWaiting);
            // The picture changes only here and in the branch for a fade of no time, never while
            // one is showing.
            NextPicture();
        }
        break;
    default:
        break;
    }
    lastClock = now;
    sprite->Draw(nullptr, nullptr);
}

void Banners::NextPicture()
{
    // Taking the smaller of the two counts keeps the index inside the texture list.
    const int32_t count = std::min(pictureCount, static_cast<int32_t>(textures.size()));
    if (count <= 0)
        return;
    // In order, three pictures go 0, 1, 2 and back to 0. A shuffled pick can repeat the current
    // picture.
    current = shuffle ? NextRandFrom(shuffleState_) % count : (current + 1) % count;
    if (sprite)
        sprite->SetTexture(textures[static_cast<size_t>(current)]);
}

// The quad goes before the textures it draws with. The cleared pointer makes Update return early
// and lets Release run twice without harm.
void Banners::Release()
{
    if (sprite) {
        cubeEngine::DestroyPolygon(sprite);
        sprite = nullptr;
    }
    for (cubeTexture* texture : textures)
        cubeEngine::ReleaseTexture(texture);
    textures.clear();
    pictureCount = 0;
}

} // namespace tarn
