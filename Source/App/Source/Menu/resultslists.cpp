// The results lists: the field in session order with logos and flags, the player's row
// pinned under the first eight, and rows rebuilt only when one would differ.
#include "App/Source/Menu/resultslists.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/VehicleData/customskin.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"

namespace tarn {

namespace {

constexpr const char* kFlagFormat = "MenuButton_Medium_FlagIcon_MouseOver_%s.tga";
constexpr const char* kLogoFormat = "HUD_DriverName_CarLogo_%s.tga";
// The flag starts 100 to the right of the logo, at 347 + 100 = 447.
constexpr int32_t kFlagX = Options_ResultEntry::kLogoX + 100;

bool ResultslistsIsRace(int32_t session) { return session == kSessionRace1 || session == kSessionRace2; }

// A name that goes into a picture's file name: letters, digits, blanks and a few marks
// team names carry ("Ulmer & Daughters"), so that a team or country text cannot point
// anywhere else.
bool IsPlainName(const std::string& text)
{
    if (text.empty())
        return false;
    // The loop variable is unsigned, so bytes above 127 reach isalnum as valid arguments.
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != ' ' && c != '_' && c != '-' && c != '.' && c != '&')
            return false;
    // Single dots pass the loop, so a pair is looked for separately: "A.B" is accepted and "A..B"
    // is not.
    return text.find("..") == std::string::npos;
}

// An empty name is how LogoImageOf says there is no picture, so it ends in a null surface, which
// AddPictures skips.
MenuSurface* LoadPicture(Options_Screens* screens, const std::string& name)
{
    return screens && !name.empty() ? screens->LoadSurface(name.c_str(), false, true, false) : nullptr;
}

// An empty list and a first entry of zero or less both count as no lap time. BuildResultRows uses
// this to leave cars out of a race's list.
bool HasLapTime(const Slot& slot)
{
    const RaceStatus& status = slot.GetRaceStatus();
    return !status.lapTimes.empty() && status.lapTimes.front() > 0.0f;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Options_ResultEntry
// ---------------------------------------------------------------------------------------

Options_ResultEntry::~Options_ResultEntry() = default;

// The position is relative to the row's top-left corner, which DrawContent adds, so a picture
// follows its row when the row moves. The row borrows the surface and frees nothing in its
// destructor. An index outside the three places is ignored.
void Options_ResultEntry::SetPicture(int n, MenuSurface* surface, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (n < 0 || n >= kPictures)
        return;
    pictures[n] = PictureFrame{surface, x, y, width, height};
}

const char* Options_ResultEntry::CellFont(int cell) const
{
    const int8_t index = GetCellFont(cell);
    // Only a flag byte that names an existing font slot with a name chooses the font; any
    // other value leaves the cell in the row's font.
    if (index >= 0 && index < kFontSlots) {
        const char* font = GetFontName(index);
        if (font && font[0])
            return font;
    }
    return GetDrawFont().c_str();
}

// Pictures are drawn first and the text after them, so text lies on top. The tab-separated cells
// of caption 1 are matched by position with the columns parsed from caption 2.
void Options_ResultEntry::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                      int32_t& boundRight)
{
    // A row without a draw font takes the name from GetFont1Name and keeps it. CellFont falls back
    // on the same draw font later, so this has to come first.
    if (GetDrawFont().empty() && GetFont1Name())
        SetDrawFont(GetFont1Name());
    if (screens && !GetDrawFont().empty())
        screens->SelectFont(GetDrawFont().c_str());
    boundTop = top;
    boundBottom = bottom;
    boundLeft = left;
    boundRight = right;
    // The separator is drawn before the logo and the flag, so they lie over it where they overlap.
    static constexpr int kOrder[] = {kSeparator, kLogo, kFlag};
    for (int n : kOrder) {
        const PictureFrame& picture = pictures[n];
        if (!picture.surface)
            continue;
        DrawImage(picture.surface, 0, 0, MenuDraw::GetTarget(), left + picture.x, top + picture.y, picture.width,
                  picture.height);
    }

    Column columns[kMaxColumns];
    const int count = ParseColumns(caption2.GetText(), columns, kMaxColumns);
    const char* start = caption1.GetText();
    for (int i = 0; start && i < kMaxColumns; ++i) {
        // The text is split at tabs without changing it. An empty cell draws nothing but still
        // uses up its column: in "a\t\tb" the "b" stays in column 2. After the last cell start
        // becomes null, which ends the loop.
        const size_t length = std::strcspn(start, "\t");
        const char* cell = start;
        start = start[length] ? start + length + 1 : nullptr;
        if (length == 0)
            continue;
        int from = 0, to = 0;
        CellSpan(columns, count, i, left, right, &from, &to);
        // A layout whose next column starts left of this one ends the row here.
        if (to < from)
            break;
        const Column none;
        // A cell beyond the parsed columns is still drawn, with the settings of a default Column.
        const Column& column = i < count ? columns[i] : none;
        Options_Text& shown =
            CellText(cell, std::min<size_t>(length, kMaxCellText), column.alignment + 1, -1, from, to);
        const char* font = CellFont(i);
        if (screens && font && font[0])
            screens->SelectFont(font);
        // Copies are passed, so the row's own edges stay as they are for the next cell. Afterwards
        // just the left and right bounds widen to take in the cell; top and bottom remain the
        // row's.
        int32_t t = top, b = bottom, l = from, r = to;
        shown.DrawLines(t, b, l, r);
        boundLeft = std::min(boundLeft, l);
        boundRight = std::max(boundRight, r);
    }
}

// ---------------------------------------------------------------------------------------
// Options_SelboxResults
// ---------------------------------------------------------------------------------------

Options_SelboxResults::Options_SelboxResults() : Options_SelboxResults(4) {}

Options_SelboxResults::Options_SelboxResults(int32_t startKind) : Options_SelboxRaceGrid(startKind, true)
{
    // This is the flag BuildResultRows reads through IsResultsList to leave out cars without a lap
    // time in a race.
    SetResultsList(true);
    SetRowHeightOverride(kRowHeight);
}

// The pinned row is held outside the list's rows, so it has to be deleted here.
Options_SelboxResults::~Options_SelboxResults() { delete pinned; }

// For a session that gives -1, Fill returns at once and leaves the rows and the kind as they were.
int32_t Options_SelboxResults::KindOfSession(int32_t sessionType)
{
    switch (sessionType) {
    case kSessionQualify: return 9;
    case kSessionRace1: return 4;
    case kSessionRace2: return 5;
    case kSessionEventResults: return 6;
    default: return -1;
    }
}

// The blank cell goes in front of the second tab: "1\t23\tName" has two tabs and becomes "1\t23\t
// \tName". The search starts at index 1, so a tab that opens the text is not counted. Texts with
// fewer tabs come back unchanged.
std::string Options_SelboxResults::InsertLogoColumn(const std::string& text)
{
    if (text.size() < 2)
        return text;
    const size_t first = text.find('\t', 1);
    if (first == std::string::npos)
        return text;
    const size_t second = text.find('\t', first + 1);
    if (second == std::string::npos)
        return text;
    std::string out = text;
    out.insert(second, "\t ");
    // The cut leaves room for a terminating zero within kRowSize.
    if (out.size() > static_cast<size_t>(kRowSize - 1))
        out.resize(kRowSize - 1);
    return out;
}

// Cars whose vehicle file contains the custom marker show the flag of their skin record, or the
// general "custom" flag when there is no record or it names none. Other cars use the nationality
// of the current driver: "GER" gives "MenuButton_Medium_FlagIcon_MouseOver_GER.tga". An empty or
// unfit code gives the "Dummy" picture.
std::string Options_SelboxResults::FlagImageOf(const Slot& slot)
{
    char name[256];
    const char* file = slot.GetVehicleFile();
    if (file && std::strstr(file, "CUSVEH_FILE")) {
        const CustomSkin* record = CustomSkinManager::FindRecordByVehicleFile(file);
        if (record && !record->menuFlag.empty())
            return record->menuFlagFolder + record->menuFlag;
        std::snprintf(name, sizeof name, kFlagFormat, "custom");
        return name;
    }
    const std::string code = slot.GetDriver(slot.GetCurrentDriver()).nationality;
    std::snprintf(name, sizeof name, kFlagFormat, IsPlainName(code) ? code.c_str() : "Dummy");
    return name;
}

// The team text goes into the file name as it stands, blanks included: "Ulmer & Daughters" gives
// "HUD_DriverName_CarLogo_Ulmer & Daughters.tga". A null, empty or unfit team gives an empty name,
// and the row then goes without a logo.
std::string Options_SelboxResults::LogoImageOf(const Slot& slot)
{
    const char* team = slot.GetTeam();
    if (!team || !IsPlainName(team))
        return {};
    char name[256];
    std::snprintf(name, sizeof name, kLogoFormat, team);
    return name;
}

void Options_SelboxResults::OnPageEnter()
{
    // Rows of an earlier visit go first, so the next Fill cannot find them matching and keep them
    // along with their old pictures.
    ClearResultRows();
    Options_SelboxRaceGrid::OnPageEnter();
    if (screens)
        screens->SetKeyboardFocus(this);
}

void Options_SelboxResults::OnPageLeave()
{
    Options_SelboxRaceGrid::OnPageLeave();
    if (screens)
        screens->SetKeyboardFocus(nullptr);
}

// The list draws its own rows; the pinned row is not among them and is drawn here afterwards. It
// is given the current screens, layer and page at each draw for the same reason.
void Options_SelboxResults::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                        int32_t& boundRight)
{
    DrawList(boundTop, boundBottom, boundLeft, boundRight);
    if (!pinned)
        return;
    pinned->SetScreens(screens);
    pinned->SetLayer(layer);
    pinned->SetPage(page);
    // The font name in slot 0 is used just when the screens have that font; otherwise the row
    // falls back to the list's first font.
    const char* font = IsLoadedFontName(pinned->GetFontName(0)) ? pinned->GetFontName(0) : GetFont1Name();
    pinned->SetDrawFont(font);
    pinned->SetState(-1);
    pinned->Draw();
}

bool Options_SelboxResults::IsLoadedFontName(const char* font) const
{
    return screens && font && font[0] && screens->FindFont(font);
}

void Options_SelboxResults::Refresh(const char* name) { Fill(name != nullptr); }

// Despite its name, the font argument becomes caption 2, the column layout that DrawContent
// parses; null takes the list's own layout. The real font names are column0 and column1, which go
// to slots 0 and 1, and the flags choose between slots per cell. The caller receives a newly
// allocated row.
Options_ResultEntry* Options_SelboxResults::MakeRow(const char* text, const char* font, const char* column0,
                                                    const char* column1, int8_t flag0, int8_t flag1, int8_t flag2,
                                                    int8_t flag3)
{
    auto* row = new Options_ResultEntry();
    row->SetCaption1Text(text);
    row->SetCaption2Text(font ? font : caption2.GetText());
    row->SetFontName(0, column0);
    row->SetFontName(1, column1);
    row->SetCellFont(0, flag0);
    row->SetCellFont(1, flag1);
    row->SetCellFont(2, flag2);
    row->SetCellFont(3, flag3);
    return row;
}

int Options_SelboxResults::AddResultRow(const char* text, const char* font, const char* column0,
                                        const char* carNumber, bool atFront, const char* column1, int8_t flag0,
                                        int8_t flag1, int8_t flag2, int8_t flag3)
{
    if (!text)
        return -1;
    Options_ResultEntry* row = MakeRow(text, font, column0, column1, flag0, flag1, flag2, flag3);
    row->SetCarNumber(carNumber);
    const char* names[2] = {column0, column1};
    const int8_t flags[4] = {flag0, flag1, flag2, flag3};
    // The row is handed over to the list here, together with the same text, names and flags it was
    // built with. Any result but 0 is reported as -1, and the layout is then left alone.
    if (InsertRow(text, row->GetCaption2().GetText(), nullptr, names, 2, flags, 4, row, atFront) != 0)
        return -1;
    LayoutRows();
    return 0;
}

// A null text returns before the delete, so the earlier pinned row stays. Otherwise that row is
// replaced, and pointers to it are no longer valid. The new row has no rectangle yet; Fill sets it
// right after the call.
int Options_SelboxResults::SetPinnedRow(const char* text, const char* font, const char* column0, const char* rowName,
                                        const char* column1, int8_t flag0, int8_t flag1, int8_t flag2, int8_t flag3)
{
    if (!text)
        return -1;
    delete pinned;
    pinned = MakeRow(text, font, column0, column1, flag0, flag1, flag2, flag3);
    pinned->SetRowName(rowName);
    pinned->SetCarNumber(rowName);
    pinned->SetScreens(screens);
    pinned->SetLayer(layer);
    pinned->SetPage(page);
    pinned->SetAttributeSet(nullptr);
    return 0;
}

void Options_SelboxResults::ClearResultRows()
{
    delete pinned;
    // DrawContent and RowsMatch test this pointer, and the destructor deletes it, so it must not
    // keep the old address.
    pinned = nullptr;
    ClearRows();
}

// Walks the field by place and produces at most the first eight listed cars plus a local player
// classified below them. With the player twelfth the result has nine entries, the player's at
// index 8. Fill and RowsMatch both rely on that position for the pinned row.
void Options_SelboxResults::BuildResultRows(std::vector<ResultRow>* rows) const
{
    rows->clear();
    const int32_t session = gGame.GetSessionType();
    const bool byStartOrder = HillClimbStart::IsEnabled() && kind != 6;
    int listed = 0;
    // The array is indexed by place from 1, hence the extra element. A negative entry is a place
    // without a car.
    int32_t atPlace[kMaxSlots + 1];
    FindPlaces(classFilter, byStartOrder, atPlace);
    for (int p = 1; p <= kMaxSlots; ++p) {
        const int32_t found = atPlace[p];
        if (found < 0)
            continue;
        const Slot& slot = gDynMan.GetSlot(found);
        if (!slot.IsActive() || ReplayManager::IsSlotHumanDriven(found))
            continue;
        if (IsResultsList() && ResultslistsIsRace(session) && !HasLapTime(slot))
            continue;
        // The count is of listed cars, not places, so cars left out above do not use up one of the
        // eight rows. The loop goes on after the eighth because the player may still follow.
        if (listed >= kShownRows && !slot.IsLocalPlayer())
            continue;
        ResultRow row{found, {}, {}};
        FormatRow(slot, byStartOrder ? p : -1, &row.text, &row.font);
        // The logo column is added here rather than when the row is made, so RowsMatch compares
        // texts of the same shape as those the rows hold.
        row.text = InsertLogoColumn(row.text);
        rows->push_back(std::move(row));
        ++listed;
    }
}

bool Options_SelboxResults::RowsMatch(const std::vector<ResultRow>& rows) const
{
    const int shown = std::min<int>(static_cast<int>(rows.size()), kShownRows);
    // A car that left the field must leave the list too: the counts must agree.
    if (GetRowCount() != shown || (rows.size() > static_cast<size_t>(kShownRows)) != (pinned != nullptr))
        return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Index 8 is compared with the pinned row and the lower ones with the list.
        const Options_SelectBoxItem* row = i < static_cast<size_t>(kShownRows) ? GetRow(static_cast<int>(i)) : pinned;
        // Text and slot 0 font decide; a change in the pictures alone does not cause a rebuild.
        if (!row || rows[i].text != row->GetCaption1().GetText() || rows[i].font != row->GetFontName(0))
            return false;
    }
    return true;
}

void Options_SelboxResults::Fill(bool refresh)
{
    const int32_t newKind = KindOfSession(gGame.GetSessionType());
    if (newKind < 0)
        return;
    // The kind must be set before the rows are built, since BuildResultRows chooses the order by
    // it.
    kind = newKind;
    std::vector<ResultRow> rows;
    BuildResultRows(&rows);
    // Comparing before clearing spares deleting the rows and loading their pictures again while
    // the order stands still.
    if (!refresh && RowsMatch(rows))
        return;
    ClearResultRows();
    for (const ResultRow& built : rows) {
        const Slot& slot = gDynMan.GetSlot(built.slot);
        char number[16];
        std::snprintf(number, sizeof number, "%d", slot.GetNumber());
        Options_ResultEntry* row = nullptr;
        // The first eight entries become list rows. Once the list is full, the entry that follows
        // becomes the pinned row.
        if (GetRowCount() < kShownRows) {
            if (AddResultRow(built.text.c_str(), nullptr, built.font.c_str(), number, false, nullptr, -1, -1, -1, -1) != 0)
                break;
            row = GetResultRow(GetRowCount() - 1);
        } else {
            SetPinnedRow(built.text.c_str(), nullptr, built.font.c_str(), number, nullptr, -1, -1, -1, -1);
            row = pinned;
            // The pinned row lies 9 below the list and is at least 42 high: with the list ending
            // at 400 and a row height of 42 it spans 409 to 451.
            const int32_t height = std::max<int32_t>(GetRowHeight(), kRowHeight);
            row->SetRect(bottom + kPinnedGap, bottom + kPinnedGap + height, left, right);
        }
        if (!row)
            break;
        AddPictures(*row, slot, row == pinned);
    }
}

// Each picture is set just when its place is still empty and the surface loads, so a missing file
// leaves that place blank. The logo is shown whole. The flag is cropped from its top-left corner
// to at most 44 by 33, not scaled: a 64 by 40 image shows 44 by 33 of it.
void Options_SelboxResults::AddPictures(Options_ResultEntry& row, const Slot& slot, bool pinnedRow)
{
    if (!row.HasPicture(Options_ResultEntry::kLogo))
        if (MenuSurface* logo = LoadPicture(screens, LogoImageOf(slot)))
            row.SetPicture(Options_ResultEntry::kLogo, logo, Options_ResultEntry::kLogoX, Options_ResultEntry::kLogoY,
                           logo->width, logo->height);
    if (!row.HasPicture(Options_ResultEntry::kFlag))
        if (MenuSurface* flag = LoadPicture(screens, FlagImageOf(slot)))
            row.SetPicture(Options_ResultEntry::kFlag, flag, kFlagX, 0,
                           std::min<int32_t>(Options_ResultEntry::kFlagWidth, flag->width),
                           std::min<int32_t>(Options_ResultEntry::kFlagHeight, flag->height));
    if (!pinnedRow || row.HasPicture(Options_ResultEntry::kSeparator) || !GetAttributeSet())
        return;
    // The separator comes from frame 1 of the list's attribute set and starts 5 above the row's
    // top, inside the 9 wide gap under the list.
    if (const GizmoFrame* frame = GetAttributeSet()->GetFrame(1); frame && frame->surface)
        row.SetPicture(Options_ResultEntry::kSeparator, frame->surface, 0, -5, frame->surface->width,
                       frame->surface->height);
}

} // namespace tarn
