// Makes the default content from its description:
//   contentgen <description> <content folder> [--fonts <font description>]
//              [--copy <source file> <path in the folder>]...
// The font description is a file of its own, so that every content description shares
// one font; without it the content has no font sheets.
// The content folder is replaced only when every file was made and written; on any fault
// the program names it (for the description: file, line and reason), keeps the old folder
// and ends with status 1.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Circuit.h"
#include "Content.h"
#include "Description.h"
#include "FontSheets.h"
#include "assetwriter/WriteError.h"

int main(int argc, char** argv)
{
    using namespace contentgen;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <description> <content folder> [--fonts <font description>] [--copy <source> <path>]...\n", argv[0]);
        return 2;
    }
    std::vector<CopiedFile> copies;
    std::string fonts;
    int i = 3;
    if (i + 1 < argc && std::string(argv[i]) == "--fonts") {
        fonts = argv[i + 1];
        i += 2;
    }
    for (; i < argc; i += 3) {
        if (std::string(argv[i]) != "--copy" || i + 2 >= argc) {
            std::fprintf(stderr, "%s: expected --copy <source> <path>, found \"%s\"\n", argv[0], argv[i]);
            return 2;
        }
        copies.emplace_back(argv[i + 1], argv[i + 2]);
    }
    try {
        // The descriptions are checked before anything takes long: every step that reads
        // them, and may refuse them, runs first, the quickest first, and the steps that draw,
        // mesh and encode only from values checked already run after them. A faulty
        // description then stops within a moment, whichever line it is on. The files are
        // kept by their path, so the order makes no difference to what is written.
        const Description description = LoadDescription(argv[1]);
        const std::optional<Description> fontDescription =
            fonts.empty() ? std::nullopt : std::optional<Description>(LoadDescription(fonts));
        const std::optional<StrokeFont> font =
            fontDescription ? std::optional<StrokeFont>(ReadStrokeFont(*fontDescription)) : std::nullopt;
        const Circuit circuit = BuildCircuit(description);
        ContentFiles files;
        AddPhysicsFiles(description, files);
        AddTyreFiles(description, files);
        AddCameraFiles(description, circuit, files);
        AddPresentationFiles(description, files);
        AddChampionshipFiles(description, files);
        AddControlSetFiles(description, files);
        AddTrackFiles(description, circuit, files);
        AddCarFiles(description, files);
        AddCarGraphics(description, files);
        AddMenuFiles(description, font ? &*font : nullptr, files);
        if (fontDescription)
            AddFontSheets(*fontDescription, files);
        // From here on only the writers' own limits can stop the run.
        AddHeightFile(description, circuit, files);
        AddSceneFiles(description, circuit, files);
        AddSoundFiles(description, files);
        AddCharacterFiles(description, circuit, files);
        AddCommonFiles(files);
        AddHudPictures(files);
        AddOverlayPictures(files);
        AddMapPictures(files);
        AddRaceHudPictures(files);
        AddDictionaryFile(files);
        AddPitMenuFiles(files);
        AddPitCrewFiles(files);
        AddMovieFiles(files);
        WriteContentFolder(files, copies, argv[2]);
    } catch (const DescriptionError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    } catch (const assetwriter::WriteError& error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
