// The game mode text, the two-line page header and the time-attack header.
#include "App/Source/Menu/textvalues.h"

#include <string>

#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"

namespace tarn {

// ---- Options_TextValueGameMode ----

void Options_TextValueGameMode::OnPageEnter()
{
    cachedMode = gPlayerFile.GetGameMode();
    const char* name = nullptr;
    switch (cachedMode) {
    case kModePractice: name = "PRACTICE"; break;
    case kModeQuickRace: name = "QUICKRACE"; break;
    case kModeRaceWeekend: name = "RACE EVENT"; break;
    case kModeChampionship: name = "CHAMPIONSHIP"; break;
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

// ---- Options_Header ----

void Options_Header::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                 int32_t& boundRight)
{
    boundTop = top;
    boundBottom = bottom;
    boundLeft = left;
    boundRight = right;
    if (!screens)
        return;
    int32_t frameX = 0, frameY = 0;
    GetFramePosition(0, &frameX, &frameY);
    const float x = static_cast<float>(left + frameX);
    const float y = static_cast<float>(top + frameY);
    const char* font1 = GetFont1Name();
    const char* font2 = GetFont2Name();
    screens->DrawText(font1, caption1.GetText(), x, y);
    float width = 0.0f, height = 0.0f;
    screens->MeasureText(font1, caption1.GetText(), &width, &height);
    screens->DrawText(font2, caption2.GetText(), x, y + static_cast<float>(static_cast<int32_t>(0.9f * height)));
}

// ---- Options_TimeAttackOnlineHeader ----

void Options_TimeAttackOnlineHeader::OnPageEnter()
{
    const char* difficulty = nullptr;
    switch (gPlayerFile.GetDifficulty()) {
    case 0: difficulty = "NOVICE"; break;
    case 1: difficulty = "SEMI-PRO"; break;
    case 2: difficulty = "PRO"; break;
    case 3: difficulty = "CUSTOM"; break;
    default: break;
    }
    std::string text = std::string(caption2.GetText()) + " (";
    if (difficulty)
        text += Dictionary::Translate(difficulty);
    text += ")";
    caption1.SetPlainText(text.c_str());
}

} // namespace tarn
