// The garage pages' lists and values. The folders, files and current setup are the
// garage's; these gizmos show them and hand choices back.
#include "App/Source/Menu/garagelists.h"

#include "App/Source/Menu/carsetupexchange.h"
#include "App/Source/Menu/garagebuttons.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/setupfolders.h"
#include "Framework/Dictionary.h"
#include "Framework/FileReplace.h"
#include "Framework/StringUtil.h"
#include "Framework/Vfs.h"

namespace tarn {

namespace {

// Dictionary key of the folder list's first row. That row stands for the root folder itself, so
// OpenSelectedRow opens no subfolder for it.
constexpr const char* kCommonFolder = "Common";
// Same value as garagelists::kRemoteSetups; the two have to change together.
constexpr int32_t kRemoteFileListId = 56;
constexpr int32_t kSetupDescriptionId = 59;

// The online setup exchange. This program has no exchange service: it is never
// available, lists nothing and ignores requests, so the remote lists stay empty.
struct OnlineSetupStore {
    static bool IsAvailable() { return false; }
    static int GetFolderCount() { return 0; }
    // The remote lists ask for 1 up to the count, whereas the local folder list counts from 0.
    static const char* GetFolderName(int) { return ""; }
    static int GetFileCount() { return 0; }
    static const char* GetFileName(int) { return ""; }
    static void OpenFolder(const char*) {}
    static void RequestDescription(const char*) {}
};

bool EqualsIgnoringCase(const char* a, const char* b)
{
    // A null on either side compares unequal, even to another null, so a row without text matches
    // nothing.
    return a && b && strcasecmp(a, b) == 0;
}

// Icons at the left of the visible rows: the selected row's and the others'.
void DrawRowIcons(Options_ScrollingSelect& list, Options_Screens* screens, const char* selectedIcon,
                  const char* icon)
{
    if (!screens || list.GetRowHeight() <= 0)
        return;
    const int first = list.GetFirstVisibleRow();
    // Stops at the last row as well as the last slot: with 10 rows, 5 visible and row 7 first,
    // just slots 0 to 2 get an icon.
    for (int slot = 0; slot < list.GetVisibleRows() && first + slot < list.GetRowCount(); ++slot) {
        const char* name = first + slot == list.GetSelectedIndex() ? selectedIcon : icon;
        // Looks for an already loaded surface before loading it. An icon that cannot be loaded
        // skips its row and leaves the others drawn.
        MenuSurface* surface = screens->FindSurface(name);
        if (!surface)
            surface = screens->LoadSurface(name, false, true, true);
        if (!surface)
            continue;
        const int y = list.GetTop() + slot * list.GetRowHeight();
        list.DrawImage(surface, 0, 0, MenuDraw::GetTarget(), list.GetLeft(), y, surface->width, surface->height);
    }
}

// The list gizmo of the page with that id; null without screens or such a list.
Options_ScrollingSelect* GaragelistsListById(Options_Screens* screens, int32_t id)
{
    // The cast also gives null when the id belongs to another kind of gizmo, which is why
    // ShowWaiting accepts a null list.
    return screens ? dynamic_cast<Options_ScrollingSelect*>(screens->GetGizmoById(id)) : nullptr;
}

// Empties the list and, given a dictionary key, shows its text as the only row while
// the exchange works.
void ShowWaiting(Options_ScrollingSelect* list, const char* key)
{
    if (!list)
        return;
    list->ClearRows();
    if (key)
        list->AddRow(Dictionary::Translate(key));
}

// Copies source over target so that target is either as it was or the whole copy.
bool CopySetupFile(const std::string& source, const std::string& target)
{
    size_t size = 0;
    char* bytes = VfsLoadFile(ToSystemPath(source).c_str(), &size);
    if (!bytes)
        return false;
    // The length is passed explicitly so that zero bytes in the file are kept; the loaded buffer
    // is ours to free once copied.
    const std::string content(bytes, size);
    std::free(bytes);
    const std::string systemTarget = ToSystemPath(target);
    std::string error;
    int renameResult = 0;
    // The new content goes through a .tmp file beside the target. The error text and rename result
    // are dropped, so callers learn just success or failure.
    return ReplaceFileAtomically(systemTarget, systemTarget + ".tmp", content, false, &error, &renameResult);
}

} // namespace

// Joins the current folder, the service's suffix when online, a separator where one is missing,
// and the name. Folder "S" with "a.svm" gives "S\a.svm"; an empty folder gives "a.svm" alone.
// Callers must treat an empty result as a refusal.
std::string GarageSetupPath(const char* name, bool online)
{
    std::string path = SetupFolderList::Instance().GetCurrentPath();
    if (online)
        path += SetupExchange::GetFolderSuffix();
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    path += name ? name : "";
    // A cut path would name another file: one that does not fit names none.
    return path.size() > kMaxGarageSetupPath ? std::string() : path;
}

// ---- Setup folders ----

void Options_GarageSettingsFolderList::OnPageEnter()
{
    // The remembered folder is read before SelectRoot changes the selection. It may end in a
    // backslash, which is cut so that "Spa\" can match the row "Spa".
    SetupFolderList& folders = SetupFolderList::Instance();
    char remembered[128] = {};
    UnescapeFileName(folders.GetSelectedPath().c_str(), remembered, sizeof remembered);
    const size_t length = std::strlen(remembered);
    if (length && remembered[length - 1] == '\\')
        remembered[length - 1] = '\0';
    folders.SelectRoot();
    ClearRows();
    AddRow(Dictionary::Translate(kCommonFolder));
    for (int i = 0; i < folders.GetFolderCount(); ++i)
        AddRow(folders.GetFolderName(i));
    // GetRowText counts rows from 0 but SelectRow is given the number from 1, so a match at index
    // 2 selects 3. Without a match the root stays open.
    for (int i = 0; i < GetRowCount(); ++i) {
        if (EqualsIgnoringCase(GetRowText(i), remembered)) {
            SelectRow(i + 1, true);
            OpenSelectedRow();
            break;
        }
    }
}

void Options_GarageSettingsFolderList::OpenSelectedRow()
{
    SetupFolderList& folders = SetupFolderList::Instance();
    // Climbs to the root first, because the rows name folders directly below it; otherwise the
    // name would be looked up inside the folder opened before.
    while (!folders.IsAtRoot())
        folders.GoUp();
    // Index 0 is the common row and a negative index is no choice: both leave the root as the open
    // folder.
    if (GetSelectedIndex() <= 0)
        return;
    folders.OpenSubfolder(GetSelectedText());
}

int Options_GarageSettingsFolderList::OnPressHook()
{
    // The file list is not told from here; it watches the folders' change counter in its own
    // Update.
    OpenSelectedRow();
    return 0;
}

void Options_GarageSettingsFolderList::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                                   int32_t& boundRight)
{
    // The base draws first, so the icons and the drop frame lie on top of the rows.
    Options_ScrollingSelect::DrawContent(boundTop, boundBottom, boundLeft, boundRight);
    DrawRowIcons(*this, screens, kSelectedIcon, kIcon);
    // Frames the icon column of the row under the cursor while a setup is dragged over the list.
    if (dropHighlight && screens) {
        int x = 0, y = 0;
        screens->GetCursorPosition(&x, &y);
        const int row = RowAtY(y);
        if (row >= GetFirstVisibleRow() && rowHeight > 0) {
            const MenuSpace& space = screens->GetSpace();
            // Lines take target coordinates, so menu positions are scaled and then offset: offset
            // 100, scale 2 and left 10 give 120.
            const float x0 = space.offsetX + space.scaleX * static_cast<float>(left);
            const float x1 = space.offsetX + space.scaleX * static_cast<float>(GetInnerLeft());
            // The row's place counts from the first visible one: top 100, height 20, row 5 with
            // row 3 first gives 140.
            const int rowTop = top + (row - GetFirstVisibleRow()) * rowHeight;
            const float y0 = space.offsetY + space.scaleY * static_cast<float>(rowTop);
            const float y1 = space.offsetY + space.scaleY * static_cast<float>(rowTop + rowHeight);
            cubeSurface* target = MenuDraw::GetTarget();
            MenuDraw::DrawLine(x0, y0, x1, y0, kDropFrameColour, target);
            MenuDraw::DrawLine(x1, y0, x1, y1, kDropFrameColour, target);
            MenuDraw::DrawLine(x1, y1, x0, y1, kDropFrameColour, target);
            MenuDraw::DrawLine(x0, y1, x0, y0, kDropFrameColour, target);
        }
    }
    // Lasts for one drawing; CanAcceptDrop has to set it again for the frame to stay.
    dropHighlight = 0;
}

bool Options_GarageSettingsFolderList::CanAcceptDrop(const char* kind)
{
    if (!kind || std::strcmp(kind, kDragName) != 0)
        return false;
    // The query has a side effect: accepting the drag type also requests the drop frame for the
    // next drawing.
    dropHighlight = 1;
    return true;
}

bool Options_GarageSettingsFolderList::AcceptDrop(const char* kind, const void* data, int size)
{
    if (!kind || std::strcmp(kind, kDragName) != 0 || !data || size <= 0 || !screens)
        return false;
    int x = 0, y = 0;
    screens->GetCursorPosition(&x, &y);
    const int row = RowAtY(y);
    // Refuses a drop on the common row, index 0, as well as one with a negative row.
    if (row <= 0)
        return false;
    // The payload is a name ending in its zero; anything longer is taken up to its size.
    const std::string name(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), size));
    const std::string folder = GetRowText(row) ? GetRowText(row) : "";
    // The name becomes part of a path, where a separator would lead into a different folder. A row
    // without text has become an empty folder name and is refused too.
    if (name.empty() || name.find_first_of("\\/") != std::string::npos || folder.empty())
        return false;
    const SetupFolderList& folders = SetupFolderList::Instance();
    // With current path "S", selected path "Spa\" and name "a", a drop on "Monza" copies
    // S\Spa\a.svm to S\Monza\a.svm. The source file is only read, so it stays where it was.
    const std::string target = folders.GetCurrentPath() + "\\" + folder + "\\" + name + ".svm";
    const std::string source = GarageSetupPath((folders.GetSelectedPath() + name + ".svm").c_str(), false);
    // An empty source means the path was too long; nothing is read or written then.
    return !source.empty() && CopySetupFile(source, target);
}

// ---- Setup files ----

void Options_GarageSettingsFileList::Fill()
{
    ClearRows();
    const SetupFolderList& folders = SetupFolderList::Instance();
    // Rows show names without their extension; AcceptDrop of the folder list puts ".svm" back when
    // such a name is dropped.
    for (int i = 0; i < folders.GetFileCount(); ++i)
        AddRow(FileStem(folders.GetFileName(i)).c_str());
}

void Options_GarageSettingsFileList::OnPageEnter() { Fill(); }

void Options_GarageSettingsFileList::Update()
{
    const int changes = SetupFolderList::Instance().GetChangeCounter();
    // Rebuilds the rows when the counter differs from the value last seen, whichever way it moved.
    if (changes != changesSeen)
        Fill();
    changesSeen = changes;
}

void Options_GarageSettingsFileList::OnPageLeave()
{
    // Hands the chosen name to the save page through the shared buffer that
    // OptionsGarageSaveFileTextInput edits. Without a selection the current setup's name is used
    // instead.
    if (const char* selected = GetSelectedText()) {
        MenuTextBuffers::Copy(MenuTextBuffers::setupName, kMaxSetupName + 1, selected);
        return;
    }
    const std::string name = SetupNameOfPath(Garage::Instance().GetCurrentSetupPath());
    MenuTextBuffers::Copy(MenuTextBuffers::setupName, kMaxSetupName + 1, name.c_str());
}

std::string Options_GarageSettingsFileList::SetupNameOfPath(const char* path)
{
    // Unescapes first, then drops the extension and the folders, so "Spa\Wet.svm" becomes "Wet". A
    // null path gives an empty name, and a long one is cut to kMaxSetupName.
    char unescaped[kPathBufferSize] = {};
    UnescapeFileName(path ? path : "", unescaped, sizeof unescaped);
    std::string name = FileStem(unescaped);
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    return name.substr(0, kMaxSetupName);
}

void Options_GarageSettingsFileList::OnDragStart()
{
    if (!screens)
        return;
    int x = 0, y = 0;
    screens->GetCursorPosition(&x, &y);
    const char* selected = GetSelectedText();
    // A drag starts from the icon column, left of the row text, and needs a selected row.
    if (x >= GetInnerLeft() || !selected)
        return;
    // The size includes the closing zero, so "Wet" travels as 4 bytes; AcceptDrop looks for that
    // zero within the size.
    screens->StartDrag(Options_GarageSettingsFolderList::kDragName, selected,
                       static_cast<int32_t>(std::strlen(selected) + 1), kIcon);
}

void Options_GarageSettingsFileList::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                                 int32_t& boundRight)
{
    Options_ScrollingSelect::DrawContent(boundTop, boundBottom, boundLeft, boundRight);
    DrawRowIcons(*this, screens, kSelectedIcon, kIcon);
}

// ---- The online exchange ----

void Options_GarageOnlineSettingsFolderList::OnPageEnter()
{
    // Cleared before the availability check, so no rows of an earlier visit remain when the
    // service is absent.
    ClearRows();
    if (!OnlineSetupStore::IsAvailable())
        return;
    for (int i = 1; i <= OnlineSetupStore::GetFolderCount(); ++i)
        AddRow(OnlineSetupStore::GetFolderName(i));
}

int Options_GarageOnlineSettingsFolderList::OnPressHook()
{
    if (!screens)
        return 0;
    // The waiting row is put up before the request. The description is emptied as well, since it
    // belonged to a file of the folder being left.
    ShowWaiting(GaragelistsListById(screens, kRemoteFileListId), "Reading Folder...");
    ShowWaiting(GaragelistsListById(screens, kSetupDescriptionId), nullptr);
    OnlineSetupStore::OpenFolder(GetSelectedText());
    return 0;
}

void Options_GarageOnlineSettingsFileList::FillRemote()
{
    ClearRows();
    // Remembering the count here keeps Update from refilling until the number of files changes.
    countSeen = OnlineSetupStore::GetFileCount();
    for (int i = 1; i <= countSeen; ++i)
        AddRow(FileStem(OnlineSetupStore::GetFileName(i)).c_str());
}

void Options_GarageOnlineSettingsFileList::Update()
{
    if (OnlineSetupStore::GetFileCount() != countSeen)
        FillRemote();
}

int Options_GarageOnlineSettingsFileList::OnPressHook()
{
    ShowWaiting(GaragelistsListById(screens, kSetupDescriptionId), "Reading Setup Information...");
    OnlineSetupStore::RequestDescription(GetSelectedText());
    return 0;
}

// ---- Filters ----

void O_CarSetupOnlineCarFilter::OnRowSelected(const char*, const char*, const char*, const char*)
{
    // The row's strings are not used; a choice merely demands a refresh.
    DemandCarSetupRefresh();
}

void O_CarSetupOnlineTrackFilter::OnRowSelected(const char*, const char*, const char*, const char*)
{
    DemandCarSetupRefresh();
}

// ---- The save name ----

void OptionsGarageSaveFileTextInput::Init()
{
    Options_TextInputBox::Init();
    // The same buffer the setup file list fills when its page is left, so the box starts with that
    // name.
    SetBuffer(MenuTextBuffers::setupName, static_cast<int32_t>(MenuTextBuffers::kSetupNameSize));
    SetWidthLimitText(kWidthSample);
}

void OptionsGarageSaveFileTextInput::Update()
{
    // The state is taken before the base update, which may begin editing. The cursor jumps to the
    // end just on that change, leaving later cursor moves alone.
    const bool wasEditing = IsEditing();
    Options_TextInputBox::Update();
    if (!wasEditing && IsEditing())
        cursor = Length();
}

// ---- Readings of the last run ----

namespace {
constexpr float kCelsiusZero = 273.16f;
// Turns kilopascals into psi: 180 kPa is about 26.1 psi.
constexpr double kPsiPerKilopascal = 0.14503773773870307;
constexpr double kInchesPerCentimetre = 0.39370078;

double Celsius(float kelvin) { return static_cast<double>(kelvin) - kCelsiusZero; }
// Both scales meet at -40, so shifting by 40 leaves a plain factor: 100 gives 140 * 1.8 - 40 =
// 212.
double Fahrenheit(double celsius) { return (celsius + 40.0) * 1.8 - 40.0; }

// A temperature in the display unit.
int ShownTemperature(float kelvin, bool imperial)
{
    // Rounding comes last, after any conversion, so it happens once: 363.16 K shows as 90 or 194.
    const double celsius = Celsius(kelvin);
    return static_cast<int>(std::lround(imperial ? Fahrenheit(celsius) : celsius));
}

// Declared separately because the attribute, which lets the compiler check arguments against the
// format, cannot follow a definition's parameter list.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // Longer text is cut to 127 characters and still ends in a zero.
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}
} // namespace

Options_GarageDataDisplay::Options_GarageDataDisplay(int32_t type) : valueType(type), wheel(kEngine)
{
    // The wheel types form blocks of four starting at kTireTemps, so the remainder is the wheel:
    // kTireTemps + 6 gives 2. Inserting a type that breaks the blocks of four would shift the
    // wheels. Types outside the range keep kEngine.
    if (type >= kTireTemps && type <= kBrakeWear + 3)
        wheel = (type - kTireTemps) % 4;
}

std::string Options_GarageDataDisplay::FormatValue(int32_t type, int wheel)
{
    const VehicleSetup& setup = Garage::Instance().GetSetup();
    const bool imperial = setup.unitsFlag != 0;
    const char* temperatureUnit = imperial ? "F." : "C.";
    // Engine readings may pass a value that is no wheel; index 0 then merely keeps the reference
    // valid, as water and oil do not use it.
    const WheelTireData& tire = setup.tireData[wheel >= 0 && wheel < 4 ? wheel : 0];
    if (type == kWaterTemp)
        return Format("%d %s", ShownTemperature(setup.waterTemperature, imperial), temperatureUnit);
    if (type == kOilTemp)
        return Format("%d %s", ShownTemperature(setup.oilTemperature, imperial), temperatureUnit);
    if (type >= kBrakeTemp && type < kBrakeTemp + 4)
        return Format("%d %s", ShownTemperature(tire.temperature, imperial), temperatureUnit);
    if (type >= kTirePressure && type < kTirePressure + 4) {
        // Psi needs a decimal to be useful, while kilopascals are rounded to whole numbers: 180
        // shows as 26.1 or 180.
        if (imperial)
            return Format("%.1f %s", tire.pressure * kPsiPerKilopascal, setup.pressureUnit);
        return Format("%d %s", static_cast<int>(std::lround(tire.pressure)), setup.pressureUnit);
    }
    if (type >= kBrakeWear && type < kBrakeWear + 4) {
        // The factor 100 yields centimetres, which are turned into inches when imperial: 0.025
        // shows as 2.50 or 0.984.
        if (imperial)
            return Format("%.3f %s", tire.wear * 100.0 * kInchesPerCentimetre, setup.lengthUnit);
        return Format("%.2f %s", tire.wear * 100.0, setup.lengthUnit);
    }
    // Tire temperatures end up here too, because Update lays them out itself.
    return "";
}

void Options_GarageDataDisplay::Update()
{
    if (valueType >= kTireTemps && valueType < kTireTemps + 4) {
        const VehicleSetup& setup = Garage::Instance().GetSetup();
        const bool imperial = setup.unitsFlag != 0;
        const char* unit = imperial ? "F." : "C.";
        // No range check is needed: for these types the constructor has set wheel to 0 to 3.
        const WheelTireData& tire = setup.tireData[wheel];
        int tread[3];
        for (int i = 0; i < 3; ++i)
            tread[i] = ShownTemperature(tire.treadTemperature[i], imperial);
        // The player's setting chooses between one row and a column. Treads of 80, 85 and 90 read
        // " 80/ 85/ 90" in one row, but 90, 85, 80 from top to bottom.
        if (gPlayerFile[pf::HorizontalTireTemps].Get() != 0) {
            ShowSingleRow(Format("%3d/%3d/%3d %s", tread[0], tread[1], tread[2], unit));
            return;
        }
        ClearRows();
        // Of the four columns, just wheel 1's carries the unit, as an extra row above its
        // temperatures.
        if (wheel == 1)
            AddRow(Format(" %s", Dictionary::Translate(unit)).c_str());
        for (int i = 2; i >= 0; --i)
            AddRow(Format("%3d", tread[i]).c_str());
        return;
    }
    ShowSingleRow(FormatValue(valueType, wheel));
}

void Options_GarageDataDisplay::ShowSingleRow(const std::string& text)
{
    const char* shown = GetRowText(0);
    // Unchanged text leaves the list alone instead of rebuilding it at each update. An empty list
    // has no first row to compare and gets one.
    if (shown && text == shown)
        return;
    ClearRows();
    AddRow(text.c_str());
}

} // namespace tarn
