// Speed of a menu list of 2,000 rows on the display device over the graphics layer's null
// back end, in a sheet font: one frame of the list (its rows laid out and the visible ones
// drawn in their columns), a sort of all rows by a numeric column, and inserting the
// 2,000 rows into an empty list. Results and lobby lists hold this many at most.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "App/Source/Menu/scrollingselect.h"
#include "BenchSupport.h"
#include "ListBench.h"
#include "support/MenuScreens.h"

namespace {

using namespace tarn;

constexpr int kRows = 2000;

std::string RowText(int i)
{
    return "Driver " + std::to_string(i) + "\t" + std::to_string((i * 7919) % kRows) + "\t1:" +
           std::to_string(20 + i % 40) + "." + std::to_string(100 + i % 900);
}

void Fill(Options_ScrollingSelect& list)
{
    for (int i = 0; i < kRows; ++i)
        list.AddRow(RowText(i).c_str(), "10 200C5 320R0");
}

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("listrows");
    setenv("VORANTE_CONTENT_DIR", folder.c_str(), 1);
    if (!bench::StartListScreen(folder))
        return 1;

    tarn::test::TestScreens screens;
    if (!bench::LoadListFont(screens))
        return 1;
    Options_GizmoBaseAttributes set;
    set.SetFont1(bench::kListFont);
    Options_ScrollingSelect list;
    list.SetScreens(&screens);
    list.SetAttributeSet(&set);
    list.SetRect(100, 600, 100, 600);

    const double insertNs = bench::NanosecondsPer(3, [&](long n) {
        for (long i = 0; i < n; ++i) {
            list.ClearRows();
            Fill(list);
        }
    });
    list.Init();
    list.SelectRow(kRows / 2, true);

    const double frameNs = bench::NanosecondsPer(200, [&](long n) {
        for (long i = 0; i < n; ++i) {
            list.LayoutRows();
            int32_t t = 100, b = 600, l = 100, r = 600;
            list.DrawRows(t, b, l, r);
            bench::Keep(t);
        }
    });
    int kind = 0;
    const double sortNs = bench::NanosecondsPer(5, [&](long n) {
        for (long i = 0; i < n; ++i)
            list.SortRows(kind++ % 2, 1);
    });

    std::printf("list of %d rows, %d shown: layout and drawn rows per frame: %.1f us\n", kRows,
                list.GetVisibleRows(), frameNs / 1000.0);
    std::printf("list of %d rows: sort by a numeric column: %.2f ms\n", kRows, sortNs / 1e6);
    std::printf("list of %d rows: inserting them all: %.2f ms\n", kRows, insertNs / 1e6);
    list.ClearRows();
    std::filesystem::remove_all(folder);
    return 0;
}
