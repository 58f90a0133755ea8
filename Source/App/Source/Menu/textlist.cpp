// Styled text lists: the markup, the drawing of the pieces side by side, and the three
// gizmos that build their own markup (the menu and session breadcrumbs and the input line).
#include "App/Source/Menu/textlist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "Framework/Dictionary.h"
#include "Framework/StringUtil.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// The font name of a style: 1 to 4 for FONT1 to FONT4, null for any other number.
const char* StyleFont(const Options_BaseGizmo& gizmo, int32_t style)
{
    // A null result tells DrawContent to leave the selected font alone, so a piece with an unknown
    // style is drawn in the font used before it.
    switch (style) {
    case 1: return gizmo.GetFont1Name();
    case 2: return gizmo.GetFont2Name();
    case 3: return gizmo.GetFont3Name();
    case 4: return gizmo.GetFont4Name();
    default: return nullptr;
    }
}

// Each "%s" of the format in turn takes the next label; the text grows to fit, so a long
// translation cannot overrun it.
std::string FillLabels(const char* format, const std::vector<std::string>& labels)
{
    std::string text;
    size_t next = 0;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            // A "%s" with no label left adds nothing, and labels beyond the last "%s" are ignored,
            // so a mismatch shortens the line instead of reading past the list.
            if (next < labels.size())
                text += labels[next++];
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

// ---- The menu breadcrumb's formats ----

enum NavigationVariant { kAnyRow, kCustomChampionship, kPlainChampionship, kClient, kHost };

// Packs mode numbers into a bit mask so that one row can serve several modes: {1, 2, 3, 7} gives 2
// + 4 + 8 + 128 = 142. Every mode listed must be below 32.
constexpr uint32_t Modes(std::initializer_list<int> modes)
{
    uint32_t mask = 0;
    for (int mode : modes)
        mask |= 1u << mode;
    return mask;
}

// One breadcrumb line for some modes and one kind of page. The format is already list markup, in
// which a style number follows the text it applies to: "%s > |2|%s |1|> %s|2" draws the middle
// step in style 1, as the current one, and the rest in style 2. The labels string needs one letter
// for each "%s", in the same order.
struct NavigationRow {
    uint32_t modes;
    NavigationVariant variant;
    const char* pages[2]; // the row matches when the page name contains one of them
    const char* format;
    const char* labels; // one letter per "%s"
};

// In each mode the first row whose page test matches gives the line.
const NavigationRow kNavigationRows[] = {
    {Modes({1, 2, 3, 7}), kAnyRow, {"PAGE_SELECT_TRACK"}, "%s|1| > %s > %s > %s > %s|2", "TCMDR"},
    {Modes({1, 2, 3, 7}), kAnyRow, {"PAGE_SELECT_CLASS"}, "%s > |2|%s |1|> %s > %s > %s|2", "TCMDR"},
    {Modes({1, 2, 3, 7}), kAnyRow, {"PAGE_SELECT_CAR"}, "%s > %s > |2|%s |1|> %s > %s|2", "TCMDR"},
    {Modes({1, 3, 7}), kAnyRow, {"PAGE_SELECT_DRIVER"}, "%s > %s > %s > |2|%s |1|> %s|2", "TCMDR"},
    {Modes({2}), kAnyRow, {"PAGE_SELECT_DRIVER"}, "%s > %s > %s > |2|%s|1| > %s|2", "TCMDR"},
    {Modes({1, 2, 7}), kAnyRow, {"REALISM_SETTINGS"}, "%s > %s > %s > %s > |2|%s|1", "TCMDR"},
    {Modes({3}), kAnyRow, {"PAGE_SETTINGS_"}, "%s > %s > %s > %s > |2|%s|1", "TCMDR"},

    {Modes({4}), kCustomChampionship, {"CHAMPIONSHIP_PAGE_RULES"}, "%s|1| > %s > %s > %s > %s > %s|2", "UKCMDR"},
    {Modes({4}), kCustomChampionship, {"TRACK"}, "%s > |2|%s |1|> %s > %s > %s > %s|2", "UKCMDR"},
    {Modes({4}), kCustomChampionship, {"CLASS"}, "%s > %s > |2|%s |1|> %s > %s > %s|2", "UKCMDR"},
    {Modes({4}), kCustomChampionship, {"CAR"}, "%s > %s > %s > |2|%s |1|> %s > %s|2", "UKCMDR"},
    {Modes({4}), kCustomChampionship, {"DRIVER"}, "%s > %s > %s > %s > |2|%s |1|> %s|2", "UKCMDR"},
    {Modes({4}), kCustomChampionship, {"PAGE_SETTINGS_"}, "%s > %s > %s > %s > %s > |2|%s|1|", "UKCMDR"},
    {Modes({4}), kPlainChampionship, {"CHAMPIONSHIP_PAGE_RULES"}, "%s|1| > %s > %s > %s|2", "UMDR"},
    {Modes({4}), kPlainChampionship, {"PAGE_SELECT_CAR"}, "%s > |2|%s |1|> %s > %s|2", "UMDR"},
    {Modes({4}), kPlainChampionship, {"PAGE_SELECT_DRIVER"}, "%s > %s > |2|%s |1|> %s|2", "UMDR"},
    {Modes({4}), kPlainChampionship, {"PAGE_SETTINGS_"}, "%s > %s > %s > |2|%s|1", "UMDR"},

    {Modes({5}), kClient, {"PAGE_SELECT_CLASS"}, "%s|1| > %s|2", "CD"},
    {Modes({5}), kClient, {"PAGE_SELECT_DRIVER"}, "%s > |2|%s |1", "CD"},
    {Modes({5}), kHost, {"PAGE_SELECT_TRACK_PYLOX"}, "%s|1| > %s > %s > %s|2", "TCDR"},
    {Modes({5}), kHost, {"PAGE_SELECT_CLASS"}, "%s > |2|%s |1| > %s > %s|2", "TCDR"},
    {Modes({5}), kHost, {"MP_PAGE_SELECT_CAR_PYLOX", "MP_PAGE_SELECT_DRIVER_PYLOX"}, "%s > %s > |2|%s |1|> %s|2", "TCDR"},
    {Modes({5}), kHost, {"PAGE_SETTINGS_"}, "%s > %s > %s > |2|%s |1", "TCDR"},

    {Modes({8}), kAnyRow, {"PAGE_SELECT_DUEL"}, "%s|1| > %s > %s > %s|2", "YMDR"},
    {Modes({8}), kAnyRow, {"PAGE_SELECT_CAR"}, "%s > |2|%s |1|> %s > %s|2", "YMDR"},
    {Modes({8}), kAnyRow, {"PAGE_SELECT_DRIVER"}, "%s > %s > |2|%s |1|> %s|2", "YMDR"},
    {Modes({8}), kAnyRow, {"REALISM_SETTINGS"}, "%s > %s > %s > |2|%s|1", "YMDR"},

    {Modes({10}), kAnyRow, {"PAGE_SELECT_TRACK"}, "%s|1| > %s > %s > %s|2", "TMDS"},
    {Modes({10}), kAnyRow, {"PAGE_SELECT_CAR"}, "%s > |2|%s |1|> %s > %s|2", "TMDS"},
    {Modes({10}), kAnyRow, {"PAGE_SELECT_DRIVER"}, "%s > %s > |2|%s |1|> %s|2", "TMDS"},
    {Modes({10}), kAnyRow, {"REALISM_SETTINGS"}, "%s > %s > %s > |2|%s|1", "TMDS"},
};

// Turns a row's letter into the text that NavigationMarkup hands to the dictionary. A letter
// without a case here leaves a blank in the line, so a new letter in the table needs a case too.
const char* NavigationLabel(char letter)
{
    switch (letter) {
    case 'T': return "TRACK";
    case 'C': return "CLASS";
    case 'M': return "MANUFACTURER";
    case 'D': return "CAR & DRIVER";
    case 'U': return "RULES";
    case 'R': return "REALISM SETTINGS";
    case 'Y': return "DUEL";
    case 'K': return "CALENDAR";
    case 'S': return "SETTINGS";
    default: return "";
    }
}

// Decides whether a row applies beyond its mode. The two championship variants exclude each other,
// as do client and host, so rows for the same page can stand side by side in the table. The state
// is asked for on each call and not remembered.
bool VariantHolds(NavigationVariant variant)
{
    switch (variant) {
    case kCustomChampionship: return gPlayerFile[pf::CustomChampionship].Get() != 0;
    case kPlainChampionship: return gPlayerFile[pf::CustomChampionship].Get() == 0;
    case kClient: return !NetComm::IsHost();
    case kHost: return NetComm::IsHost();
    case kAnyRow: break;
    }
    return true;
}

// The breadcrumb's markup for the mode on the page; "" when no row matches.
std::string NavigationMarkup(int mode, const char* pageName)
{
    // The mode is checked before it is used as a shift count below, where a negative number would
    // be undefined.
    if (!pageName || mode < 0 || mode >= kGameModeCount)
        return "";
    for (const NavigationRow& row : kNavigationRows) {
        if (!(row.modes & (1u << mode)) || !VariantHolds(row.variant))
            continue;
        const bool matches = std::any_of(std::begin(row.pages), std::end(row.pages), [&](const char* page) {
            // A row that names one page has null in its second place, which must be skipped before
            // the search. The match is on part of the page name and ignores case, so a short text
            // such as "CAR" fits many pages and the order of the rows matters.
            return page && FindTextNoCase(pageName, page) != nullptr;
        });
        if (!matches)
            continue;
        std::vector<std::string> labels;
        for (const char* letter = row.labels; *letter; ++letter)
            labels.emplace_back(Dictionary::Translate(NavigationLabel(*letter)));
        // In mode 8 on PAGE_SELECT_CAR, the letters YMDR give, before translation, "DUEL >
        // |2|MANUFACTURER |1|> CAR & DRIVER > REALISM SETTINGS|2".
        return FillLabels(row.format, labels);
    }
    return "";
}

// ---- The session breadcrumb ----

constexpr int kSessionSwitches = 9; // open practice .. event results

// Which sessions of the event the mode runs; false when the mode shows no sessions.
bool SessionSwitches(int mode, bool (&on)[kSessionSwitches])
{
    // Everything starts switched off, so the cases below set only what their mode can run, and a
    // mode without sessions leaves no stale values.
    std::fill(std::begin(on), std::end(on), false);
    switch (mode) {
    case kModePractice:
    case kModeTimeTrial:
    case kModeDriverDuel:
        return false;
    case kModeQuickRace:
        // A quick race always runs its second race.
        gPlayerFile.Mode(pf::RunSecondRace, kModeQuickRace).Set(true);
        on[kSessionRace1] = on[kSessionRace2] = on[kSessionEventResults] = true;
        return true;
    case kModeChampionship:
        // A championship takes its sessions from the season and not from the per-mode settings of
        // the player file that the default case reads. Its first race and the results are on in
        // any case.
        on[kSessionPractice1] = Season::GetRunPractice1();
        on[kSessionPractice2] = Season::GetRunPractice2();
        on[kSessionQualify] = Season::GetRunQualify();
        on[kSessionWarmup] = Season::GetRunWarmup();
        on[kSessionRace1] = true;
        on[kSessionRace2] = Season::GetTwoRaceFormat();
        on[kSessionEventResults] = true;
        return true;
    case kModeArcade:
        on[kSessionQualify] = gPlayerFile.Mode(pf::RunQualify, kModeArcade).Get();
        on[kSessionRace1] = true;
        on[kSessionRace2] = gPlayerFile.Mode(pf::RunSecondRace, kModeArcade).Get();
        on[kSessionEventResults] = true;
        return true;
    default:
        on[kSessionPractice1] = gPlayerFile.Mode(pf::RunPractice1, mode).Get();
        on[kSessionPractice2] = gPlayerFile.Mode(pf::RunPractice2, mode).Get();
        on[kSessionQualify] = gPlayerFile.Mode(pf::RunQualify, mode).Get();
        on[kSessionWarmup] = gPlayerFile.Mode(pf::RunWarmup, mode).Get();
        on[kSessionRace1] = gPlayerFile.Mode(pf::RunRace, mode).Get();
        on[kSessionRace2] = gPlayerFile.Mode(pf::RunSecondRace, mode).Get();
        // The results depend on the two races, so an event of practice and qualifying alone shows
        // no results entry.
        on[kSessionEventResults] = on[kSessionRace1] || on[kSessionRace2];
        return true;
    }
}

// The switched-on sessions in order, the current one in style 1 and the rest in style 2.
std::string SessionMarkup(const bool (&on)[kSessionSwitches], int32_t current)
{
    // With sessions A, B and C and B current, the text grows to "A > |2|B|1| > C|2": A's style is
    // written when B is reached, and C's after the loop. With A current it is "A|1| > B > C|2",
    // with no style written in front.
    std::string text;
    bool first = true, afterCurrent = false, openedAfter = false, lastWasCurrent = false;
    for (int32_t type = 0; type < kSessionSwitches; ++type) {
        if (!on[type])
            continue;
        // Opens the piece after the current session once only. A second bar here would split the
        // remaining sessions into pieces that Init would pair up wrongly.
        if (afterCurrent && !openedAfter) {
            text += "|";
            openedAfter = true;
        }
        if (!first)
            text += " > ";
        const bool isCurrent = type == current;
        if (isCurrent && !text.empty())
            text += "|2|";
        text += GetSessionName(type, true, false);
        if (isCurrent) {
            text += "|1";
            afterCurrent = true;
        }
        lastWasCurrent = isCurrent;
        first = false;
    }
    // Closes the last run in style 2 unless the current session ended the line and already wrote
    // its own style. With no session switched on, the result is just "|2", which Init reads as a
    // single piece without a partner and so draws nothing.
    if (!lastWasCurrent)
        text += "|2";
    return text;
}

// ---- The input line ----

// The controller source codes of controller 1 to 3.
struct SourceRange {
    // Both ends belong to the range.
    int32_t low, high;
};
// Indexed by the device digit less '1'. Each range spans 64 codes, and the codes 129 to 138
// between the second and third belong to no controller here.
constexpr SourceRange kControllerSources[] = {{1, 64}, {65, 128}, {139, 202}};

// True when a binding of the current control set uses the device ('0' the keyboard, '1'
// to '3' a controller).
bool DeviceInUse(char device)
{
    const ControlSet* set = HWInput::GetCurrentControlSet();
    // Besides the missing set, this turns away a caption that does not start with a known digit,
    // which keeps the index into the ranges below between 0 and 2.
    if (!set || device < '0' || device > '3')
        return false;
    for (const PFController& binding : set->controls) {
        if (device == '0') {
            if (binding.device == kSourceKey)
                return true;
        } else if (binding.device == kSourceController) {
            const SourceRange& range = kControllerSources[device - '1'];
            if (binding.code >= range.low && binding.code <= range.high)
                return true;
        }
    }
    return false;
}

} // namespace

// ---- Options_TextList ----

void Options_TextList::Init()
{
    // Init runs again on page entry and after each change of the markup, so the old pieces must go
    // first.
    texts.clear();
    styles.clear();
    std::string markup(caption1.GetText());
    if (markup.size() > kMaxMarkup)
        markup.resize(kMaxMarkup);
    std::vector<std::string> pieces;
    for (size_t start = 0; start <= markup.size();) {
        size_t bar = markup.find('|', start);
        if (bar == std::string::npos)
            bar = markup.size();
        // Empty pieces are dropped, so a bar at the end or two bars in a row add nothing. A text
        // meant to be blank therefore needs at least a space, or its style number would be taken
        // for a text.
        if (bar > start)
            pieces.push_back(markup.substr(start, bar - start));
        start = bar + 1;
    }
    // Only whole pairs are kept: a text without its style after it is not drawn.
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
        texts.push_back(pieces[i]);
        // A style that is not a number becomes 0, which selects no font. Texts and styles are
        // filled together and stay the same length, as DrawContent relies on when it uses one
        // index for both.
        styles.push_back(static_cast<int32_t>(std::strtol(pieces[i + 1].c_str(), nullptr, 10)));
    }
}

void Options_TextList::OnPageEnter() { Init(); }

void Options_TextList::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                                   int32_t& boundRight)
{
    if (!screens)
        return;
    // FONT1 is selected before measuring, so all pieces are measured in it, whatever their own
    // style. The steps from piece to piece below use these widths.
    if (const char* font1 = GetFont1Name())
        screens->SelectFont(font1);
    std::vector<float> widths;
    float sum = 0.0f, tallest = 0.0f;
    for (const std::string& text : texts) {
        float w = 0.0f, h = 0.0f;
        Options_Screens::MeasureWith(screens->GetCurrentFont(), text.c_str(), &w, &h);
        widths.push_back(w);
        sum += w;
        tallest = std::max(tallest, h);
    }
    const int32_t total = static_cast<int32_t>(sum);
    const int32_t largest = static_cast<int32_t>(tallest);
    const int32_t width = right - left, height = bottom - top;
    // Only a list without a width limit fits its box to the text, and only when the text is too
    // wide or too tall. The members themselves change, so the next draw of the same text finds a
    // box that fits and leaves it alone.
    if (maxWidth < 1 && (width < total || height < largest)) {
        right = left + total;
        // A taller box is narrowed around its middle: from top 10 and bottom 50 with text 20 high,
        // top moves to 20 and bottom to 40. A box lower than the text keeps its top and grows
        // downwards.
        if (height / 2 > largest / 2)
            top += height / 2 - largest / 2;
        // The box keeps the text's height from where the text now starts.
        bottom = top + largest;
    }

    int32_t offsetX = 0, offsetY = 0;
    GetFramePosition(0, &offsetX, &offsetY);
    float x = static_cast<float>(left + offsetX);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (const char* font = StyleFont(*this, styles[i]))
            screens->SelectFont(font);
        screens->DrawTextInBox(texts[i].c_str(), static_cast<float>(top + offsetY),
                               static_cast<float>(bottom + offsetY), x);
        x += widths[i];
    }
    // The bounds are handed back without the frame offset, which was added only for drawing.
    boundTop = top;
    boundBottom = bottom;
    boundLeft = left;
    boundRight = right;
}

// ---- Options_TextListMenuNavigation ----

void Options_TextListMenuNavigation::OnPageEnter()
{
    caption1.Clear();
    // Without screens the page name is null, the markup comes back empty, and Init leaves a list
    // with nothing to draw.
    const char* pageName = screens ? screens->GetCurrentPageName() : nullptr;
    caption1.SetPlainText(NavigationMarkup(gPlayerFile.GetGameMode(), pageName).c_str());
    Init();
}

// ---- Options_TextListSessionNavigation ----

void Options_TextListSessionNavigation::OnPageEnter() { Rebuild(); }

void Options_TextListSessionNavigation::Update()
{
    // Asked on every update, but the markup is rebuilt only when the session differs from the one
    // last shown.
    if (gGame.GetSessionType() != shownSession)
        Rebuild();
}

void Options_TextListSessionNavigation::Rebuild()
{
    caption1.Clear();
    // Recorded before the early returns below. Otherwise a mode that shows no sessions would keep
    // a differing value and rebuild on every update.
    shownSession = gGame.GetSessionType();
    const int mode = gPlayerFile.GetGameMode();
    if (mode == kModeArcade && gPlayerFile[pf::KestroSetting].Get() != 0) {
        // The drift styles run no sessions to show.
        Init();
        return;
    }
    bool on[kSessionSwitches];
    // The caption was already cleared above, so emptying the two lists is enough to show nothing.
    if (!SessionSwitches(mode, on)) {
        texts.clear();
        styles.clear();
        return;
    }
    caption1.SetPlainText(SessionMarkup(on, shownSession).c_str());
    Init();
}

// ---- Options_TextValueInput ----

void Options_TextValueInput::OnPageEnter()
{
    // The first character of caption 2 selects the device. For any other character the text stays
    // empty, and both Init and Update then have nothing to show.
    const char device = caption2.GetText()[0];
    std::string text;
    if (device == '0') {
        text = std::string(Dictionary::Translate("Keyboard")) + "|1";
    } else if (device >= '1' && device <= '3') {
        // Controllers count from 1 in the caption and from 0 in the input code, so '1' asks for
        // device 0.
        const InputDevice* controller = HWInput::GetInputDevice(device - '1');
        const char* product = controller ? controller->GetProductName() : nullptr;
        // A missing controller shows a blank piece.
        text = product ? std::string(Dictionary::Translate(product)) + "|1" : " |1";
    }
    caption1.SetPlainText(text.c_str());
    Init();
}

void Options_TextValueInput::Update()
{
    std::string text(caption1.GetText());
    if (text.size() > kMaxMarkup)
        text.resize(kMaxMarkup);
    // back() below needs at least one character. Returning here also leaves the gizmo's enabled
    // state as it was.
    if (text.empty())
        return;
    const char shown = text.back();
    const bool active = DeviceInUse(caption2.GetText()[0]);
    // The markup built on page entry ends in its one-digit style, so replacing the last character
    // changes only the font: "Keyboard|1" becomes "Keyboard|2" while a binding uses the keyboard.
    text.back() = active ? '2' : '1';
    // The caption is written and parsed again only when the style has changed, which spares the
    // work on the other updates.
    if (text.back() != shown) {
        caption1.SetPlainText(text.c_str());
        Init();
    }
    SetDisabled(!active);
}

} // namespace tarn
