// The default content's movie: the two-second intro the game plays before the main menu
// when no other intro is installed.
#include "Content.h"
#include "MovieWriter.h"

namespace contentgen {

void AddMovieFiles(ContentFiles& files)
{
    // Without an encoder the content has no intro, and the game starts at the menu.
    if (!CanEncodeMovies())
        return;
    MoviePlan intro;
    intro.width = 320;
    intro.height = 240;
    intro.framesPerSecond = 25;
    intro.frameCount = 50;
    intro.toneHertz = 440.0;
    files["UIData/Movies/Zentra_Intro.webm"] = EncodeMovie(intro);
}

} // namespace contentgen
