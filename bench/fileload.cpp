// Loading speed of the text readers through the file access layer: a content folder of
// 2,000 small files (game databases and line files) is made in a temporary folder,
// mounted as the game content, and every file is loaded by a game-style name (backslashes
// and another letter case than on disk), the databases into one ConfigTree and the line
// files through LineParser. The first pass starts with an empty listing cache; the
// second finds every folder listed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Framework/BlowFishFile.h"
#include "Framework/ConfigTree.h"
#include "Framework/LineParser.h"
#include "Framework/Vfs.h"

namespace {

namespace fs = std::filesystem;

// 40 folders of 50 files make the 2,000. Keep the files per folder even: the set-up loop writes
// them in pairs, so an odd number would lose one file in each folder.
constexpr int kFolders = 40;
constexpr int kFilesPerFolder = 50; // half databases, half line files

// The id goes into the section names, so each database adds sections of its own to the shared
// tree. Id 8 gives Track0008, UnlockGold = 1 (8 % 7) and Starts = 24. The text must fit the
// 1024-byte buffer, because snprintf cuts off what does not.
std::string DatabaseText(int id)
{
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer,
                  "// track database %d\n"
                  "Version = 1\n"
                  "Track%04d\n"
                  "{\n"
                  "  TrackName = Circuit %d   // shown in the menus\n"
                  "  VenueName = Venue %d\n"
                  "  UnlockGold = %d\n"
                  "  TimeOfDayScene\n"
                  "  {\n"
                  "    Morning = 9:30\n"
                  "    Evening = 18:45:10\n"
                  "  }\n"
                  "  Filter Properties = TC *\n"
                  "}\n"
                  "Driver%04d = Somebody\n"
                  "{\n"
                  "  Nationality = Nowhere\n"
                  "  Starts = %d\n"
                  "}\n",
                  id, id, id, id, id % 7, id, id * 3);
    return buffer;
}

std::string LineFileText(int id)
{
    std::string text = "// vehicle data " + std::to_string(id) + "\n[GENERAL]\n";
    text += "Mass=( 1200.5 )  // kg\nInertia=(1500.0, 1600.0, 400.0)\n";
    text += "#ifdef DEMO\nGears=5\n#else\nGears=6\n#endif\n";
    for (int i = 0; i < 20; ++i)
        text += "Ratio" + std::to_string(i) + "=( " + std::to_string(i) + ".5 , " + std::to_string(i * 2) +
                " )\tName=\"Item " + std::to_string(i) + "\"\n";
    text += "}\n";
    return text;
}

// Reads a line file as the vehicle readers do: every line classified, the keys tried.
int ReadLineFile(const std::string& name, LineParser& parser)
{
    KovUtility::BlowFishFile file;
    // A file that cannot be opened yields 0 values, which LoadAll takes as not loaded.
    if (!file.OpenRead(name.c_str(), true))
        return 0;
    int values = 0;
    float a = 0, b = 0, c = 0;
    int gears = 0;
    char text[64];
    // Lines are read straight into the parser's own buffer; ClassifyLine and the Read calls then
    // work on that line, so they must run before the next one is read.
    while (file.ReadLine(parser.GetLineBuffer(), LineParser::kLineSize)) {
        if (parser.ClassifyLine() != LineParser::kLineContent)
            continue;
        // Every key is tried on every content line, so the time includes the many failed matches
        // as well as the few hits. The variables only receive the results; just the sum of the
        // return values is kept.
        values += parser.ReadFloats("MASS", &a);
        values += parser.ReadFloats("INERTIA", &a, &b, &c);
        values += parser.ReadInts("GEARS", &gears);
        values += parser.ReadFloats("RATIO3", &a, &b);
        values += parser.ReadQuoted("RATIO7", text, sizeof text);
    }
    file.Close();
    return values;
}

// The value total lets main check that both passes read the same data, not merely the same number
// of files.
struct PassResult {
    double seconds = 0;
    int loaded = 0;
    long values = 0;
};

// The tree is local, so each pass fills an empty one and the second does not meet the sections of
// the first. One parser serves all the line files.
PassResult LoadAll(const std::vector<std::string>& databases, const std::vector<std::string>& lineFiles)
{
    PassResult result;
    const auto start = std::chrono::steady_clock::now();
    ConfigTree tree;
    for (const std::string& name : databases)
        result.loaded += tree.LoadFile(name.c_str(), nullptr) ? 1 : 0;
    LineParser parser;
    for (const std::string& name : lineFiles) {
        const int values = ReadLineFile(name, parser);
        result.loaded += values > 0 ? 1 : 0;
        result.values += values;
    }
    // Version stands in every database, so finding it shows that their contents reached the tree.
    // It adds at most 1 to the total.
    result.values += tree.Find("Version") ? 1 : 0;
    // The time is taken before the tree is destroyed, so freeing it is not counted.
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

} // namespace

int main()
{
    const fs::path root = bench::ScratchFolder("fileload");
    const fs::path content = root / "content";

    // On disk: GameData/Tracks/Set07/Track0351.gdb; asked for: GAMEDATA\TRACKS\SET07\TRACK0351.GDB.
    std::vector<std::string> databases;
    std::vector<std::string> lineFiles;
    int id = 0;
    for (int folder = 0; folder < kFolders; ++folder) {
        char folderName[32];
        std::snprintf(folderName, sizeof folderName, "Set%02d", folder);
        const fs::path dir = content / "GameData" / "Tracks" / folderName;
        fs::create_directories(dir);
        // The id runs on across folders and is shared by one database and one line file. Each
        // folder takes 25 ids: folder 0 has 0 to 24, folder 2 has 50 to 74.
        for (int i = 0; i < kFilesPerFolder / 2; ++i, ++id) {
            char name[32];
            std::snprintf(name, sizeof name, "Track%04d.gdb", id);
            // The temporary stream closes at the end of the statement, so the file is complete on
            // disk before anything loads it.
            std::ofstream(dir / name) << DatabaseText(id);
            // Skipping three characters of the folder name leaves its two digits. Adding 10000 and
            // dropping the first digit pads the id to four: 51 becomes 10051, then "0051". This
            // matches the name on disk for ids below 10000.
            databases.push_back(std::string("GAMEDATA\\TRACKS\\SET") + (folderName + 3) + "\\TRACK" +
                                std::to_string(10000 + id).substr(1) + ".GDB");
            std::snprintf(name, sizeof name, "Car%04d.veh", id);
            std::ofstream(dir / name) << LineFileText(id);
            lineFiles.push_back(std::string("gamedata\\tracks\\set") + (folderName + 3) + "\\car" +
                                std::to_string(10000 + id).substr(1) + ".VEH");
        }
    }
    const int total = static_cast<int>(databases.size() + lineFiles.size());

    // The content folder is set before the reset and before the file layer is switched on, so that
    // no lookup is made with an earlier setting.
    setenv("VORANTE_CONTENT_DIR", (content.string() + "/").c_str(), 1);
    VfsReset(); // empty listing cache
    SetPlatformFileSystemActive(1);
    // Cold refers to the listing cache alone. The files were written moments ago, so the system
    // may still hold their contents in memory. The order of the two passes matters, as this one
    // fills the cache for the next.
    const PassResult cold = LoadAll(databases, lineFiles);
    const PassResult warm = LoadAll(databases, lineFiles);

    std::printf("files: %d (%zu databases, %zu line files) in %d folders\n", total, databases.size(),
                lineFiles.size(), kFolders);
    // The rate divides the number of files asked for, not of those loaded: 2,000 files in 0.1 s
    // print as 20,000 files/s. The loaded count beside it shows whether the rate can be relied on.
    std::printf("cold (empty listing cache): %8.0f files/s  (%.1f ms, %d loaded)\n", total / cold.seconds,
                cold.seconds * 1000, cold.loaded);
    std::printf("warm (listing cache full):  %8.0f files/s  (%.1f ms, %d loaded)\n", total / warm.seconds,
                warm.seconds * 1000, warm.loaded);
    // Both passes must load every file and read equally many values; otherwise the exit code is 1,
    // so a script can notice.
    const bool complete = cold.loaded == total && warm.loaded == total && cold.values == warm.values;
    if (!complete)
        std::printf("not every file loaded\n");

    // The cached listings describe the scratch folder, so they are dropped before it is deleted.
    VfsReset();
    std::error_code ec;
    fs::remove_all(root, ec);
    return complete ? 0 : 1;
}
