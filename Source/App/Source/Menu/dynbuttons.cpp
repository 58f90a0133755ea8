/*
 * Turns a comma-separated parameter text into a row or grid of menu buttons, made at run time for
 * car makes, countries, tracks or drivers, and shows them one page at a time. Init reads the
 * parameters, OnPageEnter builds the buttons, Update decides which of them are visible, and
 * OnPageLeave takes them off the page again. A builder gets a button from MakeButton, adds
 * pictures, captions and a name, and hands it to PlaceButton. The buttons of all pages exist at
 * once and share the same places, so the current page, the current category and the refresh
 * countdown are what keep them from being drawn over each other.
 */
#include "App/Source/Menu/dynbuttons.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <strings.h>

#include "App/Source/Menu/categoryselect.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/popup.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/selectionbuttons.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/customskin.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/FileList.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

// Every made button's frames share this source rectangle unless the kind says otherwise.
constexpr int kFrameTop = 0, kFrameBottom = 58, kFrameLeft = 0, kFrameRight = 561;

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// accented letters give where char is signed.
std::string DynbuttonsUpper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string DynbuttonsFileNamePart(const std::string& path)
{
    // Both separators count, and the last one of either kind wins: "UI/flags\a.tga" gives "a.tga".
    // A text without a separator comes back whole.
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The image name with the marker word (any case) replaced by the text, reduced to its
// file-name part; empty when the marker is missing or ends the name.
std::string ReplaceMarker(const char* image, const char* marker, const std::string& text)
{
    if (!image)
        return {};
    // The result points into image itself, which is what lets the code below measure the text
    // before the marker by subtraction and read on behind it.
    const char* found = FindTextNoCase(image, marker);
    const size_t length = std::strlen(marker);
    if (!found || found[length] == '\0')
        return {};
    // Text before the marker, the replacement, then the rest: "UI\Logo_Kestrel.tga" with marker
    // "Kestrel" and text "Orion" becomes "Logo_Orion.tga". The folder is cut off last, so a
    // separator inside the replacement cuts the name as well.
    std::string name(image, static_cast<size_t>(found - image));
    name += text;
    name += found + length;
    return DynbuttonsFileNamePart(name);
}

// Null when the frame, or its surface, is missing; ReplaceMarker takes that null and answers with
// an empty name.
const char* SurfaceName(const GizmoFrame* frame)
{
    return frame && frame->surface ? frame->surface->name.CStr() : nullptr;
}

// Gives the made button's set the template's frames. A background frame of the template
// whose picture carries the marker becomes one with the picture that picture() loads for
// that template picture's name (which may be none); the others are left out.
void AddTemplateFrames(const Options_GizmoBaseAttributes& source, Options_GizmoBaseAttributes& made,
                       const char* marker, const std::function<MenuSurface*(const char* templateImage)>& picture)
{
    for (int j = 0; j < source.GetFrameCount(); ++j) {
        const GizmoFrame* front = source.GetFrame(j);
        // The front frame is added even when the template has no surface for it, so front frame
        // numbers stay in step with the template's.
        made.AddFrame(kFrameTop, kFrameBottom, kFrameLeft, kFrameRight, front ? front->surface : nullptr, false,
                      nullptr);
        // A template may have fewer background frames than front frames; past the last one just
        // the front is carried over.
        if (j >= source.GetBackgroundFrameCount())
            continue;
        const char* templateImage = SurfaceName(source.GetBackgroundFrame(j));
        // Whether the marker is there does not depend on what replaces it.
        if (ReplaceMarker(templateImage, marker, "").empty())
            continue;
        // Skipped backgrounds leave no gap, so a background's number in the made set can be lower
        // than its number in the template.
        made.AddBackgroundFrame(kFrameTop, kFrameBottom, kFrameLeft, kFrameRight, picture(templateImage), false,
                                nullptr);
    }
}

// An integer parameter: the leading number, 0 when there is none, held to the int range.
int32_t ParameterNumber(const char* text)
{
    errno = 0;
    // strtol stops at the first character that is no digit and saturates at the limits of long, so
    // the clamp also covers numbers too long for long itself.
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

std::string SeasonRaceText(const char* raceId, const char* key)
{
    // A null race id or a negative result of the lookup counts as "no text" and gives an empty
    // string, so callers needn't tell the two apart.
    char buffer[256] = {};
    if (!raceId || RaceSetup::GetSeasonRaceString(buffer, sizeof(buffer), key, raceId) < 0)
        return {};
    // Ends the text inside the buffer whatever the lookup wrote, since the return below reads up
    // to the first zero.
    buffer[sizeof(buffer) - 1] = '\0';
    return buffer;
}

// Tells whether the key exists, whatever its value. BuildTracks needs this because an empty text
// from SeasonRaceText could mean a missing key or an empty one.
bool HasSeasonRaceKey(const char* raceId, const char* key)
{
    ConfigNode* entry = raceId ? RaceSetup::GetSeasonRaceEntry(raceId) : nullptr;
    return entry && entry->FindChild(key);
}

// The first day of a date: its first two characters, or the first alone when the second
// is "-".
int FirstDay(const std::string& date)
{
    // "7-9 May, 2032" gives "7-", cut to "7"; "14 May, 2032" gives "14"; "7 May, 2032" gives "7 ",
    // where the number ends at the blank. An empty date gives 0.
    std::string digits = date.substr(0, 2);
    if (digits.size() == 2 && digits[1] == '-')
        digits.resize(1);
    return ParameterNumber(digits.c_str());
}

// The text between the first blank and the next comma: "12-14 May, 2032" gives "May". Without a
// comma it runs to the end, and without a blank it is empty.
std::string MonthOf(const std::string& date)
{
    const size_t blank = date.find(' ');
    if (blank == std::string::npos)
        return {};
    const std::string rest = date.substr(blank + 1);
    return rest.substr(0, rest.find(','));
}

} // namespace

DynButtonEntry::DynButtonEntry() = default;
DynButtonEntry::~DynButtonEntry() = default;

// Returns 1 to 12 for a full English month name in any case, and 0 for anything else, an
// abbreviation or an empty text included. The date order below therefore puts unknown months ahead
// of January.
int MonthNumber(const std::string& month)
{
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    for (int i = 0; i < 12; ++i)
        if (strcasecmp(month.c_str(), kMonths[i]) == 0)
            return i + 1;
    return 0;
}

// Strict order for sorting: dated tracks come before undated ones, undated ones go by short name,
// and dated ones by month and then first day. The year takes no part. Equal tracks give false both
// ways, as std::sort requires.
bool CompareTracksByEventDate(const TrackDate& a, const TrackDate& b)
{
    const bool datedA = !a.eventDate.empty(), datedB = !b.eventDate.empty();
    if (datedA != datedB)
        return datedA;
    if (!datedA)
        return strcasecmp(a.shortName.c_str(), b.shortName.c_str()) < 0;
    // Month numbers, not month texts: unknown names and names differing only in case
    // would otherwise make equal tracks ordered against each other, which a sort may not
    // survive.
    const int monthA = MonthNumber(MonthOf(a.eventDate)), monthB = MonthNumber(MonthOf(b.eventDate));
    if (monthA != monthB)
        return monthA < monthB;
    return FirstDay(a.eventDate) < FirstDay(b.eventDate);
}

// The same order for two track indices. It reads the four texts on each call, which is why
// BuildTracks sorts with the other overload over texts it has read once.
bool CompareTracksByEventDate(int trackA, int trackB)
{
    const char* idA = RaceSetup::GetTrackRaceId(trackA);
    const char* idB = RaceSetup::GetTrackRaceId(trackB);
    return CompareTracksByEventDate(TrackDate{SeasonRaceText(idA, "EventDate"), SeasonRaceText(idA, "TrackNameShort")},
                                    TrackDate{SeasonRaceText(idB, "EventDate"), SeasonRaceText(idB, "TrackNameShort")});
}

// Builds the caption from the last day of the event: "12-14 May, 2032" gives day "14" with its
// suffix, month "May" and year "2032", and so "MAY 14TH 2032". When one of the three parts is
// missing, the result is a single blank.
std::string EventDateCaption(const std::string& date)
{
    std::string day;
    bool suffixed = false;
    const size_t dash = date.find('-');
    if (dash != std::string::npos) {
        const size_t blank = date.find(' ', dash + 1);
        // For "12-14 May, 2032" the dash is at 2 and the blank at 5, so 5 - 2 - 1 = 2 characters
        // are taken: "14".
        day = date.substr(dash + 1, blank == std::string::npos ? std::string::npos : blank - dash - 1);
        suffixed = blank != std::string::npos;
    } else {
        const size_t blank = date.find(' ');
        if (blank != std::string::npos) {
            day = date.substr(0, blank);
            suffixed = true;
        }
    }
    if (suffixed) {
        const int last = ParameterNumber(day.c_str()) % 10;
        day += last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
    }
    std::string month, year;
    // Searched again from the start, because the blank found above belongs to its own branch and
    // was looked for behind the dash there.
    const size_t blank = date.find(' ');
    if (blank != std::string::npos) {
        month = date.substr(blank + 1);
        const size_t comma = month.find(',');
        if (comma != std::string::npos) {
            // The year stands two characters after the comma (", 2032"); a shorter tail
            // has none.
            if (month.size() - comma > 2)
                year = month.substr(comma + 2);
            // The year has to be taken before this cut, which drops the comma and everything
            // behind it.
            month.resize(comma);
        }
    }
    if (month.empty() || day.empty() || year.empty())
        return " ";
    return DynbuttonsUpper(month + " " + day + " " + year);
}

// Takes the country out of a flag picture's path: "MenuButton_Medium_FlagIcon_Normal_France.tga"
// gives "France". The output is written only when the function returns true.
bool CountryFromFlagPath(const std::string& path, std::string* country)
{
    static const char kMarker[] = "_FlagIcon_Normal_";
    if (!FindTextNoCase(path.c_str(), "MenuButton_Medium_FlagIcon_Normal_"))
        return false;
    // This search heeds case, unlike the test above, so a path that spells the marker with other
    // capitals is turned down here.
    const size_t at = path.find(kMarker);
    if (at == std::string::npos)
        return false;
    // sizeof counts the closing zero of the marker, hence the 1 taken off to land on the first
    // letter of the country.
    const size_t start = at + sizeof(kMarker) - 1;
    const size_t dot = path.find('.', start);
    if (dot == std::string::npos)
        return false;
    *country = path.substr(start, dot - start);
    return true;
}

// ---- Options_DynButtonHolder ----

Options_DynButtonHolder::Options_DynButtonHolder() = default;

Options_DynButtonHolder::~Options_DynButtonHolder() = default;

// The menu file passes the parameters in caption 1, so they must be there before Init runs.
void Options_DynButtonHolder::Init() { ReadParameters(caption1.GetText()); }

// Splits the text at commas into up to fifteen values by position: three texts, five numbers,
// three texts, four numbers. Values missing at the end leave their members as they were, further
// ones are ignored, and a text too long for the buffer is cut.
void Options_DynButtonHolder::ReadParameters(const char* text)
{
    char buffer[kTextSize] = {};
    std::snprintf(buffer, sizeof(buffer), "%s", text ? text : "");
    std::vector<std::string> values;
    std::string value;
    for (const char* c = buffer;; ++c) {
        // The closing zero ends a value just as a comma does, so the last value is stored too.
        // Empty values keep their position: "a,,b" gives three values, the middle one empty.
        // Blanks are not trimmed.
        if (*c == ',' || *c == '\0') {
            values.push_back(value);
            value.clear();
            if (*c == '\0')
                break;
        } else {
            value += *c;
        }
    }
    std::string* texts[] = {&kind_, &buttonType_, &buttonSet_};
    int32_t* layout[] = {&firstX_, &firstY_, &stepX_, &stepY_, &perPage_};
    std::string* pageTexts[] = {&pageButtonType_, &previousSet_, &nextSet_};
    int32_t* pageLayout[] = {&previousX_, &previousY_, &nextOffsetX_, &nextOffsetY_};
    // The offsets follow from the order of the groups: value 3 is firstX_, value 7 perPage_, value
    // 8 pageButtonType_ and value 11 previousX_. A new parameter in the middle would shift all
    // values behind it, so the four ranges and the limit must change together.
    for (size_t i = 0; i < values.size() && i < 15; ++i) {
        const std::string& v = values[i];
        if (i < 3)
            *texts[i] = v;
        else if (i < 8)
            *layout[i - 3] = ParameterNumber(v.c_str());
        else if (i < 11)
            *pageTexts[i - 8] = v;
        else
            *pageLayout[i - 11] = ParameterNumber(v.c_str());
    }
    // Buttons are paged by dividing by this count: fewer than one per page would divide
    // by zero.
    perPage_ = std::max(perPage_, 1);
}

void Options_DynButtonHolder::OnPageEnter()
{
    // An entry without a leave before it (the page shown again over itself) would
    // otherwise stack a second set of buttons on the first.
    if (!entries_.empty() || !pageButtons_.empty())
        OnPageLeave();
    // Update applies the visibility while this is not 0 and lowers it once per call, so the new
    // buttons are sorted into pages on the next two calls.
    refreshCountdown_ = 2;
    BuildButtons();
}

// Null when there are no screens or no set of that name. The builders keep this result untested,
// since MakeButton makes the same lookup and its null stops them before they use the template.
Options_GizmoBaseAttributes* Options_DynButtonHolder::FindTemplate() const
{
    return screens ? screens->GetAttributeSets().Find(buttonSet_.c_str()) : nullptr;
}

void Options_DynButtonHolder::BuildButtons()
{
    // Looked up afresh for each build, so that no pointer to an earlier selector stays behind when
    // the page has none. The first selector on the page is used and emptied before the builders
    // fill it.
    categorySelect_ = nullptr;
    if (page)
        for (Options_BaseGizmo* g = page->firstGizmo; g; g = g->GetNextSibling())
            if (auto* select = dynamic_cast<Options_CategorySelect*>(g)) {
                categorySelect_ = select;
                categorySelect_->ClearCategories();
                break;
            }
    const char* k = kind_.c_str();
    // The first word found in the kind decides, so the order matters: a kind holding both
    // "Country" and "Track" builds countries. A kind with none of the words builds nothing.
    if (FindTextNoCase(k, "Manufacturer"))
        BuildMakes();
    else if (FindTextNoCase(k, "Country"))
        BuildCountries();
    else if (FindTextNoCase(k, "Track"))
        BuildTracks();
    else if (FindTextNoCase(k, "DRIVER"))
        BuildDrivers();
    else
        return;
    // The track and driver builders may already have made the page buttons for one large category.
    // This covers the other case: two categories of 5 with 8 per page need none by themselves, but
    // the 10 entries together do.
    if (static_cast<int32_t>(entries_.size()) > perPage_ && pageButtons_.empty())
        CreatePageButtons();
}

// Creates a button of the configured type with its own copy of the template set, so frames can be
// added for one button without touching the template. Nothing is stored when it fails. The caller
// still has to finish the button and pass it to PlaceButton, because it is not on the page yet.
DynButtonEntry* Options_DynButtonHolder::MakeButton(int, const std::string& key)
{
    Options_GizmoBaseAttributes* source = FindTemplate();
    if (!screens || !page || !source)
        return nullptr;
    Options_BaseGizmo* button = screens->CreateGizmo(buttonType_.c_str());
    if (!button)
        return nullptr;
    auto entry = std::make_unique<DynButtonEntry>();
    entry->button = button;
    entry->key = key;
    entry->attributes = std::make_unique<Options_GizmoBaseAttributes>();
    entry->attributes->screens = screens;
    CopyAttributeSet(entry->attributes.get(), source);
    button->SetAttributeSet(entry->attributes.get());
    entries_.push_back(std::move(entry));
    // The pointer stays good while entries_ grows, since the vector moves the unique_ptr and not
    // the entry behind it.
    return entries_.back().get();
}

// Puts the button at its slot within a page: with firstY_ 50 and stepY_ 60, slot 2 lies at 170.
// Frames, captions and name must be set before this call, because it reads the size from the set
// and ends with Init and OnPageEnter.
void Options_DynButtonHolder::PlaceButton(DynButtonEntry* entry, int slot)
{
    Options_BaseGizmo* button = entry->button;
    button->MoveTo(firstX_ + slot * stepX_, firstY_ + slot * stepY_);
    int w = 0, h = 0;
    entry->attributes->GetSize(&w, &h);
    button->SetSize(w, h);
    screens->AddGizmoToPage(button, page);
    button->Init();
    button->OnPageEnter();
}

void Options_DynButtonHolder::BuildMakes()
{
    CarSelection& selection = CarClassManager::GetCarSelectionFilter();
    // Must come before CarSelectionVehicles is read below, so that the list is taken after the
    // filter has been adjusted for the player's vehicle.
    CarClassManager::EnsurePlayerVehicleInFilter(selection);
    Options_GizmoBaseAttributes* source = FindTemplate();
    const VehicleInfo* player = RaceSetup::GetVehicle(gPlayerFile[pf::VehicleFile].Get());
    std::vector<std::string> made;
    for (VehicleInfo* vehicle : CarSelectionVehicles()) {
        const std::string makeName = DynbuttonsUpper(vehicle->make);
        // One button per make: the vehicle that first shows a make supplies its name and picture,
        // and later vehicles of that make are passed over.
        if (std::any_of(made.begin(), made.end(),
                        [&](const std::string& m) { return strcasecmp(m.c_str(), makeName.c_str()) == 0; }))
            continue;
        // The number of makes so far is the index of the new one, and the remainder is its place
        // on its page: with 8 per page the ninth make has index 8 and slot 0.
        const int slot = static_cast<int>(made.size()) % perPage_;
        DynButtonEntry* entry = MakeButton(slot, "DEF");
        if (!entry)
            return;
        made.push_back(makeName);
        std::string picture = vehicle->make;
        // Picture names are formed without the first blank of the make: "Red Fox" looks for
        // "RedFox". A blank at the very end stays, and so does a second one.
        const size_t blank = picture.find(' ');
        if (blank != std::string::npos && blank + 1 < picture.size())
            picture.erase(blank, 1);
        AddTemplateFrames(*source, *entry->attributes, "Kestrel", [&](const char* templateImage) {
            return screens->LoadSurface(ReplaceMarker(templateImage, "Kestrel", picture).c_str(), false, false, false);
        });
        Options_BaseGizmo* button = entry->button;
        button->SetCaption1(makeName.c_str());
        button->SetCaption2("X CAR MODELS");
        button->SetCaption3(makeName.c_str());
        button->SetName(("DYN_MANU_" + std::to_string(made.size() - 1)).c_str());
        PlaceButton(entry, slot);
        if (player == vehicle)
            currentPage_ = static_cast<int32_t>(made.size() - 1) / perPage_;
    }
}

void Options_DynButtonHolder::BuildCountries()
{
    Options_GizmoBaseAttributes* source = FindTemplate();
    FileList files;
    files.Scan("*.tga", true, kFlagFolder, true);
    // The set drops repeated countries and gives the buttons their alphabetical order.
    std::set<std::string> countries;
    if (files.First())
        do {
            std::string country;
            if (files.GetPath() && CountryFromFlagPath(files.GetPath(), &country))
                countries.insert(country);
        } while (files.Next());
    int made = 0;
    for (const std::string& country : countries) {
        const char* c = country.c_str();
        // These flags get no button. All but the last are matched in any case; "South africa" must
        // match exactly, so "South Africa" keeps its button.
        if (strcasecmp(c, "custom") == 0 || strcasecmp(c, "Dummy") == 0 || strcasecmp(c, "CzechRepublic") == 0 ||
            strcasecmp(c, "UnitedKingdom") == 0 || strcasecmp(c, "Netherlands") == 0 || country == "South africa")
            continue;
        const int slot = made % perPage_;
        DynButtonEntry* entry = MakeButton(slot, "DEF");
        if (!entry)
            return;
        for (int j = 0; j < source->GetFrameCount(); ++j) {
            // The flag goes in front in the first four frames, frame 0 with the normal picture and
            // 1 to 3 with the mouse-over one.
            if (j < 4) {
                const std::string image = std::string(j == 0 ? "MenuButton_Medium_FlagIcon_Normal_"
                                                             : "MenuButton_Medium_FlagIcon_MouseOver_") +
                                          country + ".tga";
                entry->attributes->AddFrame(2, 46, 0, 58, screens->LoadSurface(image.c_str(), false, false, false),
                                            false, nullptr);
            }
            // The template's front picture moves to the background here, behind the flag, and is
            // carried over for the frames past the fourth too.
            const GizmoFrame* front = source->GetFrame(j);
            entry->attributes->AddBackgroundFrame(kFrameTop, kFrameBottom, kFrameLeft, kFrameRight,
                                                  front ? front->surface : nullptr, false, nullptr);
        }
        Options_BaseGizmo* button = entry->button;
        button->SetCaption1(c);
        button->AddFriendGizmo("EDITPROFILEOK");
        // The prefix is the one BuildMakes uses. The names can't clash, as a build runs just one
        // of the builders.
        button->SetName(("DYN_MANU_" + std::to_string(made)).c_str());
        PlaceButton(entry, slot);
        ++made;
    }
}

void Options_DynButtonHolder::BuildTracks()
{
    Options_GizmoBaseAttributes* source = FindTemplate();
    std::vector<int> tracks;
    for (int i = 0; i < RaceSetup::GetTrackCount(); ++i)
        tracks.push_back(i);
    // Filled while tracks still holds 0, 1, 2 and so on, so that dates is indexed by track number.
    // The sort reorders tracks alone, and its comparison depends on dates staying in this order.
    std::vector<TrackDate> dates;
    for (int i : tracks) {
        const char* id = RaceSetup::GetTrackRaceId(i);
        dates.push_back({SeasonRaceText(id, "EventDate"), SeasonRaceText(id, "TrackNameShort")});
    }
    std::sort(tracks.begin(), tracks.end(),
              [&](int a, int b) { return CompareTracksByEventDate(dates[static_cast<size_t>(a)], dates[static_cast<size_t>(b)]); });

    const int mode = gPlayerFile.GetGameMode();
    // A track without a Category key falls under "VARIATIONS"; one whose key is present but empty
    // keeps the empty category.
    auto categoryOf = [&](int track) -> std::string {
        const char* id = RaceSetup::GetTrackRaceId(track);
        return HasSeasonRaceKey(id, "Category") ? SeasonRaceText(id, "Category") : std::string("VARIATIONS");
    };
    // Leaves the hill climb category out in championship and arcade mode, in whatever case it is
    // written.
    auto used = [&](const std::string& category) {
        return !((mode == kModeChampionship || mode == kModeArcade) && DynbuttonsUpper(category) == "HILLCLIMB");
    };
    std::set<std::string> categories;
    for (int track : tracks)
        if (used(categoryOf(track)))
            categories.insert(categoryOf(track));

    int running = 0;
    // Buttons are made category by category, by date within a category. Update relies on that
    // order when it counts the members of a category to find their page.
    for (const std::string& category : categories) {
        if (categorySelect_)
            categorySelect_->AddCategory(category.c_str());
        int inCategory = 0;
        for (int track : tracks) {
            if (categoryOf(track) != category)
                continue;
            const char* id = RaceSetup::GetTrackRaceId(track);
            const std::string shortName = DynbuttonsUpper(SeasonRaceText(id, "TrackNameShort"));
            const std::string date = SeasonRaceText(id, "EventDate");
            std::string location = SeasonRaceText(id, "Location");
            // The picture is named after what follows the first comma, without leading blanks and
            // commas: "Springfield, Ohio" gives "Ohio". A location without a comma is used whole,
            // and one with nothing behind it becomes empty.
            const size_t comma = location.find(',');
            if (comma != std::string::npos) {
                const size_t start = location.find_first_not_of(" ,", comma + 1);
                location = start == std::string::npos ? std::string() : location.substr(start);
                if (strcasecmp(location.c_str(), "Tarrow Island") == 0)
                    location = "TarrowIsland";
            }
            const int slot = inCategory % perPage_;
            DynButtonEntry* entry = MakeButton(slot, category);
            if (!entry)
                return;
            ++inCategory;
            AddTemplateFrames(*source, *entry->attributes, "Varnholm", [&](const char* templateImage) {
                return screens->LoadSurface(ReplaceMarker(templateImage, "Varnholm", location).c_str(), false, false,
                                            false);
            });
            Options_BaseGizmo* button = entry->button;
            button->SetCaption1(shortName.c_str());
            button->SetCaption2(EventDateCaption(date).c_str());
            const std::string file = std::string(id ? id : "") + ".trk";
            button->SetCaption3(file.c_str());
            // The number runs on across categories, so that names stay unique on the page; the
            // slot starts again with each category.
            button->SetName(("DYN_TRACK_" + std::to_string(running++)).c_str());
            PlaceButton(entry, slot);
            const int index = RaceSetup::FindTrackIndexByFileName(file.c_str());
            if (index != -1 && index == RaceSetup::GetCurrentTrackIndex()) {
                // inCategory has already been raised for this button, hence the 1 taken off: the
                // tenth track with 8 per page gives 9 / 8 = page 1.
                currentPage_ = (inCategory - 1) / perPage_;
                // Kept in step with the selector, because Update goes back to page 0 when the two
                // differ and would lose the page just set.
                currentCategory_ = category;
                if (categorySelect_)
                    categorySelect_->SelectCategory(category.c_str());
            }
        }
        // The empty test keeps a second large category from adding another pair of page buttons.
        if (inCategory > perPage_ && pageButtons_.empty())
            CreatePageButtons();
    }
}

void Options_DynButtonHolder::BuildDrivers()
{
    CarSelection& selection = CarClassManager::GetCarSelectionFilter();
    CarClassManager::EnsurePlayerVehicleInFilter(selection);
    Options_GizmoBaseAttributes* source = FindTemplate();
    const char* playerFile = gPlayerFile[pf::VehicleFile].Get();
    const VehicleInfo* player = RaceSetup::GetVehicle(playerFile);
    // The player's vehicle supplies the make and the opening category, so without it no buttons
    // are built.
    if (!player)
        return;
    const std::vector<VehicleInfo*> vehicles = CarSelectionVehicles();
    std::vector<std::string> models;
    // Collects the models of the player's make in the order of the vehicle list; each becomes one
    // category.
    for (const VehicleInfo* vehicle : vehicles)
        if (strcasecmp(vehicle->make, player->make) == 0 &&
            std::find(models.begin(), models.end(), vehicle->model) == models.end())
            models.push_back(vehicle->model);
    currentCategory_ = player->model;

    int running = 0;
    for (const std::string& model : models) {
        if (categorySelect_) {
            categorySelect_->AddCategory(model.c_str());
            if (model == currentCategory_)
                categorySelect_->SelectCategory(model.c_str());
        }
        int inModel = 0;
        for (VehicleInfo* vehicle : vehicles) {
            if (strcasecmp(vehicle->make, player->make) != 0 || strcasecmp(vehicle->model, model.c_str()) != 0)
                continue;
            const int slot = inModel % perPage_;
            DynButtonEntry* entry = MakeButton(slot, model);
            if (!entry)
                return;
            // A second driver counts as present when his name is not empty, giving "A & B " with a
            // closing blank; otherwise the first name stands alone.
            const std::string driverText = vehicle->driver[1][0]
                                               ? std::string(vehicle->driver[0]) + " & " + vehicle->driver[1] + " "
                                               : std::string(vehicle->driver[0]);
            // The fallback when the game database has no section for the driver or the section has
            // no Nationality.
            std::string nationality = "custom";
            if (const ConfigNode* section = gGameDatabase.Find(vehicle->driver[0]))
                if (const ConfigNode* node = section->FindChild("Nationality"))
                    nationality = node->GetValue();
            AddTemplateFrames(*source, *entry->attributes, "Varnholm", [&](const char* templateImage) {
                // A custom car's own flag; else the driver's picture; else the flag of
                // his nationality.
                const bool custom = FindTextNoCase(vehicle->filePath.c_str(), "CUSVEH_FILE") != nullptr;
                const CustomSkin* record =
                    custom ? CustomSkinManager::FindRecordByVehicleFile(vehicle->filePath.c_str()) : nullptr;
                if (record && !record->menuFlag.empty())
                    return screens->LoadSurface((record->menuFlagFolder + record->menuFlag).c_str(), false, false,
                                                false);
                char name[256] = {};
                std::snprintf(name, sizeof(name), "DriverPicture_%s.tga", vehicle->driver[0]);
                // The accents are folded in the finished file name, so this must happen before the
                // picture is loaded by that name.
                FoldAccents(name);
                MenuSurface* picture = screens->LoadSurface(name, false, false, false);
                // A car with a custom record falls back to the "custom" flag here, even when the
                // database knows its driver's nationality.
                if (!picture)
                    picture = screens->LoadSurface(
                        ReplaceMarker(templateImage, "Varnholm", record ? "custom" : nationality).c_str(), false,
                        false, false);
                return picture;
            });
            Options_BaseGizmo* button = entry->button;
            button->SetCaption1Text(driverText.c_str());
            button->SetCaption2Text(vehicle->team);
            button->SetCaption3((std::string(vehicle->driver[0]) + vehicle->model).c_str());
            button->SetName(("DYN_DRIVER_" + std::to_string(running++)).c_str());
            PlaceButton(entry, slot);
            // Unlike in BuildTracks, the counter is raised after this line, so it is still the
            // button's index within its model.
            if (vehicle == player)
                currentPage_ = inModel / perPage_;
            ++inModel;
        }
        if (inModel > perPage_ && pageButtons_.empty())
            CreatePageButtons();
    }
}

// Adds the "previous" button and then the "next" button. The order is fixed: Update takes index 0
// for back and index 1 for forward, and it ignores the buttons unless both were made.
void Options_DynButtonHolder::CreatePageButtons()
{
    if (!screens || !page)
        return;
    struct PageButton {
        const std::string& set;
        int32_t x, y;
        const char* caption;
        const char* name;
    };
    const PageButton buttons[] = {
        {previousSet_, previousX_, previousY_, "PREVIOUS", "DYNBUTTONCHANGEPAGEPREV"},
        {nextSet_, previousX_ + nextOffsetX_, previousY_ + nextOffsetY_, "NEXT", "DYNBUTTONCHANGEPAGENEXT"},
    };
    for (const PageButton& made : buttons) {
        Options_BaseGizmo* button = screens->CreateGizmo(pageButtonType_.c_str());
        if (!button)
            return;
        Options_GizmoBaseAttributes* set = screens->GetAttributeSets().Find(made.set.c_str());
        // The set belongs to the screens and is shared, not copied, so OnPageLeave needn't detach
        // it as it does for the entries. Without a set the button gets size 0 by 0.
        button->SetAttributeSet(set);
        int w = 0, h = 0;
        if (set)
            set->GetSize(&w, &h);
        button->MoveTo(made.x, made.y);
        button->SetSize(w, h);
        button->SetCaption1(made.caption);
        button->SetName(made.name);
        screens->AddGizmoToPage(button, page);
        button->Init();
        button->OnPageEnter();
        pageButtons_.push_back(button);
    }
}

// A button that is null or no longer on a page is left alone.
void Options_DynButtonHolder::DeleteButton(Options_BaseGizmo* button)
{
    if (button && button->GetPage())
        button->GetPage()->RemoveGizmo(button);
}

void Options_DynButtonHolder::OnPageLeave()
{
    for (auto& entry : entries_) {
        if (entry->button && entry->button->GetPage()) {
            // The set belongs to the entry and dies with entries_.clear() below, so the button has
            // to let go of it before it is removed.
            entry->button->SetAttributeSet(nullptr);
            DeleteButton(entry->button);
        }
    }
    entries_.clear();
    for (Options_BaseGizmo* button : pageButtons_)
        DeleteButton(button);
    pageButtons_.clear();
    if (categorySelect_)
        categorySelect_->ClearCategories();
}

// The number of buttons that paging counts: those of the current category when there is more than
// one, otherwise all. groupCount_ dates from the last refresh in Update.
int32_t Options_DynButtonHolder::CandidateCount() const
{
    const bool byGroup = categorySelect_ && categorySelect_->GetCategories().size() > 1;
    return byGroup ? groupCount_ : static_cast<int32_t>(entries_.size());
}

bool Options_DynButtonHolder::HasFurtherPage() const
{
    // Compares with the end of the current page, in 64 bits so that the product can't overflow.
    // With 20 buttons and 8 per page, page 1 leaves 20 - 16 = 4, so there is another; page 2 gives
    // -4, so there is none.
    return static_cast<int64_t>(CandidateCount()) - static_cast<int64_t>(perPage_) * (currentPage_ + 1) > 0;
}

void Options_DynButtonHolder::Update()
{
    // A new category starts at its first page, and its first button is clicked by itself, except
    // on the custom championship's track page.
    if (categorySelect_ && currentCategory_ != categorySelect_->GetSelectedText()) {
        currentCategory_ = categorySelect_->GetSelectedText();
        currentPage_ = 0;
        refreshCountdown_ = 2;
        const char* shown = screens ? screens->GetCurrentPageName() : nullptr;
        autoSelect_ = !(shown && strcasecmp(shown, "CUSTOMCHAMPIONSHIP_TRACK_SELECT") == 0);
    }
    if (refreshCountdown_ != 0) {
        const bool byGroup = categorySelect_ && categorySelect_->GetCategories().size() > 1;
        Options_BaseGizmo* remembered = nullptr;
        int32_t inGroup = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
            const DynButtonEntry& entry = *entries_[i];
            bool visible = static_cast<int32_t>(i) / perPage_ == currentPage_;
            if (byGroup) {
                const bool member = strcasecmp(entry.key.c_str(), currentCategory_.c_str()) == 0;
                // inGroup holds the members met before this entry, so it is raised after the test:
                // the tenth member sees 9 and, with 8 per page, lands on page 1.
                visible = member && inGroup / perPage_ == currentPage_;
                inGroup += member ? 1 : 0;
            }
            entry.button->SetVisible(visible);
            if (visible && autoSelect_ && !remembered)
                remembered = entry.button;
        }
        // Counted after the loop and before the page buttons are handled, since HasFurtherPage and
        // their visibility below read it.
        if (categorySelect_)
            groupCount_ = static_cast<int32_t>(std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) {
                return strcasecmp(e->key.c_str(), currentCategory_.c_str()) == 0;
            }));
        if (remembered && screens) {
            // Cleared before the click, so that the second of the two refreshing calls does not
            // click again.
            autoSelect_ = false;
            screens->SimulateClick(remembered->GetName());
        }
    }
    if (pageButtons_.size() == 2) {
        auto* previous = dynamic_cast<Options_DynButtonChangePage*>(pageButtons_[0]);
        auto* next = dynamic_cast<Options_DynButtonChangePage*>(pageButtons_[1]);
        if (previous && previous->IsPressed()) {
            // The press is taken back at once; left standing, it would turn a page on every call.
            previous->ClearPressed();
            // The entries were already dealt with above, and the end of this call uses up one
            // count. The remaining one makes the next call show the new page.
            refreshCountdown_ = 2;
            if (currentPage_ != 0)
                --currentPage_;
        }
        if (next && next->IsPressed()) {
            next->ClearPressed();
            refreshCountdown_ = 2;
            if (HasFurtherPage())
                ++currentPage_;
        }
        // Uses the page number after a press, so the arrows change in this very call: "previous"
        // hides on page 0 and "next" on the category's last page. Without a selector their
        // visibility is not touched here.
        if (refreshCountdown_ != 0 && categorySelect_) {
            pageButtons_[0]->SetVisible(currentPage_ != 0);
            pageButtons_[1]->SetVisible(static_cast<int64_t>(groupCount_) -
                                            static_cast<int64_t>(perPage_) * (currentPage_ + 1) >
                                        0);
        }
    }
    if (refreshCountdown_ != 0)
        --refreshCountdown_;
}

} // namespace tarn
