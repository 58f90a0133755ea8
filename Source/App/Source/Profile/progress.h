#pragma once
// The player's progress: the medals of the driving-school lessons (challenges), the
// results of the championships, and the totals that unlock custom championships and
// tracks. It lives in the enciphered "stats.stc" beside the player file, is read with the
// profile and written after it, and after each lesson or championship it works out what
// the new result unlocks and which award page and movie to show.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

class PlayerProgress {
public:
    static constexpr const char* kFileName = "stats.stc";
    // Names of lessons and championships keep at most this many characters.
    static constexpr size_t kNameSize = 64;
    // The content file holding the two values the progress file's cipher is set up with,
    // the same for reading and writing: "File <hex>" and "Cipher <hex>". They belong to
    // the installation, not to the program; without them no progress is read or written.
    static constexpr const char* kKeysFile = "GameData/ProgressKeys.txt";
    struct CipherKeys {
        uint32_t file = 0;
        uint32_t cipher = 0;
    };
    // Reads the keys file; false (with a trace line) when it is missing or malformed.
    static bool ReadCipherKeys(CipherKeys& keys);
    // Folder names containing this text show full progress while the configuration's
    // developer option "PROFILECODEUNLOCK" is on.
    static constexpr const char* kProfileCode = "PQNW";

    // Challenge results.
    static constexpr int32_t kNoMedal = 0;
    static constexpr int32_t kCompleted = 2;
    static constexpr int32_t kPassMedal = 3;
    static constexpr int32_t kGoldMedal = 4;
    // Championship results.
    static constexpr int32_t kWon = 1;
    static constexpr int32_t kPlaced = 2;
    static constexpr int32_t kFailed = -1;

    struct ChallengeRecord {
        char name[kNameSize] = {};
        int32_t result = kNoMedal;
        float bestTime = 0.0f;
    };
    struct ChampionshipRecord {
        char name[kNameSize] = {};
        int32_t result = kFailed;
        int32_t bestPos = -1;
        float bestPoints = 0.0f;
    };
    struct Requirement {
        std::string name;
        int32_t gold = 0;
        int32_t pass = 0;
    };

    PlayerProgress() { Reset(); }

    // Reads the file over an empty progress; true when the file opened. The totals are
    // always recounted from the records.
    bool Load(const char* fileName);
    // Writes the text form Load reads, through a temporary file that replaces the old one
    // only once complete. False, with the old file untouched and a trace line, on failure.
    bool Save(const char* fileName) const;
    // Parses deciphered progress text (the body of Load).
    void ReadText(const std::string& text);
    // The text Save writes.
    std::string FormatText() const;
    void Reset();

    void RecordChallengeResult(int32_t code, float time, const char* lessonName);
    void RecordChampionshipResult(int32_t code, int32_t position, float points, const char* championshipName);
    bool FinishCustomChampionship(int32_t points, int32_t position);
    void UnlockChampionships(int32_t code);
    bool UnlockTracks(int32_t code, float pointsGained);
    void UpdateTotals();
    bool ChooseAwardMovie(char* page, size_t pageSize);
    int ScanChampionshipRequirements();
    int CountLessons();
    bool IsChampionshipLocked(int32_t gold, int32_t goldAndPass, const char* championshipName) const;

    // ---- Lookups: a null name is the current lesson or championship ----
    int32_t GetChallengeResult(const char* name) const;
    float GetChallengeBestTime(const char* name) const;
    int32_t GetChampionshipResult(const char* name) const;
    float GetChampionshipBestPoints(const char* name) const;
    int32_t GetChampionshipBestPos(const char* name) const;
    int CountChallenges(int32_t code, const char* prefix) const;
    int CountChampionships(int32_t code, const char* prefix) const;

    // ---- Totals and state the menus read ----
    int32_t GetGoldCount() const { return goldCount_; }
    int32_t GetPassCount() const { return passCount_; }
    int32_t GetWinCount() const { return winCount_; }
    int32_t GetPlacingCount() const { return placingCount_; }
    float GetCredits() const { return credits_; }
    int32_t GetLessonCount() const { return lessonCount_; }
    int32_t GetCustomChampionshipCount() const { return customChampionshipCount_; }
    int32_t GetLastResult() const { return lastResult_; }
    bool AreTracksUnlocked() const { return tracksUnlocked_; }
    bool AreChampionshipsUnlocked() const { return championshipsUnlocked_; }
    const std::vector<ChallengeRecord>& GetChallenges() const { return challenges_; }
    const std::vector<ChampionshipRecord>& GetChampionships() const { return championships_; }
    const std::vector<std::string>& GetNewTracks() const { return newTracks_; }
    const std::vector<std::string>& GetNewChampionships() const { return newChampionships_; }
    const std::vector<Requirement>& GetRequirements() const { return requirements_; }
    // The movie the last ChooseAwardMovie chose; empty when none.
    const std::string& GetChosenMovie() const { return chosenMovie_; }

private:
    ChallengeRecord* FindChallenge(const char* name);
    const ChallengeRecord* FindChallenge(const char* name) const;
    ChampionshipRecord* FindChampionship(const char* name);
    const ChampionshipRecord* FindChampionship(const char* name) const;
    // The movie path of a game-database key, or of the fixed name when the key is absent.
    std::string MovieOf(const char* key, const char* fixedName) const;
    void PlayChosenMovie();

    int32_t lastResult_ = -1;
    bool awardShown_ = true;
    bool tracksUnlocked_ = false;
    bool championshipsUnlocked_ = false;
    bool unlockShown_ = true;
    std::vector<ChallengeRecord> challenges_;
    std::vector<ChampionshipRecord> championships_;
    int32_t goldCount_ = 0;
    int32_t passCount_ = 0;
    float credits_ = 0.0f;
    int32_t lessonCount_ = 0;
    int32_t winCount_ = 0;
    int32_t placingCount_ = 0;
    int32_t customChampionshipCount_ = 0;
    std::vector<std::string> newTracks_;
    std::vector<std::string> newChampionships_;
    std::vector<Requirement> requirements_;
    std::string chosenMovie_;
};

// A name from a file or a profile that becomes part of a path: no separator, no "..",
// no drive prefix, not empty.
bool IsBareFileName(const char* name);

} // namespace tarn
