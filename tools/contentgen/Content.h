#pragma once
// The content set: every file the description makes, by its path under the content
// folder ("GameData/..."), and how the set is put in place.
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Circuit.h"
#include "Description.h"

namespace contentgen {

using ContentFiles = std::map<std::string, std::string>;

// The folder of the track's files and of the cars' files under the content folder.
std::string TrackFolder(const Description& description);
std::string TeamFolder(const Description& description);

// The kinds of ground and walls, each carried by one surface of the effects file.
constexpr const char* kSurfaceRoles[] = {"road", "pit", "verge", "grass", "wall"};
// The surfaces in the order of the effects file's sections, each kind once.
std::vector<const Statement*> Surfaces(const Description& description);
// A kind's position among the surfaces: the material index the height file stores.
int SurfaceIndex(const Description& description, const std::string& role);

// The windscreen's sections of the effects file, and the car's bending limits as damage
// file lines for a body of that size.
std::string ScreenSectionsText();
std::string DentLimitsText(double width, double height, double length);

// The track's files: race database, waypoints, effects definition.
void AddTrackFiles(const Description& description, const Circuit& circuit, ContentFiles& files);
// The scene file, its meshes, textures and archive.
void AddSceneFiles(const Description& description, const Circuit& circuit, ContentFiles& files);
// The track's sky box with its phases and overcast layers, the sun's disc and a night lamp
// with its light: the files for the track's archive (name, bytes) and the scene's lines.
struct SkyScene {
    std::vector<std::pair<std::string, std::string>> files;
    std::string sceneText;
};
SkyScene MakeSkyScene(const std::string& id, const Circuit& circuit);
// The shared sky textures and the lens flare's pictures.
void AddSkyFiles(ContentFiles& files);
// The effects file's "[LENSFLARE]" section.
std::string LensFlareSectionText();
// The height-above-track file of the ground a car can reach.
void AddHeightFile(const Description& description, const Circuit& circuit, ContentFiles& files);
// The entries of the field and their shared include file.
void AddCarFiles(const Description& description, ContentFiles& files);
// An entry's name after the model's: "_" and its number, with as many digits as the
// field's highest number needs but at least two, so that the names sort by number.
std::string EntrySuffix(const Description& description, int number);
// The model's physics file and the engine, gear and damage files it names.
void AddPhysicsFiles(const Description& description, ContentFiles& files);
// The model's head physics file (the driver's head on its springs), named in the team
// folder by the shared include.
std::string HeadPhysicsFileName(const Description& description);
// The tyre brand the cars use.
void AddTyreFiles(const Description& description, ContentFiles& files);
// The model's graphics template, its body and tyre meshes and their textures.
void AddCarGraphics(const Description& description, ContentFiles& files);
// The car's driver: the cockpit and outside bodies and the head in the team folder, painted
// with the texture, and the actor and motions under "GameData/Animations/Driver/". Returns
// the template's instances of the three.
std::string AddDriverFigure(const Description& description, const std::string& texture, ContentFiles& files);
// The entry's lines that put the pedals and the gear lever where the driver figure reaches.
std::vector<std::string> DriverControlLines(const Description& description);
// The cars' sounds: the shared "default.aud", the model's own sound file and the WAV
// samples they name.
void AddSoundFiles(const Description& description, ContentFiles& files);
// The model's sound file, named in the team folder by the shared include.
std::string SoundFileName(const Description& description);
// A number as the text files write it: at most six significant digits, no trailing zeros.
std::string ValueText(double value);
// Values as the line files write a list of them: "(a,b,c)".
std::string ValueList(std::initializer_list<double> values);

// The camera files: the track's trackside cameras (the scene file's name with ".CAM") and
// its "pitviews.cam", the shared "defviews.cam" and the car model's own camera file.
void AddCameraFiles(const Description& description, const Circuit& circuit, ContentFiles& files);
// The car model's camera file, named in the team folder by the shared include.
std::string CarCameraFileName(const Description& description);

// The track's pre-race presentation script, "<race id>.grd" beside the scene file.
void AddPresentationFiles(const Description& description, ContentFiles& files);

// The trackside characters: the figure (actor, YMK mesh, seven flag pictures) and its
// motions under "GameData/Animations/Objects/", the track's list file "<race id>.ani"
// with flag marshals and spectators, and the pit marshal's "GameData/PitMarshall.ani".
void AddCharacterFiles(const Description& description, const Circuit& circuit, ContentFiles& files);

// The default pit crew: its figure in "GameData/CREW.ZRK", its motions in
// "GameData/PITANIMS.ZRK", its script "GameData/PITCREW.SCR" and the crew lists
// "GameData/PITCREW??.ANI" of both pit sides and every kind of fuel filler.
void AddPitCrewFiles(ContentFiles& files);

// The official championships' season files "GameData/Championships/Official/<file>.bch"
// of the [championships] sections (none without one).
void AddChampionshipFiles(const Description& description, ContentFiles& files);

// The shipped control sets "GameData/ControlSet/<file>.rcs" of the [controlsets] sections
// (none without one).
void AddControlSetFiles(const Description& description, ContentFiles& files);

// Files every track and car share: the texture a missing stage texture shows.
void AddCommonFiles(ContentFiles& files);

// The HUD's pictures under "UIData/Hud/": the driver label's backing, the grid-spot
// arrow, the next-track and next-session icons, and the pit board, classification and
// pit window boards (32-bit TGA).
void AddHudPictures(ContentFiles& files);
// The TV overlay pages' backgrounds under "UIData/Hud/": the starting grid's card (32-bit
// TGA) and the escape menu's full-screen "ESCMENU.DDS".
void AddOverlayPictures(ContentFiles& files);
// The track map's pictures under "GameData/Locations/" (car markers, the track brush, the
// sector, start and finish marks) and the HUD's corner icons and pit-exit arrows under
// "UIData/Icons/".
void AddMapPictures(ContentFiles& files);
// The race HUD page's boards, rev counter and mini HUD pictures.
void AddRaceHudPictures(ContentFiles& files);
// The dictionary "UIData/VoranteDictionary.txt" with the English texts of the HUD's ids.
void AddDictionaryFile(ContentFiles& files);

// The in-race pit menu under "UIData/PitMenu/": its layout "PitMenu.ini", its line file
// "IngamePitMenu.mnu" and its pictures (32-bit TGA).
void AddPitMenuFiles(ContentFiles& files);

// The menu files under "UIData/" written from the [menus] section, the pictures of
// [menuimages] under "UIData/Menu/Textures/" (32-bit TGA, run-length coded) and the track's icon for the track
// choice ("<first four letters of the race id>ICON.bmp" in the track's folder, 24-bit BMP).
// Nothing without those sections. A picture's labels are written in the stroke font when
// one is given, and left out without it.
struct StrokeFont;
void AddMenuFiles(const Description& description, const StrokeFont* font, ContentFiles& files);

// A file copied into the set from the checkout: its source and its path in the set.
using CopiedFile = std::pair<std::string, std::string>;

// The intro movie (none when the generator was built without a movie encoder).
void AddMovieFiles(ContentFiles& files);

// Writes the files and the copies into a fresh folder beside the content folder and puts
// it in place of the old one only when every file was written; the old folder is kept
// whole otherwise. Throws std::runtime_error with the reason.
void WriteContentFolder(const ContentFiles& files, const std::vector<CopiedFile>& copies, const std::string& folder);

} // namespace contentgen
