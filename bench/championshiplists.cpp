// Speed of the championship pages and the popup on the display device over the graphics
// layer's null back end: the official list's first entry over 100 championship files
// (each read for its name), the saved list's entry over 500 saved championships (scanned,
// sorted newest first and listed), and one popup layout of a 2,000-character message.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "App/Source/Menu/championship.h"
#include "App/Source/Menu/dynamicpopup.h"
#include "App/Source/Menu/listadvanced.h"
#include "App/Source/Profile/plrfile.h"
#include "BenchSupport.h"
#include "ListBench.h"
#include "support/MenuScreens.h"
#include "support/TestFiles.h"

namespace {

using namespace tarn;

// Fills a content folder with official championship files and a profile's folder with saved ones,
// then builds one menu page by hand and times entering it. The main list and its base item serve
// the official loader, while the saved list stands beside them on the same page. The content is
// written through the callback given to StartListScreen, and the profile is made before its saved
// folder is asked for. The popup is timed last, on the same screens and attribute set.
constexpr int kOfficialFiles = 100;
constexpr int kSavedFiles = 500;
constexpr int kMessageLength = 2000;

// A gizmo with empty overrides, used as the main list's base item: it gives the list a name and a
// rectangle and adds no drawing of its own.
class Plain : public Options_PassiveGizmo {
public:
    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    void Init() override {}
    void Update() override {}
};

} // namespace

int main()
{
    const std::string folder = bench::ScratchFolder("championshiplists");
    setenv("VORANTE_CONTENT_DIR", (folder + "/content").c_str(), 1);
    setenv("VORANTE_USER_DIR", (folder + "/user").c_str(), 1);
    const std::string content = folder + "/content";
    const bool started = bench::StartListScreen(content, [&] {
        const std::string official = content + "/GameData/Championships/Official/";
        std::filesystem::create_directories(official);
        for (int i = 0; i < kOfficialFiles; ++i)
            testing_support::WriteWholeFile(official + "CUP_" + std::to_string(i) + ".bch",
                                            "[CAREERSEASON]\nName=\"Cup " + std::to_string(i) +
                                                "\"\nCarClass=\"GT\"\n\n[TRACKLIST]\nTrack=A,R1\n");
    });
    if (!started)
        return 1;
    if (gPlayerFile.Create("Bench") != 0) {
        std::fprintf(stderr, "the profile could not be made\n");
        return 1;
    }
    const std::string saved = O_ChampionshipLoadList::SavedFolder();
    std::filesystem::create_directories(saved);
    // The content is a single letter, so only the file's name and time can matter. Each name
    // starts with CUP_0, the template name the saved list is given below.
    for (int i = 0; i < kSavedFiles; ++i)
        testing_support::WriteWholeFile(saved + "CUP_0 Season " + std::to_string(i) + ".bch", "x");

    bench::ListPage lists;
    if (!lists.Start(false))
        return 1;
    // These are borrowed from the list page, which must stay alive for as long as the gizmos and
    // the popup are used.
    tarn::test::TestScreens& screens = lists.screens;
    Options_GizmoBaseAttributes& set = lists.set;
    Options_Page* page = lists.page;
    auto* main = new O_ListAdvanced();
    main->SetName("CHAMPIONSHIP_MAIN_LIST");
    main->SetRect(100, 600, 100, 600);
    main->SetAttributeSet(&set);
    screens.AddGizmoToPage(main, page);
    main->Init();
    auto* base = new Plain();
    // The name is the main list's name with _BASEITEM added, so the two have to be changed
    // together.
    base->SetName("CHAMPIONSHIP_MAIN_LIST_BASEITEM");
    base->SetRect(0, 30, 0, 200);
    screens.AddGizmoToPage(base, page);
    auto* list = new O_ChampionshipLoadList();
    list->SetName("CHAMPIONSHIP_LOADLIST");
    list->SetRect(100, 600, 650, 1000);
    list->SetAttributeSet(&set);
    list->SetTemplateName("CUP_0");
    screens.AddGizmoToPage(list, page);

    int rows = 0;
    const double officialNs = bench::NanosecondsPer(5, [&](long n) {
        for (long i = 0; i < n; ++i) {
            // Without this the rows of earlier passes would still be in the list, and the printed
            // count would not be that of one entry.
            main->ClearItems();
            // A new loader in each pass keeps every entry a first one, with nothing carried over
            // in the loader.
            O_ChampionshipLoader loader;
            loader.SetScreens(&screens);
            loader.SetPage(page);
            loader.OnPageEnter();
            rows = main->GetRowCount();
        }
    });
    std::printf("championship list: first entry over %d official files (%d listed): %.2f ms\n", kOfficialFiles, rows,
                officialNs / 1e6);

    const double savedNs = bench::NanosecondsPer(5, [&](long n) {
        // The same list object is entered again each time, unlike the loader above.
        for (long i = 0; i < n; ++i)
            list->OnPageEnter();
    });
    std::printf("saved championships: page entry over %d files (%d listed): %.2f ms\n", kSavedFiles,
                list->GetRowCount(), savedNs / 1e6);

    std::string message;
    // Seven words make 47 characters, six short and one long. The loop ends at 2,004 characters,
    // so the resize below only cuts, here through the last word.
    for (int i = 0; message.size() < kMessageLength; ++i)
        message += (i % 7 == 6 ? "LONGERWORDOFTEXT " : "word ");
    message.resize(kMessageLength);
    // Declared after the list page, so it is destroyed before the screens and the attribute set it
    // points to.
    O_DynamicPopup popup(2);
    popup.SetScreens(&screens);
    popup.SetAttributeSet(&set);
    popup.SetRect(300, 400, 100, 600);
    popup.Init();
    const double popupNs = bench::NanosecondsPer(50, [&](long n) {
        for (long i = 0; i < n; ++i) {
            // The caption is set again before each layout, so the printed time covers both calls.
            popup.SetCaption1Text(message.c_str());
            popup.LayoutText(25);
        }
    });
    std::printf("popup: one layout of a %d-character message (%d lines): %.1f us\n", kMessageLength,
                popup.GetLineCount(), popupNs / 1000.0);

    main->ClearItems();
    std::filesystem::remove_all(folder);
    return 0;
}
