// The credits scroller and the team video pictures.
#include "App/Source/Menu/credits.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "App/Source/Frame/addons.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Menu/categoryselect.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/cubeTexture.h"
#include "Engine/cubeVideo.h"
#include "Framework/BlowFishFile.h"
#include "Framework/LineParser.h"

namespace tarn {

namespace {

// The two header tags set the font of the text line that follows, and the logo tag takes the next
// line as the name of a picture. Whatever else a line holds is text.
enum class LineKind { kText, kHeader, kHeader2, kLogo };

// What a credits line is: its copy is normalised as the line reader does before the tags
// are compared.
LineKind CreditsKindOf(const char* text)
{
    ::LineParser parser;
    parser.SetLine(text);
    parser.ClassifyLine();
    const char* normal = parser.GetLine();
    // The whole normalised line has to equal the tag, in any case: a line with a tag and further
    // words counts as text.
    if (strcasecmp(normal, "<HEADER>") == 0)
        return LineKind::kHeader;
    if (strcasecmp(normal, "<HEADER2>") == 0)
        return LineKind::kHeader2;
    if (strcasecmp(normal, "<LOGO>") == 0)
        return LineKind::kLogo;
    return LineKind::kText;
}

// A font name of the attribute set; null (the screens' default font) when it has none.
const char* FontOrDefault(const char* name) { return name && *name ? name : nullptr; }

} // namespace

// ---------------------------------------------------------------------------------------
// Options_Credits
// ---------------------------------------------------------------------------------------

Options_Credits::Options_Credits() = default;

Options_Credits::~Options_Credits() { lines.Clear(); }

int Options_Credits::OnPress()
{
    // Only a flag is set here; DrawContent follows the cursor and moves the text while it is set.
    pressed = 1;
    return 0;
}

int Options_Credits::OnRelease()
{
    pressed = 0;
    // Clearing the drag here lets the scrolling resume at once instead of waiting out kDragPause.
    dragged = 0;
    return 0;
}

void Options_Credits::Init()
{
    // The text starts halfway down the area: with top 100 and bottom 500 the offset is 300.
    scrollOffset = top + (bottom - top) / 2;
    logo = screens && *caption2.GetText() ? screens->LoadSurface(caption2.GetText(), false, true, false) : nullptr;
}

// Blank lines become empty entries and keep their room on the page, but a final newline adds none:
// "a\n\nb\n" gives "a", "" and "b".
void Options_Credits::ParseLines(const char* text, size_t size, PtrList<DictString>& out)
{
    char line[kMaxLine + 1];
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\n')
            ++end;
        // A line longer than kMaxLine is cut, and the rest of it is dropped, not carried to the
        // next entry. The buffer has one byte more for the terminator.
        const size_t length = std::min(end - at, static_cast<size_t>(kMaxLine));
        std::memcpy(line, text + at, length);
        line[length] = '\0';
        at = end + 1;
        if (char* cr = std::strchr(line, '\r'))
            *cr = '\0';
        auto* entry = new DictString();
        entry->SetKey(line);
        out.PushBack(entry, true);
    }
}

// Appends to the lines already held, so the caller clears them first. A missing name, a file that
// does not open or an empty file adds nothing.
void Options_Credits::LoadFile(const char* name)
{
    if (!name || !*name)
        return;
    const std::string path = gConfig.optionsDir + name;
    KovUtility::BlowFishFile file;
    if (!file.OpenRead(path.c_str(), true))
        return;
    const long size = file.GetSize();
    if (size <= 0) {
        file.Close();
        return;
    }
    std::string text(static_cast<size_t>(size), '\0');
    const int got = file.Read(text.data(), static_cast<int>(size));
    file.Close();
    // Only the bytes actually read are parsed; after a short read the rest of the buffer is still
    // zeros.
    if (got > 0)
        ParseLines(text.data(), static_cast<size_t>(got), lines);
}

void Options_Credits::LoadSelected()
{
    // Cleared before anything is looked up, so a choice without a match shows no lines rather than
    // the previous credits.
    lines.Clear();
    if (!selector)
        return;
    scrollOffset = kEntryOffset;
    const std::string selected = selector->GetSelectedText();
    if (selected == kBaseGame) {
        LoadFile(kBaseGameFile);
        // Holds the selector's text for the credits shown. DrawContent compares the two to notice
        // a new choice, so each branch that loads a file must store the same text the selector
        // offers.
        source = kBaseGame;
        return;
    }
    AddonTable& table = AddonTable::Instance();
    // An add-on's own name is tried before the group names, so it wins if a group is called the
    // same.
    if (const AddonInfo* record = table.FindByName(selected.c_str())) {
        if (!record->Credits.empty()) {
            LoadFile(record->Credits.c_str());
            source = record->Name.c_str();
        }
        return;
    }
    for (const AddonInfo* record : table.GetAvailableAddons())
        if (record->GroupName == selected) {
            // The first available add-on of the group supplies the credits for the whole group.
            LoadFile(record->Credits.c_str());
            source = record->GroupName.c_str();
            return;
        }
}

void Options_Credits::OnPageEnter()
{
    selector = nullptr;
    // The selector is the first category selector among the gizmos of this page. Without one,
    // LoadSelected only clears the lines.
    for (Options_BaseGizmo* gizmo = page ? page->firstGizmo : nullptr; gizmo; gizmo = gizmo->GetNextSibling())
        if (auto* found = dynamic_cast<Options_CategorySelect*>(gizmo)) {
            selector = found;
            break;
        }
    if (selector) {
        // Emptied before filling, so entering the page again does not list the choices twice.
        selector->ClearCategories();
        selector->AddCategory(kBaseGame);
        for (const AddonInfo* record : AddonTable::Instance().GetAvailableAddons()) {
            if (!record->GroupName.empty()) {
                // A group is offered once however many add-ons belong to it; add-ons without a
                // group appear under their own names.
                if (!selector->HasCategory(record->GroupName.c_str()))
                    selector->AddCategory(record->GroupName.c_str());
            } else {
                selector->AddCategory(record->Name.c_str());
            }
        }
    }
    LoadSelected();
}

void Options_Credits::OnPageLeave()
{
    lines.Clear();
    if (selector)
        selector->ClearCategories();
    source = "";
}

// Handles input, drawing and scrolling in one pass per frame. The fonts and the height of the text
// are worked out anew each time from scrollOffset and the lines, so nothing has to be updated when
// either changes.
void Options_Credits::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight)
{
    boundTop = top;
    boundBottom = bottom;
    boundLeft = left;
    boundRight = right;
    if (!screens)
        return;
    if (selector && std::strcmp(selector->GetSelectedText(), source.CStr()) != 0)
        LoadSelected();
    scrollTimer += screens->GetFrameDelta();
    const int32_t cx = left + (right - left) / 2;

    int32_t cursorX = 0, cursorY = 0;
    screens->GetCursorPosition(&cursorX, &cursorY);
    if (pressed) {
        if (cursorY != lastCursorY) {
            scrollOffset += lastCursorY - cursorY;
            dragged = 1;
            // Each movement restarts the timer, so the pause before automatic scrolling counts
            // from the last movement of the cursor.
            scrollTimer = 0.0f;
        } else if (!dragged) {
            // Holding without having moved the cursor runs the credits up by ten units a frame.
            scrollOffset -= kHoldScroll;
        }
    }
    // Kept up to date without a press too, so a new press starts from the current position and the
    // text does not jump.
    lastCursorY = cursorY;

    const char* font1 = FontOrDefault(GetFont1Name());
    const char* font = font1;
    ClearTextItems();
    drawn.clear();
    int32_t y = scrollOffset;
    for (int i = 0; i < lines.GetCount(); ++i) {
        const char* text = lines.GetAt(i)->GetText();
        float w = 0.0f, h = 0.0f;
        // Measured in the font now in force, before the kind of line is known. A header tag
        // therefore takes up the height of a line although nothing is drawn for it.
        screens->MeasureText(font, text, &w, &h);
        const int32_t x = cx - static_cast<int32_t>(w / 2.0f);
        boundLeft = std::min(boundLeft, x);
        boundRight = std::max(boundRight, x + static_cast<int32_t>(w));
        int32_t room = static_cast<int32_t>(h);
        // Lines below the screen are not drawn but still add their height, because the end of the
        // text decides when the credits start over.
        if (y < kScreenBottom) {
            switch (CreditsKindOf(text)) {
            case LineKind::kText:
                // A line appears only when it fits wholly inside the area: with top 100, bottom
                // 500 and a height of 20, it is drawn for y from 101 to 479.
                if (top < y && y + room < bottom) {
                    if (font)
                        screens->SelectFont(font);
                    screens->DrawTextInBox(text, static_cast<float>(y), static_cast<float>(y + room),
                                           static_cast<float>(x));
                    drawn.push_back({text, y, font ? font : ""});
                }
                // A header font lasts for one text line, then the normal font returns.
                font = font1;
                break;
            case LineKind::kHeader: font = FontOrDefault(GetFont2Name()); break;
            case LineKind::kHeader2: font = FontOrDefault(GetFont3Name()); break;
            case LineKind::kLogo: {
                // A logo tag on the last line has no picture name after it and is passed over.
                if (i + 1 >= lines.GetCount())
                    break;
                // Steps onto the name line, so that it is not drawn as text in the next round.
                ++i;
                MenuSurface* surface = screens->LoadSurface(lines.GetAt(i)->GetText(), false, true, false);
                // The room measured for the tag is dropped; the picture's height takes its place,
                // and a picture that cannot be loaded takes none.
                room = 0;
                if (surface) {
                    logo = surface;
                    room = std::min(surface->height, bottom - y);
                    if (top < y && y + room < bottom) {
                        DrawImage(surface, 0, 0, MenuDraw::GetTarget(), cx - surface->width / 2, y, surface->width,
                                  room);
                        drawn.push_back({lines.GetAt(i)->GetText(), y, ""});
                    }
                }
                break;
            }
            }
        }
        y += room;
    }
    // After two seconds without movement the drag counts as over, even if the button is still
    // held.
    if (scrollTimer > kDragPause)
        dragged = 0;
    if (scrollTimer > kScrollStep && !dragged) {
        // At most one unit a frame: the timer goes back to zero and any excess time is dropped, so
        // long frames slow the scrolling down.
        scrollOffset -= 1;
        scrollTimer = 0.0f;
    }
    // By now y is the lower end of the last line. Once that is above the area, the credits begin
    // again from the bottom.
    if (y < top)
        scrollOffset = bottom;
}

// ---------------------------------------------------------------------------------------
// Team video pictures
// ---------------------------------------------------------------------------------------

uint32_t Options_PictureTeamColoredBink::GetTeamColor()
{
    const char* file = gPlayerFile[pf::VehicleFile].Get();
    // In a championship under way the car comes from the player's season entry, not from the car
    // chosen in the profile.
    if (gPlayerFile.GetGameMode() == kModeChampionship && Season::GetStatus() != Season::kStatusNotStarted) {
        const SeasonEntry* entry = Season::GetPlayerEntry();
        if (!entry)
            return kRecolour;
        file = entry->vehicleFile.c_str();
    }
    const VehicleInfo* vehicle = RaceSetup::GetVehicle(file);
    return vehicle ? vehicle->color : kRecolour;
}

bool Options_PictureTeamColoredBink::IsBusy() { return video && video->IsOpen() && state != 0; }

void Options_PictureTeamColoredBink::OnLoaded()
{
    // The base class is named explicitly because this class overrides Init with an empty body. The
    // stored colour starts at kRecolour, so DrawContent passes on a colour only when it differs
    // from that.
    teamColor = kRecolour;
    Options_BinkAnimation::Init();
}

bool Options_PictureTeamColoredBink::Animated() const
{
    const char* second = caption2.GetText();
    // Both must allow it: the profile option, and the second caption, which stops the animation
    // with "no" or "off" in any case.
    return gPlayerFile[pf::UIBackgroundAnimation].Get() && strcasecmp(second, "no") != 0 &&
           strcasecmp(second, "off") != 0;
}

void Options_PictureTeamColoredBink::DecodeStill()
{
    // Does nothing until the video, its countdown and the image are ready. DrawContent calls again
    // each frame, and stillDone is set only once a picture has gone into the texture.
    if (stillDone || !video || !video->IsOpen() || countdown > 0.0f || images.GetCount() == 0 || !screens)
        return;
    if (MenuSurface* surface = images.GetAt(0)->Resolve(screens->GetSurfaces()); surface && surface->texture) {
        video->UpdateMaterialTexture(surface->texture, 0, 0, 32);
        stillDone = 1;
    }
}

void Options_PictureTeamColoredBink::OnPageEnter()
{
    // Reset on every entry, so the still picture is decoded afresh each time the page opens.
    stillDone = 0;
    if (!Animated())
        DecodeStill();
}

void Options_PictureTeamColoredBink::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                                 int32_t& boundRight)
{
    boundTop = top;
    boundBottom = bottom;
    boundLeft = left;
    boundRight = right;
    if (!IsBusy() || !screens)
        return;
    const MenuSpace& space = screens->GetSpace();
    if (images.GetCount() > 0)
        images.GetAt(0)->Resolve(screens->GetSurfaces());
    for (int i = 0; i < images.GetCount(); ++i) {
        images.GetAt(i)->SetSize(space, 1024.0f, 768.0f);
        images.GetAt(i)->SetPosition(space, 1.0f, 1.0f);
    }
    // Asked for each frame, so a change of car shows without reloading the page; the images are
    // touched only when the colour differs.
    const uint32_t colour = GetTeamColor();
    if (colour != teamColor) {
        teamColor = colour;
        for (int i = 0; i < images.GetCount(); ++i)
            images.GetAt(i)->SetColour(colour);
    }
    if (Animated()) {
        Options_BinkAnimation::DrawContent(boundTop, boundBottom, boundLeft, boundRight);
        return;
    }
    // Without animation only the first image is drawn, once the still has had its chance to be
    // decoded into it.
    DecodeStill();
    if (images.GetCount() > 0)
        images.GetAt(0)->Draw(screens->GetSurfaces());
}

void Options_TeamThemeMainPageBinkDisplay::Update()
{
    const char* file = gPlayerFile[pf::VehicleFile].Get();
    if (std::strcmp(vehicleFile.CStr(), file) != 0) {
        // Stored before Init, so one change of car causes one new start and the next frame finds
        // the names equal.
        vehicleFile = file;
        Init();
    }
}

} // namespace tarn
