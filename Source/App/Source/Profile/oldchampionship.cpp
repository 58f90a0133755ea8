/*
 * Turns the championship file of the earlier format into a season file of today's and loads it as
 * the current season. The old text is rewritten line by line into a work file, the career loads
 * that file, and the season then gets a title and a track list chosen by the name found in the old
 * file. Saving comes next, and the old file goes only after a successful save, so a failed attempt
 * can be repeated. The rewriting itself works on strings alone and gets the profile's settings
 * handed in.
 */
#include "App/Source/Profile/oldchampionship.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/FileReplace.h"
#include "Framework/LineParser.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// The earlier format's keys and the lines today's season reader knows them by. The
// second practice and the race distance are spelt as the reader reads them.
struct RenamedKey {
    const char* oldKey;
    // A printf format with exactly one %d, since each entry is filled with a single int.
    const char* newLine;
};
constexpr RenamedKey kRenamedKeys[] = {
    {"RUNPRACTICE1", "RunPratice1=%d\n"},
    {"RUNPRACTICE2", "RunPratice2=%d\n"},
    {"RUNQUALIFY", "RunQualify=%d\n"},
    {"RUNWARMUP", "RunWarmup=%d\n"},
    {"RUNSECONDRACE", "TwoRaceFormat=%d\n"},
    {"MECHFAIL_RATE", "MechanicalFailure=%d\n"},
    {"RACECOND_WALKTHROUGH", "StartMode=%d\n"},
    {"RACECOND_WEATHER", "Weather=%d\n"},
    {"GAMEOPT_OPPONENTS", "NumOpponents=%d\n"},
    {"GAMEOPT_FUEL_MULT", "FuelUse=%d\n"},
    {"GAMEOPT_TIRE_MULT", "TireWear=%d\n"},
    {"DRIVEAIDS_ANTILOCK_BRAKES", "ABS=%d\n"},
    {"DRIVEAIDS_THROTTLE_CONTROL", "TractionControl=%d\n"},
    {"DRIVEAIDS_STABILITY_CONTROL", "StabilityHelp=%d\n"},
    {"GAMEOPT_DIFFICULTY_MODE", "DifficultyMode=%d\n"},
    {"DAMAGEMULTIPLIER", "DamageSensitivity=%d\n"},
    {"AISTRENGTH", "OpponentSkill=%d\n"},
};

// The titles and the add-on's race list of the championships an earlier release saved.
constexpr const char* kLicensedTitle = "Halvard Touring Series 2031";
constexpr const char* kAddOnTitle = "Halvard Autumn Trophy 2033";
constexpr const char* kCustomTitle = "CUSTOM CHAMPIONSHIP";
// The add-on ran eleven rounds; the game ships one circuit, which hosts every round.
constexpr const char* kAddOnTracks = "2031_Varlo|2031_Varlo|2031_Varlo|2031_Varlo|2031_Varlo|2031_Varlo|2031_Varlo|"
                                     "2031_Varlo|2031_Varlo|2031_Varlo|2031_Varlo";
constexpr int kAddOnWeightValues = 10;

void OldchampionshipAppendFormat(std::string& out, const char* format, int value)
{
    char line[64];
    std::snprintf(line, sizeof line, format, value);
    out += line;
}

// The file's lines as the old reader saw them: at most size - 1 bytes each.
std::vector<std::string> SplitLines(const std::string& text, size_t maxLength)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        const size_t stop = end == std::string::npos ? text.size() : end;
        size_t length = stop - start;
        // An overlong line is cut into pieces rather than truncated, and its rest is treated as
        // the next line. With a limit of 4, the lines "abcdef" and "gh" give "abcd", "ef" and
        // "gh".
        if (length > maxLength) {
            length = maxLength;
            end = std::string::npos;
            lines.emplace_back(text, start, length);
            start += length;
            continue;
        }
        lines.emplace_back(text, start, length);
        start = stop + 1;
    }
    return lines;
}

bool ReadOldFile(const std::string& path, std::string& text)
{
    KovUtility::SmartFile file;
    if (!file.OpenRead(path.c_str()))
        return false;
    char buffer[4096];
    int count = 0;
    while ((count = file.Read(buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(count));
        // The emptied text still returns true, because false tells the caller that there is no old
        // championship to convert.
        if (text.size() > Career::kMaxFileSize) {
            TRACE(1, "The earlier championship %s is too large to convert", path.c_str());
            text.clear();
            break;
        }
    }
    file.Close();
    return true;
}

} // namespace

// Passes once over the lines and keeps their order. The checks run from special to general:
// comments, section headers, the name, renamed keys, and last the unchanged copy. The flags record
// what has been seen, as the season header, the spacing and the handling of the name depend on it.
OldChampionshipText RewriteOldChampionship(const std::string& oldText, const OldChampionshipSettings& settings)
{
    OldChampionshipText result;
    std::string& out = result.season;
    LineParser parser;
    bool commentSeen = false;
    bool playerSeen = false;
    bool trackStatSeen = false;
    for (const std::string& line : SplitLines(oldText, kOldChampionshipLineSize - 1)) {
        parser.SetLine(line.c_str());
        const int kind = parser.ClassifyLine();
        if (kind == LineParser::kLineComment) {
            // The header takes the place of the first comment; later comments are dropped. A
            // header line already in the text is skipped below so that it does not appear twice.
            if (!commentSeen)
                out += "[CAREERSEASON]\n";
            commentSeen = true;
            continue;
        }
        if (kind == LineParser::kLineNoToken)
            break;
        if (kind != LineParser::kLineContent)
            continue;
        const char* text = parser.GetLine();
        if (strcasestr(text, "[CAREERSEASON]"))
            continue;
        if (std::strstr(text, "[OPPONENT")) {
            out += "\n";
            out += text;
            out += "\n";
            continue;
        }
        if (std::strstr(text, "[PLAYERTRACKSTAT]")) {
            out += trackStatSeen ? "\n" : "\n\n";
            trackStatSeen = true;
            out += text;
            out += "\n";
            continue;
        }
        // The settings must be written in front of the [PLAYER] header, because lines after it
        // would fall into the player's section.
        if (std::strstr(text, "[PLAYER]")) {
            // The earlier format kept the race settings in the player file; the season
            // keeps them itself. Its distance is the championship's track distance.
            out += "RaceDistanceType=2\n";
            OldchampionshipAppendFormat(out, "RaceDistanceValue=%d\n", settings.trackDistance);
            OldchampionshipAppendFormat(out, "WeightPenalties=%d\n", 1);
            OldchampionshipAppendFormat(out, "AutoGear=%d\n", settings.autoGear);
            OldchampionshipAppendFormat(out, "AutoClutch=%d\n", settings.autoClutch);
            OldchampionshipAppendFormat(out, "FlagRules=%d\n", settings.flagRules);
            OldchampionshipAppendFormat(out, "ForcedPitStop=%d\n", settings.forcedPitStop);
            OldchampionshipAppendFormat(out, "SuperPole=%d\n", settings.superPole);
            out += "[PLAYER]\n";
            playerSeen = true;
            continue;
        }
        // NAME is the season's only before [PLAYER]; behind it the line goes on to the checks
        // below. If several stand there, the last becomes seasonName, which later picks the kind
        // of championship.
        if (!playerSeen) {
            char name[LineParser::kLineSize] = {};
            if (parser.ReadQuoted("NAME", name, sizeof name)) {
                result.seasonName = name;
                out += "Name=";
                out += name;
                out += "\n";
                continue;
            }
        }
        bool renamed = false;
        // The first key that reads ends the search, so one old line gives at most one new line:
        // RUNWARMUP with the value 1 becomes "RunWarmup=1".
        for (const RenamedKey& key : kRenamedKeys) {
            int value = 0;
            if (parser.ReadInts(key.oldKey, &value)) {
                OldchampionshipAppendFormat(out, key.newLine, value);
                renamed = true;
                break;
            }
        }
        if (renamed)
            continue;
        out += text;
        out += "\n";
    }
    // The season reader takes a section that runs into the end of the file for a file cut
    // short: a converted file closes its section as the writer does.
    out += "\n\n";
    return result;
}

// Returns true also when nothing is to be converted: the profile has no path, or no old file can
// be opened. False means the old file is kept, because writing the work file, loading it, matching
// its races or saving failed.
bool PlayerFile::ConvertOldChampionship()
{
    if (path_.empty())
        return true;
    std::string folder = GetUserFolder() + gConfig.championshipOfficialDir;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    const std::string oldPath = folder + kOldChampionshipFile;
    const std::string workPath = folder + kConversionWorkFile;

    std::string oldText;
    if (!ReadOldFile(oldPath, oldText))
        return true;

    OldChampionshipSettings settings;
    settings.trackDistance = (*this)[pf::CHAMPTrackDistance].Get();
    settings.autoGear = (*this)[pf::ShiftMode].Get() != 0 ? 1 : 0;
    settings.autoClutch = (*this)[pf::AutoClutch].Get() != 0 ? 1 : 0;
    // The championship mode's own entry is read, not the working copy, which may hold the flag
    // rules of another mode.
    settings.flagRules = static_cast<int>(Mode(pf::FlagRules, kModeChampionship).Get());
    settings.forcedPitStop = Mode(pf::ForcePitStop, kModeChampionship).Get() ? 1 : 0;
    settings.superPole = Mode(pf::SuperPole, kModeChampionship).Get() ? 1 : 0;
    const OldChampionshipText converted = RewriteOldChampionship(oldText, settings);

    std::string error;
    int renameResult = 0;
    // The career loads a season from a file, so the text goes through a work file. Up to here
    // neither the career nor the profile has changed, and returning is enough.
    if (!ReplaceFileAtomically(workPath, workPath + ".tmp", converted.season, false, &error, &renameResult)) {
        TRACE(1, "The earlier championship %s was not converted, it is kept: %s", oldPath.c_str(), error.c_str());
        return false;
    }

    bool done = false;
    if (career.LoadSeasonFile(workPath) && career.GetSeason()) {
        Season& season = *career.GetSeason();
        const std::string& oldName = converted.seasonName;
        std::string prefix;
        std::vector<std::string> raceNames;
        // TOVA is tested first, so a name holding both words counts as the add-on. A name with
        // neither, or an empty one, is taken for the licensed series.
        if (oldName.find("TOVA") != std::string::npos) {
            season.name = kAddOnTitle;
            season.weightPenalties = true;
            if (const ConfigNode* list = gGameDatabase.Find("TOVA_WeightPenalty")) {
                // The pointers put the initial weight, the maximum and the eight places in the
                // order of the list, so that one index fills them all. Entries past the tenth are
                // ignored; with fewer, the remaining weights keep their loaded values.
                int* values[kAddOnWeightValues] = {&season.weights.initial, &season.weights.maximum};
                for (int i = 0; i < 8; ++i)
                    values[2 + i] = &season.weights.places[i];
                int index = 0;
                for (const ConfigNode* entry = list->GetChild(0); entry && index < kAddOnWeightValues;
                     entry = entry->GetNext()) {
                    const char* number = entry->GetValue()[0] ? entry->GetValue() : entry->GetName();
                    *values[index++] = std::atoi(number);
                }
            }
            (*this)[pf::CUSTOM_TRACKS].Set(kAddOnTracks);
            prefix = "TOVA_2033 ";
        } else if (oldName.find("CUSTOM") != std::string::npos) {
            season.name = kCustomTitle;
            prefix = "CUSTOMIZE ";
        } else {
            season.name = kLicensedTitle;
            prefix = "QRLS_2032 ";
            if (const ConfigNode* order = gGameDatabase.Find("QRLS_2031_SceneOrder"))
                for (const ConfigNode* entry = order->GetChild(0); entry; entry = entry->GetNext())
                    raceNames.emplace_back(entry->GetName());
        }
        // The prefix doubles as the mark of the licensed series, whose races were collected from
        // the scene order, so this text must match the one set above. The add-on comes through
        // here too, since its tracks were just stored in the same field.
        if (prefix != "QRLS_2032 ") {
            const std::string list = (*this)[pf::CUSTOM_TRACKS].Get();
            for (size_t start = 0; start <= list.size();) {
                size_t end = list.find('|', start);
                if (end == std::string::npos)
                    end = list.size();
                // Empty pieces are skipped: "A||B" gives two names, and an empty list none.
                if (end > start)
                    raceNames.push_back(list.substr(start, end - start));
                start = end + 1;
            }
        }
        season.tracks.clear();
        for (const std::string& raceName : raceNames) {
            char shortName[256] = {};
            // A result of 0 means the short name was found. Races the game's data cannot name are
            // left out, and the conversion fails only if none remains.
            if (RaceSetup::GetSeasonRaceString(shortName, sizeof shortName, "TrackNameShort", raceName.c_str()) == 0)
                season.tracks.push_back({shortName, raceName});
        }
        if (!season.tracks.empty()) {
            season.BuildSceneOrder();
            std::string profile = GetProfileName();
            for (char& c : profile)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // Copied before the field is overwritten, so that a failed save can restore it.
            const std::string previousSeasonFile = (*this)[pf::LastSeasonFile].Get();
            (*this)[pf::LastSeasonFile].Set((folder + prefix + profile + ".bch").c_str());
            done = SaveCareer(true) == 0;
            if (!done) {
                TRACE(1, "The converted championship could not be saved; the earlier one is kept");
                (*this)[pf::LastSeasonFile].Set(previousSeasonFile.c_str());
                career.DropSeason();
            }
        } else {
            TRACE(1, "The earlier championship %s names no race of this game and was not converted", oldPath.c_str());
            career.DropSeason();
        }
    } else {
        TRACE(1, "The earlier championship %s did not convert into a season", oldPath.c_str());
        career.DropSeason();
    }
    // The work file is removed whether or not the season was saved.
    RemoveFile(workPath);
    // The player's championship is deleted only once it lives on in the new season file.
    if (done)
        RemoveFile(oldPath);
    return done;
}

} // namespace tarn
