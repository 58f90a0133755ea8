// The official championships of the content: one season file each under
// GameData/Championships/Official, which the championship menu lists and a new season
// starts from. A championship without rounds is the custom one, whose races the player
// picks in the menus.
#include <string>

#include "Content.h"

namespace contentgen {

namespace {

constexpr const char* kFolder = "GameData/Championships/Official/";

// A text a season file's line can carry: no quote, comma or line break (the track list
// splits its value at the first comma).
const std::string& SeasonWord(const Description& description, const Statement& s, size_t index)
{
    const std::string& text = s.Text(index);
    if (text.find_first_of("\",\r\n") != std::string::npos)
        description.Fail(s.line, "\"" + text + "\" cannot stand in a season file");
    return text;
}

} // namespace

void AddChampionshipFiles(const Description& description, ContentFiles& files)
{
    const std::string& raceId = description.Get("race").Get("id").Text(0);
    for (const Section& section : description.sections) {
        if (section.name != "championships")
            continue;
        std::string path, head, rounds;
        auto finish = [&] {
            if (path.empty())
                return;
            // The season's name stands before the file's first blank line, where the menu
            // reads it; the track list follows after one.
            files[path] = head + "\n" + (rounds.empty() ? "" : "[TRACKLIST]\n" + rounds + "\n");
        };
        for (const Statement& s : section.statements) {
            if (s.key == "championship") {
                finish();
                const std::string& file = SeasonWord(description, s, 0);
                if (file.empty() || file.find_first_of("/\\ ") != std::string::npos)
                    description.Fail(s.line, "a championship's file is one word without folders");
                path = kFolder + file + ".bch";
                if (files.count(path))
                    description.Fail(s.line, "the championship \"" + file + "\" is written twice");
                head = "[CAREERSEASON]\nName=\"" + SeasonWord(description, s, 1) + "\"\n";
                if (!SeasonWord(description, s, 2).empty())
                    head += "Class=\"" + s.Text(2) + "\"\n";
                rounds.clear();
            } else if (s.key == "round") {
                if (path.empty())
                    description.Fail(s.line, "\"round\" needs a \"championship\" above it");
                // The content holds one track: a round elsewhere could never be run.
                if (s.Text(1) != raceId)
                    description.Fail(s.line, "the race \"" + s.Text(1) + "\" is not the content's race \"" + raceId + "\"");
                rounds += "Track=" + SeasonWord(description, s, 0) + "," + s.Text(1) + "\n";
            }
        }
        finish();
    }
}

} // namespace contentgen
