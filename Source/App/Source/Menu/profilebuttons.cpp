// The profile and control-set buttons. Profiles are the player file's, control sets the
// control-set manager's; these buttons carry out the player's choices on them and keep
// the lists showing the result.
#include "App/Source/Menu/profilebuttons.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/controllists.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/profileitems.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"

namespace tarn {

// Turns button presses into changes of gPlayerFile, of folders and files on disk, and of the
// ControlSetManager. Most update hooks disable a button while its input is missing; the press or
// release hook then reads that input from a shared text buffer, a caption or the selected row.
// After a profile or control set has changed, the list is scanned again so that its rows match. A
// control-set rename may take two releases, and gControlSetOverwriteConfirmed carries the player's
// consent from the first to the second.
uint8_t gControlSetOverwriteConfirmed = 0;

namespace {

constexpr const char* kFirstProfile = "Player1";

Options_ProfileList* ProfileList(Options_BaseGizmo& gizmo)
{
    // A gizmo without screens falls back to the global ones. The cast gives null when gizmo 67 is
    // missing or is no profile list, so callers test the result.
    Options_Screens* screens = gizmo.GetScreens() ? gizmo.GetScreens() : Options_Screens::Get();
    return screens ? dynamic_cast<Options_ProfileList*>(screens->GetGizmoById(kProfileListId)) : nullptr;
}

const char* ProfilebuttonsSelectedText(const Options_ScrollingSelect* list)
{
    const char* text = list ? list->GetSelectedText() : nullptr;
    return text && text[0] ? text : nullptr;
}

// A profile row names a folder directly inside the user's profile folder: a row that
// would name that folder itself or one outside it names none.
bool IsProfileFolderName(const char* name)
{
    // "Max" passes, while "..", "a/b" and "C:" do not, because joined to the user path they could
    // lead elsewhere. An empty name would stand for the user folder itself.
    return name && name[0] && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           !std::strpbrk(name, "/\\:");
}

// Deletes the profile folder of that name with everything in it; links inside are
// removed, never followed.
bool DeleteProfileFolder(const char* name)
{
    if (!IsProfileFolderName(name))
        return false;
    const std::filesystem::path folder = std::filesystem::path(gConfig.GetUserPath(0)) / name;
    std::error_code error;
    // symlink_status looks at the entry itself, so a link to a folder does not count as a
    // directory and is left alone. A missing folder also ends here with false.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error)))
        return false;
    std::filesystem::remove_all(folder, error);
    if (error)
        TRACE(1, "Could not delete the profile folder %s: %s", folder.string().c_str(), error.message().c_str());
    return !error;
}

ControlSet* SelectedSet(Options_FFBPresetList* list)
{
    // Null has two causes: no row is selected, or the manager knows no set of that name.
    // Options_ButtonControlSetNew treats the two differently and so tests the text first.
    const char* name = ProfilebuttonsSelectedText(list);
    return name ? ControlSetManager::Instance().FindByName(name) : nullptr;
}

// Removes a set from the manager; a player whose set it was gets a valid one again.
void DeleteSet(const char* name, bool deleteFile)
{
    ControlSetManager& manager = ControlSetManager::Instance();
    ControlSet* set = manager.FindByName(name);
    // The comparison must come before the deletion, and the player's pointer is cleared first so
    // that it does not outlive the set. SelectControlSet also runs when the pointer was already
    // null.
    const bool wasPlayers = set && gPlayerFile.controlSet == set;
    if (wasPlayers)
        gPlayerFile.controlSet = nullptr;
    manager.DeleteByName(name, deleteFile);
    if (wasPlayers || !gPlayerFile.controlSet)
        gPlayerFile.SelectControlSet();
}

} // namespace

// ---- Profiles ----

int Options_AddProfileButton::OnPressHook()
{
    Options_ProfileList* list = ProfileList(*this);
    if (!list)
        return -1;
    char name[sizeof MenuTextBuffers::newProfileName];
    MenuTextBuffers::Copy(name, sizeof name, MenuTextBuffers::newProfileName);
    // Trailing blanks go, so "Max  " becomes "Max"; a name of blanks alone becomes empty and is
    // refused below.
    for (size_t length = std::strlen(name); length > 0 && name[length - 1] == ' '; --length)
        name[length - 1] = '\0';

    bool added = false;
    if (name[0] && list->IsNameFree(name)) {
        // Player1 makes way for the first profile the player adds. Its folder must go before
        // Create, since the new profile may bear that very name; clearing the flag makes this
        // happen once.
        if (gPlayerFile.createdRemoveFirstProfile) {
            DeleteProfileFolder(kFirstProfile);
            gPlayerFile.createdRemoveFirstProfile = 0;
        }
        list->Init();
        if (list->GetRowCount() > 0)
            gPlayerFile.Save();
        SanitizeFileName(name);
        {
            // Create works on a separate PlayerFile, so gPlayerFile keeps the current profile
            // until SelectProfile loads the new one.
            PlayerFile created;
            if (created.Create(name) != -1) {
                list->FillRows();
                added = true;
            }
        }
        Options::SyncTripleHeadSetting();
    } else {
        if (screens)
            screens->SetName(Dictionary::Translate("Profile already exists"));
        GoToPage("PROFILE EXISTS PAGE");
    }
    // FillRows above still builds its rows from the earlier scan, so the new profile gets a row
    // only through this Init, which must precede SelectRowByName.
    list->Init();
    if (!added)
        return -1;
    list->SelectRowByName(name, true);
    list->SelectProfile(false);
    return 0;
}

int Options_AddProfileButton::OnUpdateHook()
{
    SetDisabled(MenuTextBuffers::newProfileName[0] == '\0');
    return 0;
}

int Options_DeleteProfileButton::OnReleaseHook()
{
    Options_ProfileList* list = ProfileList(*this);
    if (!list)
        return -1;
    if (const char* selected = ProfilebuttonsSelectedText(list)) {
        const std::string name = selected;
        // A row that names no profile folder deletes nothing.
        if (!IsProfileFolderName(name.c_str()))
            return -1;
        gPlayerFile.Save();
        DeleteProfileFolder(name.c_str());
        list->Init();
        const char* first = list->GetRowCount() > 0 ? list->GetRowText(0) : nullptr;
        // A remaining row means ChooseProfile has something to choose from. With none left, or
        // nothing selected at the start, control falls through to the forced add page.
        if (first && first[0]) {
            gPlayerFile.ChooseProfile();
            Options::SyncTripleHeadSetting();
            return 0;
        }
    }
    GoToPage("POPUP_ADDPROFILE_FORCED");
    return -1;
}

int Options_ToDeleteProfileListButton::OnReleaseHook()
{
    // Other kinds, such as 713, change nothing here and return 0. When loading, SettingsType is
    // set after SelectProfile so that the value lands in the newly loaded profile.
    if (kind == kLoadKind) {
        if (Options_ProfileList* list = ProfileList(*this); ProfilebuttonsSelectedText(list)) {
            list->SelectProfile(true);
            gPlayerFile[pf::SettingsType].Set(3);
        }
    }
    return 0;
}

int Options_ToDeleteProfileListButton::OnUpdateHook()
{
    SetDisabled(!ProfilebuttonsSelectedText(ProfileList(*this)));
    return 0;
}

int Options_EditProfileNationalityButton::OnPressHook()
{
    gPlayerFile[pf::Nationality].Set(GetCaption3().CStr());
    if (Options_Screens* screens = Options_Screens::Get())
        if (Options_BaseGizmo* holder = screens->FindGizmo(kCountryHolder))
            holder->OnPageLeave();
    return 0;
}

int Options_EditProfileNationalityButton::OnUpdateHook()
{
    SetDisabled(GetCaption3().CStr()[0] == '\0');
    return 0;
}

int Options_EditProfileNationalityButtonCancel::OnPressHook()
{
    if (Options_Screens* screens = Options_Screens::Get())
        if (Options_BaseGizmo* holder = screens->FindGizmo(Options_EditProfileNationalityButton::kCountryHolder))
            holder->OnPageLeave();
    return 0;
}

void Options_TextValueProfileName::Init()
{
    Options_ClickButton::Init();
    gPlayerFile[pf::DisplayDriverStats].Set(false);
}

void Options_TextValueProfileName::Update()
{
    // The name is cut to 63 characters before the comparison; a longer one would otherwise differ
    // from the caption and set it again on every update.
    const std::string name = gPlayerFile.GetProfileName().substr(0, kMaxName);
    if (name != GetCaption1().CStr())
        SetCaption1(name.c_str());
    const int32_t width = right - left;
    SetWidthLimit(width < 1 ? 0 : width);
    Options_ClickButton::Update();
}

// ---- The basic control device ----

std::string Options_BasicControlButton::DeviceName() const
{
    if (kind == 1)
        return "KEYBOARD";
    // Kinds 2, 3 and 4 map to device indices 0, 1 and 2; a port without a device gives an empty
    // name.
    const InputDevice* device = kind >= 2 && kind <= 4 ? HWInput::GetInputDevice(kind - 2) : nullptr;
    const char* name = device ? device->GetProductName() : nullptr;
    return name ? name : "";
}

void Options_BasicControlButton::Init()
{
    choices.clear();
    choices.push_back(DeviceName());
    Options_ClickButton::Init();
}

int Options_BasicControlButton::OnPressHook()
{
    gPlayerFile[pf::BasicControls].Set(kind);
    gPlayerFile.ApplyBasicControls();
    static constexpr FieldId<PFString> kDevices[] = {pf::Device1, pf::Device2, pf::Device3};
    if (kind >= 2 && kind <= 4 && !choices.empty())
        gPlayerFile[kDevices[kind - 2]].Set(choices[0].c_str());
    HWInput::ApplyAxisSettings();
    HWInput::ApplyControlSet();
    gPlayerFile.ApplyDifficultyPreset(true);
    gPlayerFile.ApplyDifficultyLimits(false);
    return 0;
}

int Options_BasicControlButton::OnUpdateHook()
{
    SetDisabled(gPlayerFile[pf::BasicControls].Get() == kind);
    return 0;
}

std::string Options_BasicControlConfirmButton::ShortName(const std::string& name)
{
    if (name.size() <= kLongName)
        return name;
    // With 140 characters start is 11, and a blank at index 20 leaves the 119 characters after it.
    // A blank at start itself leaves 128, so the result never exceeds kLongName.
    const size_t start = name.size() - (kLongName + 1);
    const size_t blank = name.find(' ', start);
    return blank == std::string::npos ? std::string() : name.substr(blank + 1);
}

void Options_BasicControlConfirmButton::Init()
{
    choices.clear();
    std::string name = ShortName(DeviceName());
    if (name.empty())
        name = std::string(Dictionary::Translate("No Controller Detected")).substr(0, 127);
    choices.push_back(name);
    SetCaption1(Dictionary::Translate(choices[0].c_str()));
    Options_ClickButton::Init();
}

// ---- Control sets ----

int Options_ToDeleteControlSetButton::OnReleaseHook()
{
    Options_FFBPresetList* list = Options_FFBPresetList::GetCurrent();
    if (!list)
        return 0;
    const ControlSet* set = SelectedSet(list);
    if (set && set->readOnly.Get()) {
        GoToPage("POPUP_CANT_DELETE_CONTROLSET");
        return -1;
    }
    return 0;
}

int Options_ToDeleteControlSetButton::OnUpdateHook()
{
    SetDisabled(!ProfilebuttonsSelectedText(Options_FFBPresetList::GetCurrent()));
    return 0;
}

int Options_DeleteControlSetButton::OnReleaseHook()
{
    Options_FFBPresetList* list = Options_FFBPresetList::GetCurrent();
    const char* selected = ProfilebuttonsSelectedText(list);
    if (!selected)
        return 0;
    const ControlSet* set = SelectedSet(list);
    // The read-only test is repeated because this button does the deletion itself and replaces the
    // base class's release hook. It keeps that class's update hook.
    if (set && set->readOnly.Get()) {
        GoToPage("POPUP_CANT_OVERWRITE_CONTROLSET");
        return 0;
    }
    const std::string name = selected;
    DeleteSet(name.c_str(), true);
    list->Rescan();
    return 0;
}

int Options_ToggleShowAllControlSets::OnReleaseHook()
{
    if (Options_FFBPresetList* list = Options_FFBPresetList::GetCurrent()) {
        list->SetShowAll(!list->IsShowingAll());
        list->Rescan();
    }
    return 0;
}

int Options_ToggleShowAllControlSets::OnUpdateHook()
{
    const Options_FFBPresetList* list = Options_FFBPresetList::GetCurrent();
    if (!list)
        return 0;
    const int32_t all = list->IsShowingAll() ? 1 : 0;
    // shown starts at -1, which matches neither 0 nor 1, so the first update with a list sets the
    // caption; later ones do so only after a switch.
    if (all != shown) {
        const std::string text = std::string(Dictionary::Translate(all ? "SHOWING ALL" : "SHOWING ONLY DETECTED")) +
                                 (all ? " $" : " %");
        SetCaption1(text.c_str());
        shown = all;
    }
    return 0;
}

int Options_ButtonControlSetRename::OnReleaseHook()
{
    Options_FFBPresetList* list = Options_FFBPresetList::GetCurrent();
    ControlSet* set = SelectedSet(list);
    if (!set)
        return 0;
    if (set->readOnly.Get()) {
        GoToPage("POPUP_CANT_RENAME_CONTROLSET");
        return -1;
    }
    // Starting a rename forgets an earlier consent, so the next overwrite is asked about again.
    if (kind == 1) {
        gControlSetOverwriteConfirmed = 0;
        return 0;
    }
    SanitizeFileName(MenuTextBuffers::controlSetName);
    const std::string newName = MenuTextBuffers::controlSetName;
    if (newName.empty() || strcasecmp(newName.c_str(), set->GetName()) == 0)
        return 0;
    ControlSetManager& manager = ControlSetManager::Instance();
    ControlSet* target = manager.FindByName(newName.c_str());
    if (target && target->readOnly.Get()) {
        GoToPage("POPUP_CANT_OVERWRITE_CONTROLSET");
        return -1;
    }
    const std::string newPath = ControlSet::UserFilePath(newName.c_str());
    std::error_code error;
    // The first release that finds an existing file sets the flag, opens the confirmation page and
    // renames nothing; the next finds the flag set and goes on. The test is on the file, so one
    // that belongs to no set in the manager is asked about too.
    if (std::filesystem::exists(newPath, error) && !gControlSetOverwriteConfirmed) {
        gControlSetOverwriteConfirmed = 1;
        GoToPage("CONTROLSET OVERWRITE CONFIRM");
        return -1;
    }
    // The rename replaces the existing file in one step, so a rename that fails leaves
    // both sets and both files as they were.
    std::filesystem::rename(set->GetFilePath(), newPath, error);
    if (!error) {
        if (target) {
            // The player may be using the set being replaced, so the pointer is cleared before the
            // manager removes it. SetControlSet below then hands over the renamed set.
            if (gPlayerFile.controlSet == target)
                gPlayerFile.controlSet = nullptr;
            manager.Remove(target, true);
        }
        set->SetFilePath(newPath.c_str());
        set->name.Set(newName.c_str());
        set->Save();
        gPlayerFile.SetControlSet(set);
    } else {
        TRACE(1, "Could not rename the control set file %s: %s", set->GetFilePath().c_str(), error.message().c_str());
    }
    list->Rescan();
    return 0;
}

int Options_ButtonControlSetRename::OnUpdateHook()
{
    const bool selected = ProfilebuttonsSelectedText(Options_FFBPresetList::GetCurrent()) != nullptr;
    SetDisabled(!selected || (kind == 0 && MenuTextBuffers::controlSetName[0] == '\0'));
    return 0;
}

void Options_ButtonControlSetNew::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    // A caption that does not begin with a number gives 0, a kind the release hook ignores.
    kind = static_cast<int32_t>(std::strtol(GetCaption3().CStr(), nullptr, 10));
}

int Options_ButtonControlSetNew::OnUpdateHook()
{
    SetDisabled(MenuTextBuffers::controlSetName[0] == '\0' && kind >= 1);
    return 0;
}

int Options_ButtonControlSetNew::OnReleaseHook()
{
    if (kind != 1 && kind != 2)
        return 0;
    Options_FFBPresetList* list = Options_FFBPresetList::GetCurrent();
    if (!ProfilebuttonsSelectedText(list))
        return -1;
    ControlSetManager& manager = ControlSetManager::Instance();
    ControlSet* source = SelectedSet(list);
    const std::string name = MenuTextBuffers::controlSetName;
    ControlSet* target = manager.FindByName(name.c_str());
    // Kind 1 does not replace a set: an existing name leads to the confirmation, or to a refusal
    // if that set is read-only. Kind 2 does the overwriting.
    if (kind == 1 && target) {
        GoToPage(target->readOnly.Get() ? "POPUP_CANT_OVERWRITE_CONTROLSET" : "POPUP_NEW_CONTROLSET_CONFIRM");
        return -1;
    }
    // Stays null when kind 2 has a source but no usable target: none of that name, the source
    // itself, or a read-only set. The player then keeps the present set.
    ControlSet* result = nullptr;
    if (!source)
        result = manager.CreateNew(name.c_str());
    else if (kind == 1)
        result = manager.CreateCopy(source, name.c_str());
    else if (target && target != source && !target->readOnly.Get())
        result = manager.CopyInto(target, *source) ? target : nullptr;
    if (result)
        gPlayerFile.SetControlSet(result);
    list->Rescan();
    return 0;
}

} // namespace tarn
