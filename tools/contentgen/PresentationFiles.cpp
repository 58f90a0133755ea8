// The track's pre-race presentation script ("<race id>.grd" beside the scene file): the
// camera is taken over, walks the starting grid, and goes back to the view the player had
// when the presentation began.
#include "Content.h"

namespace contentgen {

void AddPresentationFiles(const Description& description, ContentFiles& files)
{
    const std::string track = TrackFolder(description);
    files[track + description.Get("race").Get("id").Text(0) + ".grd"] =
        "// The presentation before a race start.\n"
        "PreRacePresentation\n"
        "{\n"
        "  CinematicEvent\n"
        "  {\n"
        "    Type = CAMERA_ACQUIRE_CONTROL\n"
        "  }\n"
        "  CinematicEvent\n"
        "  {\n"
        "    Type = GRIDWALK\n"
        "  }\n"
        "  CinematicEvent\n"
        "  {\n"
        "    Type = CAMERA_SET_LAST\n"
        "    Camera = <original>\n"
        "  }\n"
        "  CinematicEvent\n"
        "  {\n"
        "    Type = SCRIPT_END\n"
        "  }\n"
        "}\n";
}

} // namespace contentgen
