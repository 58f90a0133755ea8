// Arbitrary bytes as the rows of a menu list: chat lines, game names and player names
// come from other machines. Each input is split at zero bytes into pieces taken in
// turns as a row's text (with TABs, newlines and logo tags as they come), its column
// layout and its row name; the rows go through InsertRow (with a row limit from the first
// byte), the list is laid out, scrolled, sorted and drawn with a sheet font on the
// display device. Besides not crashing: the first visible row and the thumb stay in their
// ranges, a selected column fits its buffer, and a logo name is always a bare file name.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Menu/screens.h"
#include "Framework/Vfs.h"
#include "fuzz_check.h"
#include "fuzz_engine.h"
#include "support/MenuScreens.h"

using fuzz_check::Check;
using namespace tarn;

namespace {

constexpr const char* kFont = "UIData\\Fonts\\Rows.tga";

Options_Screens* Start()
{
    static Options_Screens* screens = [] {
        const std::string& content = fuzz_engine::StartDisplayEngine("listrows");
        const std::string sheet = fuzz_engine::WriteFontSheet(content, "Rows.tga");
        std::filesystem::create_directories(content + "UIData/Menu/Textures");
        Check(fuzz_files::Write(content + "UIData/Menu/Textures/logo.tga",
                                reinterpret_cast<const uint8_t*>(sheet.data()), sheet.size()));
        SetPlatformFileSystemActive(1);
        gVidMan.SetScreenSize(1024, 768);
        auto* made = new tarn::test::TestScreens();
        Check(made->AddFont(kFont) != nullptr);
        return static_cast<Options_Screens*>(made);
    }();
    return screens;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Options_Screens* screens = Start();
    if (size == 0)
        return 0;
    std::vector<std::string> pieces;
    std::string piece;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += static_cast<char>(data[i]);
        }
    }
    pieces.push_back(piece);

    Options_GizmoBaseAttributes set;
    set.SetFont1(kFont);
    Options_ScrollingSelect list;
    list.SetScreens(screens);
    list.SetAttributeSet(&set);
    list.SetRect(100, 100 + (data[0] & 0x3F) * 8, 100, 500);
    if (data[0] & 0x80)
        list.SetMaxRows(data[0] & 0x07);
    for (size_t i = 0; i < pieces.size(); i += 3) {
        const char* layout = i + 1 < pieces.size() ? pieces[i + 1].c_str() : nullptr;
        const char* name = i + 2 < pieces.size() ? pieces[i + 2].c_str() : nullptr;
        list.AddRow(pieces[i].c_str(), layout, nullptr, name, (i / 3) % 2 == 1);
        std::string image;
        int placement = 0;
        if (Options_ScrollingSelect::ParseLogo(pieces[i].c_str(), &image, &placement))
            Check(!image.empty() && image.find_first_of("/\\:") == std::string::npos &&
                  image.find("..") == std::string::npos);
    }
    list.Init();
    for (int step = 0; step < 3; ++step) {
        list.PageDown();
        list.ScrollDown();
        Check(list.GetFirstVisibleRow() >= 0 && list.GetFirstVisibleRow() <= list.GetLastFirstRow());
        Check(list.GetThumbPosition() >= 0 && list.GetThumbPosition() <= list.GetTrackLength());
        int32_t t = 100, b = 200, l = 100, r = 500;
        list.DrawList(t, b, l, r);
    }
    list.SelectRow(list.GetRowCount(), true);
    for (int column = 0; column < 4; ++column)
        if (const char* cell = list.GetSelectedColumn(column))
            Check(std::strlen(cell) < Options_ScrollingSelect::kColumnTextSize);
    list.SortRows(data[0] & 3, (data[0] >> 2 & 3) - 1);
    list.AddWrappedText(pieces.back().c_str(), nullptr);
    int32_t t = 100, b = 200, l = 100, r = 500;
    list.DrawList(t, b, l, r);
    list.ClearRows();
    return 0;
}
