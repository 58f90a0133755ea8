/*
 * Turns skin files into records and holds one of them as the menus' current skin. Each file is
 * loaded into a tree of keys, and its known keys are copied over the record's defaults; a folder
 * scan does this for each skin file it finds. MakeCurrent copies a record into a file-level
 * variable, and the colour, hue and texture folder getters answer from that copy through
 * GetCurrent. Until a skin is set, or after Reset, they return their fallback values. Nothing here
 * takes a lock around the shared copy.
 */
#include "App/Source/Menu/menuskin.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"

namespace tarn {

namespace {

struct CurrentSkin {
    bool set = false;
    MenuSkinRecord skin;
};
CurrentSkin gCurrentSkin;

// A value as the skin means it: one pair of surrounding double quotes is not part of it.
std::string Unquoted(const char* value)
{
    std::string text = value ? value : "";
    // The size test keeps a lone quote as it is, since one character cannot be both ends of a
    // pair. Only the outer pair goes: ""x"" becomes "x".
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

// Sets a text field from the key when the file has it.
void MenuskinReadText(const ConfigTree& tree, const char* key, std::string& field)
{
    if (const char* value = tree.GetValue(key))
        field = Unquoted(value);
}

const char* MenuskinSkipBlanks(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

bool HasSkinExtension(const char* name)
{
    // The name must be longer than the extension, so "a.skin" passes and a file called just
    // ".skin" does not.
    const size_t length = std::strlen(name);
    return length > 5 && strcasecmp(name + length - 5, ".skin") == 0;
}

void CollectSkins(const std::string& folder, int depth, std::vector<MenuSkinRecord>& skins)
{
    // Folder links can loop; no real skin tree is this deep.
    constexpr int kMaxDepth = 16;
    // The starting folder has depth 0, so it and sixteen levels of subfolders are read.
    if (depth > kMaxDepth)
        return;
    VfsFindData entry;
    const std::string prefix = folder.empty() ? std::string() : folder + "\\";
    VfsFindHandle* search = VfsFindFirstAll((prefix + "*").c_str(), &entry);
    if (!search)
        return;
    do {
        const std::string path = prefix + entry.name;
        if (entry.attributes & kVfsAttributeDirectory) {
            CollectSkins(path, depth + 1, skins);
        } else if (HasSkinExtension(entry.name)) {
            // A fresh record for each file, because Read leaves fields without a key untouched and
            // would otherwise carry over values of the skin before.
            MenuSkinRecord skin;
            if (MenuSkin::Read(path.c_str(), skin))
                skins.push_back(std::move(skin));
        }
    } while (VfsFindNext(search, &entry));
    VfsFindClose(search);
}

} // namespace

bool MenuSkin::Read(const char* fileName, MenuSkinRecord& skin)
{
    ConfigTree tree;
    if (!fileName || !tree.LoadFile(fileName, nullptr, kMaxFileBytes))
        return false;

    MenuskinReadText(tree, "Name", skin.name);
    MenuskinReadText(tree, "ApplicationName", skin.applicationName);
    MenuskinReadText(tree, "Icon", skin.icon);
    MenuskinReadText(tree, "Intro", skin.intro);
    MenuskinReadText(tree, "Music", skin.music);
    MenuskinReadText(tree, "TextureFolder", skin.textureFolder);
    // Surface names are appended to the folder as they are.
    if (!skin.textureFolder.empty() && skin.textureFolder.back() != '\\' && skin.textureFolder.back() != '/')
        skin.textureFolder += '\\';

    if (const char* value = tree.GetValue("TrackImageHue")) {
        const std::string text = Unquoted(value);
        char* end = nullptr;
        errno = 0;
        const float hue = std::strtof(text.c_str(), &end);
        // strtof also accepts "inf" and "nan", hence the finite test, and it sets errno but never
        // clears it, hence the reset above. Text after the number is ignored, and a rejected value
        // leaves the default hue.
        if (end != text.c_str() && errno == 0 && std::isfinite(hue))
            skin.trackImageHue = hue;
    }

    if (const ConfigNode* colours = tree.Find("MenuColors")) {
        for (int i = 0, n = colours->CountChildren(); i < n; ++i) {
            const ConfigNode* child = colours->GetChild(i);
            uint32_t argb = 0;
            if (!child || !ParseColor(Unquoted(child->GetValue()).c_str(), argb))
                continue;
            std::string name = child->GetName();
            for (char& c : name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // Repeated names are all kept; GetMenuColor returns the first.
            skin.menuColors.emplace_back(std::move(name), argb);
        }
    }
    TRACE(2, "Read menu skin \"%s\" from %s", skin.name.c_str(), fileName);
    return true;
}

std::vector<MenuSkinRecord> MenuSkin::ReadAll(const std::string& folder)
{
    std::vector<MenuSkinRecord> skins;
    CollectSkins(folder, 0, skins);
    return skins;
}

void MenuSkin::MakeCurrent(const MenuSkinRecord& skin)
{
    gCurrentSkin.skin = skin;
    gCurrentSkin.set = true;
}

const MenuSkinRecord* MenuSkin::GetCurrent() { return gCurrentSkin.set ? &gCurrentSkin.skin : nullptr; }

void MenuSkin::Reset() { gCurrentSkin = CurrentSkin{}; }

// Colours with an alpha of 128 or more come back negative, so a caller must compare with -1 and
// not test for a value below zero.
int32_t MenuSkin::GetMenuColor(const char* name)
{
    const MenuSkinRecord* skin = GetCurrent();
    if (!skin || !name)
        return -1;
    for (const auto& [colourName, argb] : skin->menuColors)
        if (strcasecmp(colourName.c_str(), name) == 0)
            return static_cast<int32_t>(argb);
    return -1;
}

float MenuSkin::GetTrackImageHue()
{
    const MenuSkinRecord* skin = GetCurrent();
    return skin ? skin->trackImageHue : kDefaultTrackImageHue;
}

// The pointer reaches into the current record, so it must not be kept across MakeCurrent or Reset.
const char* MenuSkin::GetTextureFolder()
{
    const MenuSkinRecord* skin = GetCurrent();
    return skin ? skin->textureFolder.c_str() : "";
}

bool MenuSkin::ParseColor(const char* text, uint32_t& argb)
{
    static constexpr char kKey[] = "COLORARGB";
    if (!text)
        return false;
    text = MenuskinSkipBlanks(text);
    if (strncasecmp(text, kKey, sizeof kKey - 1) != 0)
        return false;
    text = MenuskinSkipBlanks(text + sizeof kKey - 1);
    if (*text++ != '=')
        return false;
    text = MenuskinSkipBlanks(text);
    // The opening bracket is optional, and whatever follows the fourth number is not looked at.
    if (*text == '(')
        text = MenuskinSkipBlanks(text + 1);

    uint32_t packed = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*text != ',')
                return false;
            text = MenuskinSkipBlanks(text + 1);
        }
        char* end = nullptr;
        errno = 0;
        long value = std::strtol(text, &end, 10);
        if (end == text)
            return false;
        // On overflow strtol returns the nearest limit of long, so its sign still tells which end
        // of 0..255 to use.
        if (errno == ERANGE || value < 0)
            value = value < 0 ? 0 : 255;
        if (value > 255)
            value = 255;
        // The first part ends up in the top byte: (255, 10, 20, 30) packs to 0xFF0A141E.
        packed = (packed << 8) | static_cast<uint32_t>(value);
        text = MenuskinSkipBlanks(end);
    }
    // Written only once all four parts are read, so a failed parse leaves the caller's value
    // alone.
    argb = packed;
    return true;
}

} // namespace tarn
