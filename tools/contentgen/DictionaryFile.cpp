// The English texts of the ids the race HUD and its boxes and the championship rules draw,
// so that a race and the menus on the default content read as words rather than ids. The game reads "UIData/" for
// "VoranteDictionary.txt": UTF-16LE lines of key, an unused column and the English text,
// tab-separated. Ids whose text is the id itself ("KPH", "STANDINGS") need no line.
#include <cstdint>
#include <string>

#include "Content.h"

namespace contentgen {

namespace {

struct Entry {
    const char* key;
    const char* english;
};

constexpr Entry kEntries[] = {
    {"HUD_Position", "Position"},
    {"HUD_Car_ahead", "Car ahead"},
    {"HUD_Car_behind", "Car behind"},
    {"HUD_HC_Split_leader", "Split to leader"},
    {"HUD_Lap", "Lap"},
    {"HUD_Outlap", "Out lap"},
    {"HUD_Hotlap", "Hot lap"},
    {"HUD_Inlap", "In lap"},
    {"HUD_Best_lap", "Best lap"},
    {"HUD_Current_lap", "Current lap"},
    {"HUD_Split_lap", "Split"},
    {"HUD_Lap_time", "Lap time"},
    {"HUD_SECTOR", "SECTOR"},
    {"HUD_PLEASE_YIELD", "PLEASE YIELD"},
    {"HUD_PIT_IN", "PIT IN"},
    {"STOPNGO", "STOP AND GO"},
    {"DQ", "DISQUALIFIED"},
    // The championship rules page: the first two are formats of the season's name and
    // race count, and of the points of the first eight places.
    {"NEWCHAMP_RULES1", "The %s runs over %d races on the tracks in the order given."},
    {"NEWCHAMP_RULES22", "Points for the first eight places: %d, %d, %d, %d, %d, %d, %d and %d."},
    {"RULES3_NEW", "Each car carries ballast after its results: the higher it finishes, the more weight it carries in the next race, up to the maximum."},
    {"RULES4_NEW", "The driver with the most points after the last race wins the championship."},
};

// The reader takes plain ASCII as UTF-16LE units; no byte-order mark, which it would
// keep as part of the first key, so the file opens with a comment line.
void AppendUtf16(std::string& out, const std::string& text)
{
    for (unsigned char c : text) {
        out.push_back(static_cast<char>(c));
        out.push_back('\0');
    }
}

} // namespace

void AddDictionaryFile(ContentFiles& files)
{
    std::string file;
    AppendUtf16(file, "// key\t\tEnglish\r\n");
    for (const Entry& entry : kEntries)
        AppendUtf16(file, std::string(entry.key) + "\t\t" + entry.english + "\r\n");
    files["UIData/VoranteDictionary.txt"] = file;
}

} // namespace contentgen
