// Custom team skins: the model definitions, the team files and their checks, the extra
// vehicle entries, the stand-ins for cars from outside, the texture substitution while a
// car loads and the in-car reload.
#include "App/Source/VehicleData/customskin.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>
#include <utility>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/field_services.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeTexture.h"
#include "Framework/ContentScan.h"
#include "Framework/Dictionary.h"
#include "Framework/FileReplace.h"
#include "Framework/Fletcher.h"
#include "Framework/PathUtil.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "Platform/Graphics/ImageFiles.h"

namespace tarn {

// Gates BeginVehicle and ReloadSkin: while it is false no car is given a skin and the reload
// command posts a refusal. The records and vehicle entries already made are not touched by it.
bool CustomSkinManager::enabled = true;
// Makes CreateEntries a one-time step. Without it a second call would append another vehicle entry
// for each record; Reset clears it.
bool CustomSkinManager::entriesCreated = false;
// What each car model offers, filled by LoadModels. In a definition wheelColor is the highest
// colour number on offer and the textures name the model's own files; in a record of the list
// below the same fields hold what a team chose.
std::vector<CustomSkin> CustomSkinManager::models;
// The skins in use, from the team files and from GetTemplateRecord. Lookups hand out pointers into
// this vector, so adding or erasing a record invalidates any pointer still held.
std::vector<CustomSkin> CustomSkinManager::records;
// SubstituteTexture leaves its output empty while this is false, even when currentVehicle is set.
bool CustomSkinManager::substituting = false;
// Borrowed, not owned: the address of the entry last given to BeginVehicle, or null when that car
// has no record. The entry must stay alive and in place while SubstituteTexture may read it.
const VehicleInfo* CustomSkinManager::currentVehicle = nullptr;

namespace {

constexpr const char* kFolderName = "CustomSkins";
// MakeFileName, IsGeneratedName and the base car search in EnsureRemoteVehicle all rely on this
// one spelling. Changing it renames the generated entries, and names built with the old text are
// no longer recognised.
constexpr const char* kGeneratedPrefix = "CUSVEH_FILE";
// The team of records that come before the first [[[team]]] line of the whole load.
constexpr const char* kDefaultTeam = "CUSTOM TEAM";
// Team and model definition files are read in lines of at most this many characters;
// the rest of a longer line is dropped.
constexpr size_t kMaxLineLength = 255;
// How deep the team file search goes below the folder: a link that leads back up ends
// here instead of repeating the folder without end.
constexpr int kMaxFolderDepth = 8;
// Images larger than this are no skin; their check fails without reading them whole.
constexpr size_t kMaxImageBytes = 64u << 20;
// The reload command's message look.
constexpr int kMessageType = 3;
constexpr uint32_t kMessageColour = 0xFFA2D700;
constexpr float kMessageSeconds = 5.0f;

// Models, parameters, file names and vehicle paths are matched through this, so a team file may
// write them in any letter case. Slashes are not unified here: '/' and '\' count as different.
bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Line ends are cut at the end only, which lets files with carriage returns read the same as those
// without. For text made of blanks alone, begin reaches the size, the second loop stops at once
// and the result is empty.
std::string Trim(const std::string& text)
{
    size_t begin = 0;
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    size_t end = text.size();
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    return text.substr(begin, end - begin);
}

// A reverse search limited to position 0 can match only at the start, so the rest of the text is
// not scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The folder of a path, through its last '/' or '\'; empty without one.
std::string CustomskinFolderOf(const std::string& path)
{
    // The separator stays on the result, so callers can append a file name directly. Either slash
    // counts, whichever comes last.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads one line, at most kMaxLineLength characters of it; false at the end of the file.
bool CustomskinReadLine(VfsFile* file, std::string& line)
{
    line.clear();
    char buffer[kMaxLineLength + 1];
    bool any = false;
    // A line longer than the buffer arrives in several pieces. The loop goes on until a piece ends
    // in a line feed, so the tail is consumed and not taken for a new line: a line of 600
    // characters keeps its first 255 and the next call starts on the line after it.
    while (VfsGets(buffer, sizeof buffer, file)) {
        any = true;
        const size_t length = std::strlen(buffer);
        if (line.size() < kMaxLineLength)
            line.append(buffer, std::min(length, kMaxLineLength - line.size()));
        // The length test keeps the index valid when a piece begins with a zero byte and so
        // measures 0.
        if (length > 0 && buffer[length - 1] == '\n')
            break;
    }
    // A last line without a line feed still counts as read; false means that not one piece came.
    return any;
}

// Copies text into a fixed field, cut to fit.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text)
{
    // snprintf terminates the field even when the text is cut, so at most N - 1 characters are
    // kept.
    std::snprintf(field, N, "%s", text.c_str());
}

// Writes a file of the user's skins folder whole. The file layer serves the game's own
// content while the program runs and refuses writes there, so the user's files are
// written beside it; a file is either the old one or the complete new one.
bool WriteUserFile(const std::string& path, const std::string& bytes)
{
    std::string error;
    int renameResult = 0;
    return ReplaceFileAtomically(path, path + ".tmp", bytes, false, &error, &renameResult);
}

// A file's bytes, empty when there is none.
std::string ReadUserFile(const std::string& path)
{
    size_t size = 0;
    char* data = VfsLoadFile(path.c_str(), &size);
    std::string bytes = data ? std::string(data, size) : std::string();
    // The loaded buffer belongs to the caller and is released with free, which accepts null when
    // nothing was loaded.
    std::free(data);
    return bytes;
}

void Post(const char* text)
{
    MessageCenter::Post(text, kMessageType, kMessageColour, kMessageSeconds);
}

// The custom team files below folder, subfolders first, each folder in listing order.
void CollectTeamFiles(const std::string& folder, int depth, std::vector<std::string>& found)
{
    // The skins folder itself is depth 0, so folders down to depth 8 are searched and a call at
    // depth 9 returns at once.
    if (depth > kMaxFolderDepth)
        return;
    VfsFindData record;
    // This folder's own files are held back until its subfolders have added theirs. The order
    // matters beyond neatness: LoadTeams carries the team, driver and model names from one file
    // into the next.
    std::vector<std::string> files;
    const std::string pattern = folder + "*.*";
    if (VfsFindHandle* search = VfsFindFirstAll(pattern.c_str(), &record)) {
        do {
            const std::string name = record.name;
            if (record.attributes & kVfsAttributeDirectory) {
                // These two entries name the folder itself and its parent; following them would
                // collect the same files again at every depth.
                if (name != "." && name != "..")
                    CollectTeamFiles(folder + name + "/", depth + 1, found);
            } else if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".ini") == 0) {
                // A file called just ".ini" does not get here, because the name must be longer
                // than the four characters of the extension.
                files.push_back(folder + name);
            }
        } while (VfsFindNext(search, &record));
        VfsFindClose(search);
    }
    found.insert(found.end(), files.begin(), files.end());
}

// Where a file named in a team file lies: the file's own folder or its "textures"
// subfolder, with a trailing separator. A name that is absolute, holds a drive or leads
// out of the skins folder is never looked for, so a skin only opens files of its own.
bool LocateSkinFile(const std::string& teamFolder, const std::string& value, std::string& folder)
{
    // An empty value is refused too. Joined to a folder it would name the folder and not a file.
    if (value.empty() || value[0] == '/' || value[0] == '\\' || value.find(':') != std::string::npos)
        return false;
    const std::string root = CustomSkinManager::GetFolder(true, true);
    // The team file's own folder is tried first, so a file there wins over one of the same name in
    // "textures".
    for (const std::string& candidate : {teamFolder, teamFolder + "textures/"}) {
        const std::string path = candidate + value;
        // The containment test is what stops a value such as "../../x.dds", which the checks above
        // let through. A value with a subfolder, such as "red/body.dds", is allowed: folder then
        // receives only the candidate, and callers join it with the whole value again.
        if (IsInsideFolder(path, root) && VfsGetPathKind(path.c_str()) == kVfsPathFile) {
            folder = candidate;
            return true;
        }
    }
    return false;
}

// The header of an image file; false when it cannot be read or is no image.
bool ReadImageInfo(const std::string& path, plat::gfx::ImageInfo& info)
{
    VfsFile* file = VfsOpenSmall(path.c_str(), kMaxImageBytes, nullptr);
    if (!file)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    size_t got = 0;
    while ((got = VfsRead(block, 1, sizeof block, file)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    // A read that returns 0 may mean the end or an error, so the file is asked before it is
    // closed. A partly read image is refused even if its header came through.
    const bool failed = VfsReadFailed(file);
    VfsClose(file);
    std::string error;
    return !failed && plat::gfx::GetImageInfo(bytes.data(), bytes.size(), 0, &info, &error);
}

// Checks a menu image or flag; clears it when it is not fit.
void CheckPicture(const CustomSkin& record, std::string& name, std::string& folder, int maxWidth, int maxHeight,
                  const char* sizeText)
{
    // No name means the team file set no such picture, which is no error and is not logged.
    if (name.empty())
        return;
    const std::string path = folder + name;
    plat::gfx::ImageInfo info;
    bool good = false;
    // The format and size are looked at only after the header was read; on failure info holds
    // nothing to judge.
    if (!ReadImageInfo(path, info))
        CustomSkinManager::LogError("Failed to load texture '" + path + "' for car [" + record.model + "]\n");
    else if (info.format != plat::gfx::kFormatA8R8G8B8 && info.format != plat::gfx::kFormatX8R8G8B8)
        CustomSkinManager::LogError("Texture format for texture '" + path +
                                    "' is invalid. It should be A8R8G8B8 or X8R8G8B8. TGA file format\n");
    else if (info.width > maxWidth || info.height > maxHeight)
        CustomSkinManager::LogError("Texture size is invalid for texture '" + path + "' Size is restricted to max " +
                                    sizeText + "px. TGA file format\n");
    else
        good = true;
    // Only the picture is given up, and the record stays. Validate is stricter with body textures,
    // where one bad file drops the whole record.
    if (!good) {
        name.clear();
        folder.clear();
    }
}

const CustomSkin* CustomskinFindModel(const std::string& model)
{
    // Two graphics files can each define the same model name. The first definition in the list
    // answers, which is the order of LoadModels' joined text.
    for (const CustomSkin& m : CustomSkinManager::models)
        if (SameName(m.model, model))
            return &m;
    return nullptr;
}

bool IsTemplate(const CustomSkin& record)
{
    // Unlike the other name tests this comparison minds letter case, so a team file that spells
    // the two names differently does not make a template record.
    return record.team == CustomSkinManager::kTemplateTeam && record.profile == CustomSkinManager::kTemplateProfile;
}

// "CUSVEH_FILE_" and 1 to 10 decimal digits, as MakeFileName writes them.
bool IsGeneratedName(const std::string& name)
{
    const std::string prefix = std::string(kGeneratedPrefix) + "_";
    // The prefix is 12 characters, so an accepted name has 13 to 22. Ten digits is the longest an
    // unsigned 32-bit number prints, as in 4294967295. The prefix may be in any letter case.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 10 || strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// A path in '/' form, each part checked: no "..", no ".", no empty part, no drive.
bool CleanRelativeParts(const std::string& path, std::string& out)
{
    out.clear();
    if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    // The bound includes the size itself so that a trailing slash is seen: "a/b/" leaves start at
    // 4, the last part is empty and the path is refused. "a\b" comes out as "a/b". On refusal out
    // may hold the parts gathered so far.
    while (start <= path.size()) {
        const size_t end = std::min(path.find_first_of("\\/", start), path.size());
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        out += part;
        if (end == path.size())
            break;
        out += '/';
        start = end + 1;
    }
    return true;
}

std::string SlashForm(std::string path)
{
    // Characters are swapped one for one, so the length stays the same and prefixes can be
    // compared by length afterwards.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Reloads the record's textures found on the instance's materials, then its children's.
void ReloadInstance(cubeInstance* instance, CustomSkin& record)
{
    if (!instance)
        return;
    for (int g = 0; g < instance->geometries.GetCount(); ++g) {
        cubeGeometry* geometry = instance->geometries.GetAt(g);
        if (!geometry)
            continue;
        for (int i = 0; i < geometry->groupCount; ++i) {
            const cubeVertexGroup& group = geometry->groups[i];
            cubeMaterial* material = group.material;
            if (!material)
                continue;
            // Only stage 0 is examined and replaced; textures on other stages stay as they are.
            cubeTexture* texture = material->GetStageTexture(&group, 0);
            if (!texture || !texture->GetName())
                continue;
            // Folders are left out of the comparison, so a texture is recognised by its file name
            // alone wherever it was loaded from. The name is copied here, before the material's
            // texture is replaced.
            const std::string textureName = NameOf(texture->GetName());
            for (SkinTexture& entry : record.textures) {
                // An entry is tried once per reload command, whether its load works or fails, so
                // one message is posted for it. ReloadSkin clears the flags when the whole tree
                // has been walked.
                if (entry.reloaded || !SameName(NameOf(entry.fileName), textureName))
                    continue;
                const int result = material->SetStageTextureFromFile(0, (entry.folder + entry.fileName).c_str());
                char text[512];
                std::snprintf(text, sizeof text, "%s: %s",
                              Dictionary::Translate(result == 0 ? "Reloaded texture" : "Failed to reload texture"),
                              entry.fileName.c_str());
                Post(text);
                entry.reloaded = true;
                break;
            }
        }
    }
    for (int c = 0; c < instance->children.GetCount(); ++c)
        ReloadInstance(instance->children.GetAt(c), record);
}

} // namespace

// ---- Paths and the error log ----

std::string CustomSkinManager::GetFolder(bool inUserFolder, bool trailingSeparator)
{
    std::string folder = kFolderName;
    if (inUserFolder) {
        const std::string& user = gConfig.GetUserDir();
        // A separator is added only when the user folder is set and does not already end in one.
        // With no user folder the result is the bare folder name, relative to the working
        // directory.
        folder = user + (user.empty() || user.back() == '/' || user.back() == '\\' ? "" : "/") + kFolderName;
        // Made here because every user-side path comes through this method, so the log, template
        // and readme writers need not create the folder themselves.
        CreateDirectoryPath(folder);
    }
    // User paths end in '/' and content paths in '\'. Code that compares or splits these paths
    // must accept both.
    if (trailingSeparator)
        folder += inUserFolder ? "/" : "\\";
    return folder;
}

std::string CustomSkinManager::GetErrorLogPath(bool inUserFolder) { return GetFolder(inUserFolder, true) + "Errors.log"; }
std::string CustomSkinManager::GetReadmePath(bool inUserFolder) { return GetFolder(inUserFolder, true) + "Readme.txt"; }
std::string CustomSkinManager::GetTemplatePath(bool inUserFolder) { return GetFolder(inUserFolder, true) + "Template.txt"; }

void CustomSkinManager::LogError(const std::string& text)
{
    if (text.empty())
        return;
    const std::string path = GetErrorLogPath(true);
    // Appending means reading the whole log and writing it back with the new text at its end, so
    // each message costs more as the log grows. Callers supply the line feed themselves.
    WriteUserFile(path, ReadUserFile(path) + text);
}

CustomSkinManager::LineKind CustomSkinManager::ClassifyLine(const std::string& line, std::string& key, std::string& value)
{
    key.clear();
    value.clear();
    const std::string text = Trim(line);
    if (text.empty())
        return kLineEmpty;
    if (text[0] == '#')
        return kLineComment;
    // Takes n characters off both ends. It cannot underflow: the opening and closing brackets are
    // different characters and cannot overlap, so a text that passed both tests is at least 2 * n
    // long.
    const auto between = [&](size_t n) { key = text.substr(n, text.size() - 2 * n); };
    // The longest bracket run must be tested first, since "[[[Red]]]" also begins and ends like a
    // driver or a model line. Here it gives a team with the key "Red".
    if (StartsWith(text, "[[[") && EndsWith(text, "]]]")) {
        between(3);
        return kLineTeam;
    }
    if (StartsWith(text, "[[") && EndsWith(text, "]]")) {
        between(2);
        return kLineDriver;
    }
    if (StartsWith(text, "[") && EndsWith(text, "]") && text.size() >= 2) {
        between(1);
        return kLineModel;
    }
    // The first '=' splits the line, so a value may contain more of them: " BODY = a=b.dds " gives
    // the key "BODY" and the value "a=b.dds". A '#' further along the line is part of the value,
    // because comments are recognised only at the start.
    const size_t equals = text.find('=');
    if (equals != std::string::npos) {
        key = Trim(text.substr(0, equals));
        value = Trim(text.substr(equals + 1));
        return kLineKeyValue;
    }
    return kLineOther;
}

// ---- Start-up ----

void CustomSkinManager::LoadModels()
{
    // One definition per graphics file and model, in the order of their joined text.
    std::map<std::string, std::pair<std::string, std::string>> pairs;
    // Many vehicles share a graphics file and a model; the map keeps the first pair for each
    // joined key, so each definition file is read once per model. A graphics path cut to "x/car"
    // and the model "GT" join to "x/car|GT|".
    for (int i = 0; i < RaceSetup::GetVehicleCount(); ++i) {
        const VehicleInfo* entry = RaceSetup::GetVehicleAt(i);
        std::string path = NormalizePath(entry->graphicsFile);
        const size_t dot = path.find('.');
        if (dot != std::string::npos)
            path.resize(dot);
        pairs.emplace(path + "|" + entry->model + "|", std::make_pair(path, std::string(entry->model)));
    }
    for (const auto& [joined, pair] : pairs) {
        VfsFile* file = VfsOpen(ContentFilePath(pair.first + ".ini").c_str(), "r");
        // A model without a definition file is normal. It offers no custom textures, and team
        // lines for it are then logged as invalid parameters.
        if (!file)
            continue;
        CustomSkin* model = nullptr;
        std::string line, key, value;
        while (CustomskinReadLine(file, line)) {
            if (ClassifyLine(line, key, value) != kLineKeyValue)
                continue;
            // The definition is added at the first key and value, so a file without any leaves
            // none behind. The pointer stays good because at most one definition is added per
            // file, and it is fetched anew for the next.
            if (!model) {
                models.emplace_back();
                model = &models.back();
                model->model = pair.second;
            }
            if (SameName(key, "CUSTOMWHEELS")) {
                model->wheelColor = static_cast<uint8_t>(std::atoi(value.c_str()));
            } else {
                SkinTexture texture;
                texture.parameter = key;
                // In a definition both names are the model's own texture. GetModelTexture hands
                // baseTexture on to the records, where fileName becomes the replacement.
                texture.fileName = texture.baseTexture = value;
                model->textures.push_back(std::move(texture));
            }
        }
        VfsClose(file);
    }
}

void CustomSkinManager::LoadTeams()
{
    // The log starts afresh here, so errors logged before this call are lost, while those from
    // Validate and MakeEntries are added after it. LoadModels must have run first, since each key
    // is checked against the models. Records are added to those already present.
    DeleteFileForced(GetErrorLogPath(true).c_str());
    std::vector<std::string> files;
    CollectTeamFiles(GetFolder(true, true), 0, files);

    // These three outlive the file loop, so a file that lacks a header continues with the names
    // last seen in the file before it.
    std::string team = kDefaultTeam, driver, model;
    for (const std::string& path : files) {
        VfsFile* file = VfsOpen(path.c_str(), "r");
        if (!file)
            continue;
        const std::string teamFolder = CustomskinFolderOf(path);
        bool pending = false;
        CustomSkin record;
        // Ends the record being built, if there is one. The record has been moved from by then, so
        // it is replaced with an empty one before it is used again.
        const auto finish = [&] {
            if (pending)
                records.push_back(std::move(record));
            pending = false;
            record = CustomSkin();
        };
        // Starts a record only when an accepted key needs it, taking the header names in force at
        // that moment. Headers without usable keys therefore produce no record.
        const auto current = [&]() -> CustomSkin& {
            if (!pending) {
                pending = true;
                record = CustomSkin();
                record.profile = driver;
                record.model = model;
                record.team = team;
            }
            return record;
        };
        std::string line, key, value;
        while (CustomskinReadLine(file, line)) {
            switch (ClassifyLine(line, key, value)) {
            case kLineDriver:
                // Closing the record at each header makes the keys that follow start a new one.
                // "[[A]]", "[M]", "body=x.dds", "[[B]]", "body=y.dds" gives two records, both for
                // model M, because a driver line leaves the model name in force.
                finish();
                driver = key;
                break;
            case kLineTeam:
                finish();
                team = key;
                break;
            case kLineModel:
                finish();
                model = key;
                break;
            case kLineKeyValue:
                if (SameName(key, "WHEELCOLOR")) {
                    const int offered = GetModelWheelColors(model);
                    if (offered > 0) {
                        // The number is taken as a byte, as the files have always had it.
                        const long long number = std::strtoll(value.c_str(), nullptr, 10);
                        const uint8_t colour = static_cast<uint8_t>(number);
                        // With 6 colours offered, 258 becomes the byte 2 and is accepted, while
                        // 256 becomes 0 and is refused. Text that is no number also reads as 0.
                        if (colour >= 1 && colour <= offered)
                            current().wheelColor = colour;
                        else
                            LogError("WARNING! Custom wheels color value can't be 0 and has a max value of " +
                                     std::to_string(offered) + " for car [" + model + "]" + " Custom wheels disabled...\n");
                    } else {
                        LogError(std::string("WARNING! ") + "Custom wheels color is not defined for car [" + model + "]\n");
                    }
                    break;
                }
                {
                    std::string folder;
                    // Each key other than WHEELCOLOR names a file, and the file is sought before
                    // the key is checked. A line left blank, such as "body=" from the template, is
                    // therefore logged as a missing file, and so is an unknown key whose file does
                    // not exist.
                    if (!LocateSkinFile(teamFolder, value, folder)) {
                        LogError("Could not find texture file [" + value + "]!\n");
                        break;
                    }
                    if (SameName(key, "MENUIMAGE")) {
                        // current() has to come before record is touched directly: it may replace
                        // record with a fresh one, which would wipe a folder stored earlier.
                        current().menuImage = value;
                        record.menuImageFolder = folder;
                    } else if (SameName(key, "MENUFLAG")) {
                        current().menuFlag = value;
                        record.menuFlagFolder = folder;
                    } else if (SameName(key, "INGAMEFLAG")) {
                        current().ingameFlag = value;
                        record.ingameFlagFolder = folder;
                    } else if (!HasModelParameter(model, key)) {
                        LogError("Invalid parameter '" + key + "' for car [" + model + "]\n");
                    } else {
                        CustomSkin& target = current();
                        // A parameter given twice for one record reuses its entry, so the later
                        // line wins and no duplicate is stored.
                        SkinTexture* texture = FindTexture(target, key);
                        if (!texture) {
                            target.textures.emplace_back();
                            texture = &target.textures.back();
                        }
                        texture->parameter = key;
                        texture->fileName = value;
                        texture->folder = folder;
                        // This is the name SubstituteTexture compares with the engine's request;
                        // fileName and folder say what to load in its place.
                        texture->baseTexture = GetModelTexture(model, key);
                    }
                }
                break;
            default:
                break;
            }
        }
        // The end of the file closes the last record just as a header would; without this it would
        // be lost.
        finish();
        VfsClose(file);
    }
}

void CustomSkinManager::WriteTemplate()
{
    // The text is built from the loaded models, so LoadModels has to run first. The file is
    // replaced whole on each call, and edits made to it do not last.
    std::string text = "### Custom skin template ###";
    text += "\n[[[TEAM_NAME]]]\n[[DRIVER_NAME]]\n";
    for (const CustomSkin& model : models) {
        text += "[" + model.model + "]\n";
        for (const SkinTexture& texture : model.textures)
            text += texture.parameter + "=\n";
        if (model.wheelColor > 0)
            text += "WHEELCOLOR=\n";
        text += "\n";
    }
    WriteUserFile(GetTemplatePath(true), text);
}

void CustomSkinManager::InstallReadme()
{
    const std::string target = GetReadmePath(true);
    // An existing readme is left alone, so a copy the player has changed is not overwritten.
    if (VfsGetPathKind(target.c_str()) != kVfsPathMissing)
        return;
    size_t size = 0;
    char* data = VfsLoadFile(ContentFilePath(GetReadmePath(false)).c_str(), &size);
    if (data)
        WriteUserFile(target, std::string(data, size));
    std::free(data);
}

void CustomSkinManager::Validate()
{
    // The index moves on only when a record is kept. Erasing shifts the next record into place i,
    // so advancing there would skip it. The messages are logged before the erase, while the
    // reference is still valid.
    for (size_t i = 0; i < records.size();) {
        CustomSkin& record = records[i];
        // The profile is empty when keys come before any [[driver]] line, or when that line is
        // "[[]]".
        if (record.profile.empty()) {
            LogError("Missing profile name for car [" + record.model + "] Load failed!\n");
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // The loop goes on after a failure so that every bad texture of the record reaches the log
        // in one run.
        bool failed = false;
        for (const SkinTexture& texture : record.textures) {
            const std::string path = texture.folder + texture.fileName;
            plat::gfx::ImageInfo info;
            if (!ReadImageInfo(path, info)) {
                LogError("Failed to load texture '" + path + "' for car [" + record.model + "]\n");
                failed = true;
            } else if (info.format != plat::gfx::kFormatDXT1 && info.format != plat::gfx::kFormatDXT5) {
                LogError("Texture format for texture '" + path +
                         "' is invalid. It should be DXT1 or DXT5. DDS file format\n");
                failed = true;
            }
        }
        if (failed) {
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // The limits are inclusive: an image of 512 by 512 passes and one 513 wide is cleared.
        CheckPicture(record, record.menuImage, record.menuImageFolder, 512, 512, "512x512");
        CheckPicture(record, record.menuFlag, record.menuFlagFolder, 64, 64, "64x64");
        CheckPicture(record, record.ingameFlag, record.ingameFlagFolder, 64, 32, "64x32");
        ++i;
    }
}

// ---- Vehicle entries ----

std::string CustomSkinManager::MakeFileName(const CustomSkin& record)
{
    // The name depends on nothing but these three texts, so the same record gets the same name in
    // each run. It is at most 22 characters long, well within the buffer. Altering the text or its
    // padding to an even length would change the names of existing entries.
    std::string text = record.profile + record.team + record.model;
    if (text.size() % 2 != 0)
        text += "0";
    char name[64];
    std::snprintf(name, sizeof name, "%s_%u", kGeneratedPrefix, FletcherChecksum::Compute(text.data(), text.size()));
    return name;
}

void CustomSkinManager::CreateEntries()
{
    if (entriesCreated)
        return;
    // Validation comes first so that entries are made only for records whose profile and textures
    // passed.
    Validate();
    MakeEntries();
    entriesCreated = true;
}

void CustomSkinManager::MakeEntries()
{
    // Printed with five digits, so the first entry gets "01000" and the next "01001". It advances
    // only when an entry is made, and skipped records leave no gap.
    int counter = 1000;
    for (CustomSkin& record : records) {
        const VehicleInfo* base = nullptr;
        // The first vehicle of the model in list order becomes the base; its fields are copied and
        // then partly overwritten below.
        for (int i = 0; i < RaceSetup::GetVehicleCount() && !base; ++i)
            if (SameName(RaceSetup::GetVehicleAt(i)->model, record.model))
                base = RaceSetup::GetVehicleAt(i);
        if (!base) {
            LogError("Non existent vehicle model: [" + record.model + "] referenced in in profile [[" + record.profile +
                     "]].\n");
            continue;
        }
        auto entry = std::make_unique<VehicleInfo>(*base);
        CopyField(entry->team, record.team);
        char number[16];
        std::snprintf(number, sizeof number, "%05d", counter);
        CopyField(entry->number, number);
        CopyField(entry->driver[0], record.profile);
        entry->driver[1][0] = '\0';
        // The entry shares its base car's folder and differs in the file part, for example
        // "x/base.veh" gives "x/CUSVEH_FILE_123".
        entry->filePath = CustomskinFolderOf(base->filePath) + MakeFileName(record);
        // Zero means the team chose no wheel colour, and the base car's text is kept.
        if (record.wheelColor != 0)
            entry->genString[0] = std::to_string(record.wheelColor)[0];
        // This path ties the record to its entry for SubstituteTexture and for
        // FindRecordByVehicleFile. It must be taken before the append, which moves the entry away.
        record.vehicleFile = entry->filePath;
        RaceSetup::AppendVehicle(std::move(entry));
        ++counter;
    }
}

VehicleInfo* CustomSkinManager::MakeEntry(const std::string& carFile, CustomSkin& record, const char* fileName)
{
    // Null is returned when the base car is not in the vehicle list; neither the list nor the
    // record has been changed by then.
    const int index = RaceSetup::FindVehicleIndex(carFile.c_str());
    if (index < 0)
        return nullptr;
    const VehicleInfo* base = RaceSetup::GetVehicleAt(index);
    auto entry = std::make_unique<VehicleInfo>(*base);
    CopyField(entry->team, record.team);
    // A name supplied by the caller wins over the computed one, so the entry can carry the same
    // path as the car it stands for.
    entry->filePath = CustomskinFolderOf(base->filePath) + (fileName && *fileName ? std::string(fileName) : MakeFileName(record));
    CopyField(entry->driver[0], record.profile);
    CopyField(entry->number, "02000");
    record.vehicleFile = entry->filePath;
    return RaceSetup::AppendVehicle(std::move(entry));
}

CustomSkin* CustomSkinManager::GetTemplateRecord(const std::string& carFile, const char* fileName)
{
    const int index = RaceSetup::FindVehicleIndex(carFile.c_str());
    if (index < 0)
        return nullptr;
    const VehicleInfo* base = RaceSetup::GetVehicleAt(index);
    CustomSkin fresh;
    fresh.team = kTemplateTeam;
    fresh.profile = kTemplateProfile;
    fresh.model = base->model;
    // The entry MakeEntry makes for this record is named so; a record already made for
    // that entry is the one to reuse.
    const std::string entryPath =
        CustomskinFolderOf(base->filePath) + (fileName && *fileName ? std::string(fileName) : MakeFileName(fresh));
    // A template record matches only once MakeEntry has set its vehicleFile. The pointer returned
    // here or below points into records and lasts until that vector next changes.
    for (CustomSkin& record : records)
        if (IsTemplate(record) && SameName(record.model, base->model) && SameName(record.vehicleFile, entryPath))
            return &record;
    SkinTexture body;
    body.parameter = "body";
    body.fileName = "default.dds";
    // Empty when the model defines no "body" parameter.
    body.baseTexture = GetModelTexture(base->model, "body");
    fresh.textures.push_back(std::move(body));
    records.push_back(std::move(fresh));
    return &records.back();
}

VehicleInfo* CustomSkinManager::EnsureRemoteVehicle(const char* vehicleFile, const char* fileName)
{
    // Null has two meanings here: the vehicle is already listed and nothing is needed, or the
    // request was refused. The refusals below are traced, this case is not.
    if (!vehicleFile || RaceSetup::FindVehicleByFile(vehicleFile))
        return nullptr;
    const std::string path = vehicleFile;
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) {
        TRACE(1, "Remote custom car \"%s\" names no folder", vehicleFile);
        return nullptr;
    }
    std::string folder;
    const std::string vehicles = SlashForm(RaceSetup::GetVehicleFolder());
    // The order of the tests matters: folder is filled by CleanRelativeParts, and the length and
    // prefix tests after it read the result. For a vehicles folder "V/", the path
    // "V\gt\CUSVEH_FILE_12" gives the folder "V/gt" and passes, while one under "W" or with ".."
    // in it is refused.
    if (!IsGeneratedName(path.substr(slash + 1)) || (fileName && *fileName && !IsGeneratedName(fileName)) ||
        !CleanRelativeParts(path.substr(0, slash), folder) || folder.size() + 1 < vehicles.size() ||
        strncasecmp((folder + "/").c_str(), vehicles.c_str(), vehicles.size()) != 0) {
        TRACE(1, "Remote custom car \"%s\" is no custom car of the vehicles folder: ignored", vehicleFile);
        return nullptr;
    }
    // The base car: the shipped car of that folder or below that comes first by path,
    // as a sorted scan of the folder would find it.
    const std::string prefix = folder + "/";
    const VehicleInfo* base = nullptr;
    std::string basePath;
    for (int i = 0; i < RaceSetup::GetVehicleCount(); ++i) {
        const VehicleInfo* entry = RaceSetup::GetVehicleAt(i);
        const std::string candidate = SlashForm(entry->filePath);
        if (entry->filePath.find(kGeneratedPrefix) != std::string::npos ||
            strncasecmp(candidate.c_str(), prefix.c_str(), prefix.size()) != 0)
            continue;
        if (!base || strcasecmp(candidate.c_str(), basePath.c_str()) < 0) {
            base = entry;
            basePath = candidate;
        }
    }
    if (!base) {
        TRACE(1, "Remote custom car \"%s\" has no base car", vehicleFile);
        return nullptr;
    }
    const std::string carFile = base->filePath;
    // The same file name goes to both calls. GetTemplateRecord works out the entry path from it
    // when looking for a record to reuse, and MakeEntry stores that path in the record.
    CustomSkin* record = GetTemplateRecord(carFile, fileName);
    return record ? MakeEntry(carFile, *record, fileName) : nullptr;
}

void CustomSkinManager::RemoveTemplates()
{
    for (auto it = records.begin(); it != records.end();) {
        if (!IsTemplate(*it)) {
            ++it;
            continue;
        }
        // The vehicle entry is removed first because its path is kept only in the record about to
        // be erased. A negative index means there is no such entry, and the record still goes.
        const int index = RaceSetup::FindVehicleIndex(it->vehicleFile.c_str());
        if (index >= 0)
            RaceSetup::RemoveVehicle(index);
        it = records.erase(it);
    }
}

CustomSkin* CustomSkinManager::FindRecordByVehicleFile(const char* path)
{
    if (!path)
        return nullptr;
    // Records without textures, such as those that only set a wheel colour, are passed over: they
    // have nothing to reload.
    for (CustomSkin& record : records)
        if (!record.textures.empty() && SameName(record.vehicleFile, path))
            return &record;
    return nullptr;
}

void CustomSkinManager::ReloadSkin(Slot* slot)
{
    if (!enabled) {
        Post(Dictionary::Translate("Reload skin disallowed"));
        return;
    }
    // A null slot leads to the same message as a car without a skin. Past the check below slot is
    // known to be set, since a record is found only through it.
    CustomSkin* record = slot ? FindRecordByVehicleFile(FieldServices::GetVehicleFile(*slot)) : nullptr;
    if (!record) {
        Post(Dictionary::Translate("Selected car is not a custom skin car"));
        return;
    }
    ReloadInstance(FieldServices::GetGraphics(*slot).root, *record);
    // The flags are cleared after the walk so that the next command loads every texture again.
    for (SkinTexture& texture : record->textures)
        texture.reloaded = false;
}

// ---- Lookups ----

uint8_t CustomSkinManager::GetModelWheelColors(const std::string& model)
{
    // An unknown model answers 0, the same as a model without wheel colours, and LoadTeams then
    // logs the WHEELCOLOR line.
    const CustomSkin* m = CustomskinFindModel(model);
    return m ? m->wheelColor : 0;
}

bool CustomSkinManager::HasModelParameter(const std::string& model, const std::string& parameter)
{
    const CustomSkin* m = CustomskinFindModel(model);
    if (m)
        for (const SkinTexture& texture : m->textures)
            if (SameName(texture.parameter, parameter))
                return true;
    return false;
}

SkinTexture* CustomSkinManager::FindTexture(CustomSkin& record, const std::string& parameter)
{
    for (SkinTexture& texture : record.textures)
        if (SameName(texture.parameter, parameter))
            return &texture;
    return nullptr;
}

std::string CustomSkinManager::GetModelTexture(const std::string& model, const std::string& parameter)
{
    const CustomSkin* m = CustomskinFindModel(model);
    if (m)
        for (const SkinTexture& texture : m->textures)
            if (SameName(texture.parameter, parameter))
                return texture.baseTexture;
    return std::string();
}

// ---- Texture substitution ----

bool CustomSkinManager::BeginVehicle(const VehicleInfo& entry)
{
    bool recordFound = false;
    // The car is matched by its first driver's name and its model, not by file path. The path is
    // compared later, in SubstituteTexture.
    if (enabled && CustomskinFindModel(entry.model))
        for (const CustomSkin& record : records)
            if (SameName(record.profile, entry.driver[0]) && SameName(record.model, entry.model)) {
                recordFound = true;
                break;
            }
    // Cleared when no record fits, so the textures of the car begun before are not given to this
    // one.
    currentVehicle = recordFound ? &entry : nullptr;
    return recordFound;
}

void CustomSkinManager::SubstituteTexture(const char* requested, char* out, int size)
{
    if (!out || size <= 0)
        return;
    // Set before any other test, so an empty text is the answer for "use the original" on every
    // path out of this method.
    out[0] = '\0';
    if (!substituting || !currentVehicle || !requested)
        return;
    for (const CustomSkin& record : records) {
        if (!SameName(record.vehicleFile, currentVehicle->filePath))
            continue;
        // Only the first record of the car is asked; its first matching entry decides.
        for (const SkinTexture& texture : record.textures)
            if (SameName(texture.baseTexture, requested)) {
                // A record entry without a file name yields an empty path, which also means no
                // replacement.
                const std::string path = texture.fileName.empty() ? "" : texture.folder + texture.fileName;
                // A path the engine's buffer cannot hold is no replacement.
                if (path.size() < static_cast<size_t>(size))
                    std::snprintf(out, static_cast<size_t>(size), "%s", path.c_str());
                return;
            }
        return;
    }
}

void CustomSkinManager::Reset()
{
    // Only this class's own state goes back to its start values. Vehicle entries already appended
    // stay in the vehicle list, and CreateEntries will run again on its next call.
    enabled = true;
    entriesCreated = false;
    models.clear();
    records.clear();
    substituting = false;
    currentVehicle = nullptr;
}

} // namespace tarn
