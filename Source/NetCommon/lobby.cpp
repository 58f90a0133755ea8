/*
 * Passes what the menus, the dedicated server and the session layer ask for to the one
 * MasterServerConnection, after making the text fit for the lobby. Null pointers become empty
 * strings, and names and titles lose their commas on the way. Hosting and joining both end the
 * lobby link, since a machine in a game has left the lobby. Many calls return 0 once the request
 * is handed over, which says nothing about the lobby's answer. Update has to run each frame for
 * the connection to make progress.
 */
#include "NetCommon/lobby.h"

#include <algorithm>
#include <cstring>

#include "App/Source/Menu/lobbyglue.h"
#include "Framework/Vfs.h"
#include "NetCommon/MasterServerConnection.h"

namespace tarn {

namespace {

// Takes a null pointer as empty text, so the optional strings of the menus and of
// HostedGameArguments can be passed without a check.
std::string Cleaned(const char* text)
{
    std::string out = text ? text : "";
    Lobby::RemoveCommas(out);
    return out;
}

// A track name from a joined session names a file beside the others, nothing more: no
// folder, no drive, no way up and no control bytes.
bool IsPlainTrackName(const char* name)
{
    // Two dots are refused anywhere in the name, so "a..b" fails as well as "../a".
    if (std::strstr(name, ".."))
        return false;
    // The cast matters where char is signed: an accented letter's byte would be negative there,
    // fall below 32 and be refused as a control byte.
    for (const char* c = name; *c; ++c)
        if (*c == '/' || *c == '\\' || *c == ':' || static_cast<unsigned char>(*c) < 32)
            return false;
    return true;
}

} // namespace

// std::remove only moves the kept characters forward and erase cuts the leftover tail, so "a,b,,c"
// becomes "abc".
void Lobby::RemoveCommas(std::string& text) { text.erase(std::remove(text.begin(), text.end(), ','), text.end()); }

// The connection is built before uiCallbacks_, following the member order, so its constructor may
// store the Lobby pointer but must not read the callbacks yet.
Lobby::Lobby(const LobbyUiCallbacks& callbacks)
    : connection_(std::make_unique<MasterServerConnection>(this)), uiCallbacks_(callbacks)
{
}

// Defined here because the unique_ptr needs the complete MasterServerConnection to delete it, and
// the header only declares that class.
Lobby::~Lobby() = default;

void Lobby::ClearUiCallbacks() { uiCallbacks_ = LobbyUiCallbacks{}; }

void Lobby::Update()
{
    ++updates_;
    connection_->Update();
}

int Lobby::Login(const char* name, int32_t competitionMode, int32_t competitionId)
{
    // Commas go before the cut, so they do not use up any of the 255 bytes: 250 letters and 10
    // commas keep all 250 letters.
    std::string cleaned = Cleaned(name);
    if (cleaned.size() > kMaxLoginName)
        cleaned.resize(kMaxLoginName);
    loginName_ = cleaned;
    connection_->Login(cleaned, competitionMode, competitionId);
    return 0;
}

void Lobby::Reconnect() { connection_->OpenLobby(); }

int Lobby::Disconnect()
{
    connection_->CloseLobby();
    return 0;
}

void Lobby::KeepLobbyConnected() { connection_->OpenLobby(); }

int Lobby::SendChat(const char* text)
{
    const std::string line = text ? text : "";
    ++sentChats_;
    // Target id 0 means that no whisper is set and the line goes to the room. Both kinds of line
    // count in sentChats_.
    if (connection_->GetWhisperTargetId() != 0)
        connection_->SendPrivateChat(line);
    else
        connection_->SendLobbyChat(line);
    return 0;
}

void Lobby::SetWhisperTarget(uint32_t userId, const char* name) { connection_->SetWhisperTarget(userId, Cleaned(name)); }

int Lobby::JoinChatRoom(uint32_t roomId, const char* password)
{
    connection_->JoinChatRoom(roomId, password ? password : "");
    return 0;
}

uint32_t Lobby::GetOwnUserId() const { return connection_->GetOwnUserId(); }

uint32_t Lobby::GetCurrentRoomId() const { return connection_->GetJoinedRoomId(); }

const std::string& Lobby::GetWhisperName() const { return connection_->GetWhisperName(); }

void Lobby::ClearWhisperName() { connection_->ClearWhisperName(); }

bool Lobby::RoomHasPassword(uint32_t roomId) const { return connection_->RoomHasPassword(roomId); }

std::string Lobby::GetRoomName(uint32_t roomId) const { return connection_->GetRoomName(roomId); }

int Lobby::CreateChatRoom(const char* name, const char* password, const char* freeText)
{
    createResult_ = 0;
    connection_->CreateChatRoom(Cleaned(name), Cleaned(password), Cleaned(freeText));
    // No lobby reply names the new room's id; it arrives in the room list instead, so
    // waiting here would only freeze the menus.
    return static_cast<int>(createResult_);
}

const GameInfo* Lobby::FindGame(uint32_t gameId) const { return connection_->FindGame(gameId); }

// Translates the menu's wide integers into the narrow fields of a GameInfo, registers it with the
// connection and then closes the lobby link. Switches such as passwordSet are reduced to 0 or 1,
// so a 5 is announced as 1, while the other numbers are narrowed by a plain cast and must already
// fit their field.
int Lobby::HostGame(const HostedGameArguments& a)
{
    const std::string name = Cleaned(a.gameName);
    const std::string track = Cleaned(a.track);
    Cleaned(a.gameDatabase);

    GameInfo game;
    game.name = CleanGameName(name);
    game.track = track;
    game.dedicated = a.dedicated;
    // A host who also plays counts as the first player; a dedicated server starts with none.
    game.players = a.dedicated == 0 ? 1 : 0;
    game.raceLength = static_cast<uint16_t>(a.raceLengthMinutes);
    game.raceLaps = static_cast<uint16_t>(a.raceLaps);
    game.damage = static_cast<uint8_t>(a.damage);
    game.maxPlayers = static_cast<uint8_t>(a.maxPlayers);
    game.password = a.passwordSet != 0 ? 1 : 0;
    game.port = static_cast<uint16_t>(a.port);
    game.connectionType = static_cast<uint8_t>(a.connectionType);
    game.weather = static_cast<uint8_t>(a.weather);
    game.tyreWear = static_cast<uint8_t>(a.tyreWear);
    game.fuelUse = static_cast<uint8_t>(a.fuelUse);
    game.flagRules = static_cast<uint8_t>(a.flagRules);
    game.failures = a.failureRate != 0 ? 1 : 0;
    game.arcadeVariant = static_cast<uint8_t>(a.arcadeValue);
    game.difficulty = static_cast<uint8_t>(a.difficulty);
    game.runPractice1 = static_cast<uint8_t>(a.runPractice1);
    game.runPractice2 = a.runPractice2 != 0 ? 1 : 0;
    game.runQualify = a.runQualify != 0 ? 1 : 0;
    game.runRace = static_cast<uint8_t>(a.runRace);
    game.runSecondRace = static_cast<uint8_t>(a.runSecondRace);
    game.forceCockpit = a.forceCockpit != 0 ? 1 : 0;
    game.session = kSessionLoading;
    // The length is tested while still signed: -1 turned into size_t would be huge and pass the
    // minimum below as a full-length filter. A longer filter is cut to kMaxCarFilterBytes.
    if (a.carFilter && a.carFilterLength >= 1) {
        const size_t count = std::min<size_t>(static_cast<size_t>(a.carFilterLength), GameInfo::kMaxCarFilterBytes);
        game.carFilter.assign(a.carFilter, a.carFilter + count);
    }
    game.competitionMode = static_cast<uint8_t>(a.competitionMode);
    game.competitionId = static_cast<uint32_t>(a.competitionId);
    game.serverId = static_cast<uint32_t>(a.serverId);
    const float timeLeft = LobbyGlue::GetSessionTimeLeft();
    // Clamped before the cast, as converting a float outside the range of uint16_t is undefined:
    // 70000 gives 65535, -5 gives 0 and 90.7 gives 90.
    game.timeLeft = timeLeft >= 65535.0f ? 65535 : static_cast<uint16_t>(std::max(timeLeft, 0.0f));

    connection_->SetCompetitionPassword(a.competitionPassword ? a.competitionPassword : "");
    connection_->SetHostedGame(game);
    // A machine that hosts leaves the lobby.
    connection_->CloseLobby();
    if (a.resultsServer)
        connection_->SetResultsAddress(a.resultsServer);
    return 0;
}

int Lobby::JoinGame(uint32_t /*gameId*/, const char* trackName)
{
    // Both track checks come before the lobby is left, so a player without the track stays in the
    // lobby with the chat intact.
    if (!trackName || !IsPlainTrackName(trackName))
        return kTrackMissing;
    const std::string file = std::string(trackName) + ".trk";
    // Either of two file names will do: for "oval" first "oval.trk", then "oval.trk_".
    if (!VfsCanOpen(file.c_str()) && !VfsCanOpen((file + "_").c_str()))
        return kTrackMissing;
    connection_->LeaveChatTargets();
    connection_->CloseLobby();
    return 0;
}

int Lobby::StopHosting()
{
    connection_->StopHosting();
    return 0;
}

int Lobby::SetHostedGameState(uint8_t session)
{
    connection_->SetHostedSession(session);
    return 0;
}

void Lobby::SetHostedTrack(const char* track) { connection_->SetHostedTrack(Cleaned(track)); }

void Lobby::SetLobbyAddress(const char* address)
{
    // A null address leaves the earlier one in force.
    if (connection_ && address)
        connection_->SetLobbyAddress(address);
}

std::string Lobby::GetTimeTrialAddress() const
{
    return connection_ ? connection_->GetTimeTrialAddress() : std::string();
}

} // namespace tarn
