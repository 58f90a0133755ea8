// Menu description files read into the game's screens: the line grammar, blocks,
// conditions, includes, gizmos with their actions, and the files that skins and add-ons
// may bring (self includes, deep nesting, stray conditions).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/actions.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/oscreader.h"
#include "App/Source/Menu/screens.h"
#include "Engine/cubeFont.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Each test gets its own AppOptions, the object that reads the menu files and holds the screens
// made from them. Files are written to the content folder of the ProgramTest base and read through
// the program's own file layer.
class MenuFileTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Made after the base has set up the program state that the screens build on, and
        // destroyed before the base takes that state down.
        owned_ = std::make_unique<AppOptions>();
    }
    void TearDown() override
    {
        owned_.reset();
        ProgramTest::TearDown();
    }

    // Writes a file of the content, which the file layer then reads with the content
    // mounted, as the program does after start-up.
    void Put(const std::string& relative, const std::string& text)
    {
        WriteContentFile(relative, text);
        // The file layer starts afresh after every file written, so a file added in the middle of
        // a test is found too. Included files must be put in place before the file that names them
        // is read.
        VfsReset();
        SetPlatformFileSystemActive(1);
    }

    // Writes the file under the content folder and reads it into the screens.
    int Read(const std::string& name, const std::string& text)
    {
        // The file is written with a forward slash, as the host's file system wants it, but read
        // under a name with a backslash, which the file layer has to translate.
        Put("UIData/" + name, text);
        return screens().ReadMenu(("UIData\\" + name).c_str());
    }

    // Walks the linked list of actions. A gizmo without actions has a null list, which counts as
    // 0.
    static int CountActions(Options_GizmoAction* list)
    {
        int n = 0;
        for (; list; list = list->next)
            ++n;
        return n;
    }

    AppOptions& screens() { return *owned_; }
    std::unique_ptr<AppOptions> owned_;
};

// Opens a layer and a page named MAIN and leaves both blocks open, so that text placed behind it
// belongs to the page. kEndPage closes the two blocks again, and the pair has to be used together.
constexpr const char* kLayerPage = "LAYER=NORMAL\n{\nPAGE=MAIN\n{\nNAME=MAIN\n";
constexpr const char* kEndPage = "}\n}\n";

// An action line counts only if the equals sign follows the keyword directly and the value is not
// empty, quotes aside. A line that breaks the rule is passed over without an error: the file still
// reads with 0 and the button is there, just without the action.
TEST_F(MenuFileTest, ActionLinesNeedANonEmptyValueAndNoBlankBeforeTheEqualsSign)
{
    struct Case {
        const char* line;
        int actions;
    } cases[] = {
        {"DROP_POPUPS", 0},
        {"DROP_POPUPS=\"\"", 0},
        {"DROP_POPUPS =1", 0},
        {"DROP_POPUPS=1", 1},
        {"DO_PAGE=\"OPTIONS\"", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The screens keep what earlier cases read, so every case uses its own gizmo and file
        // name.
        const std::string gizmo = "B" + std::to_string(n++);
        ASSERT_EQ(Read(gizmo + ".mnu", std::string(kLayerPage) + "GIZMO=APP_Click_Button\n{\nNAME=" + gizmo +
                                           "\nACTIONS=CLICK\n{\n" + c.line + "\n}\n}\n" + kEndPage),
                  0);
        Options_BaseGizmo* button = screens().FindGizmo(gizmo.c_str(), screens().FindPage("MAIN"));
        ASSERT_NE(button, nullptr) << c.line;
        EXPECT_EQ(CountActions(button->GetClickActions()), c.actions) << c.line;
    }
}

// The reader looks for the closing brace without regard to quotes, so "a}b" ends the gizmo in the
// middle of its caption. The next line, DISABLED=true, is then read in the page's block and does
// not reach the gizmo.
TEST_F(MenuFileTest, AClosingBraceInsideAQuotedCaptionEndsTheBlock)
{
    Read("a.mnu", std::string(kLayerPage) +
                      "GIZMO=Generic_Text_Align_Left\n{\nNAME=T\nCAPTION2=\"a}b\"\nDISABLED=true\n}\n" + kEndPage);
    Options_BaseGizmo* text = screens().FindGizmo("T", screens().FindPage("MAIN"));
    ASSERT_NE(text, nullptr);
    // The caption line ended the gizmo: DISABLED belonged to the page.
    EXPECT_FALSE(text->IsDisabled());
}

// The first definition of a name wins. The second BTN neither adds a set nor changes the size of
// 40 by 20. A font that is already loaded keeps its file, and CHANGECOLORARGB gives it a new
// colour, with alpha first: (255,1,2,3) becomes 0xFF010203.
TEST_F(MenuFileTest, ASecondSetOrFontOfTheSameNameChangesOnlyAFontsColour)
{
    auto kept = std::make_unique<MenuFont>();
    kept->fileName = "KEPT.TGA";
    kept->SetColour(0xFF000000u);
    // The screens take over the font here and kept is null afterwards, so the test looks the font
    // up by name later.
    screens().AddLoadedFont(std::move(kept), "BIG");
    Read("a.mnu", "ATTRIBUTESET=BTN\n{\nSIZE=(40,20)\n}\n"
                  "ATTRIBUTESET=BTN\n{\nSIZE=(90,90)\n}\n"
                  "OPTIONSFONT=BIG\n{\nFILE=\"OTHER.TGA\"\nCOLORARGB=(255,9,9,9)\nCHANGECOLORARGB=(255,1,2,3)\n}\n");
    Options_GizmoBaseAttributes* set = screens().GetAttributeSets().Find("BTN");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(screens().GetAttributeSets().Count(), 1);
    int w = 0, h = 0;
    set->GetSize(&w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 20);
    MenuFont* font = screens().FindFont("BIG");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->colour, 0xFF010203u);
    EXPECT_STREQ(font->fileName.CStr(), "KEPT.TGA");
}

// OVERLOAD goes on with a gizmo that the page already has. The caption then lands on OLD, and the
// NAME line does not rename it. When the page has no gizmo of that name, the block makes a new
// one, so FRESH exists and the page ends with two gizmos.
TEST_F(MenuFileTest, OverloadContinuesWithTheGizmoOfThePageOnly)
{
    Read("a.mnu", std::string(kLayerPage) +
                      "GIZMO=APP_Click_Button\n{\nNAME=OLD\nPOS-W-H=(10,10,50,20)\n}\n"
                      "GIZMO=APP_Click_Button\n{\nOVERLOAD=OLD\nNAME=NEWNAME\nCAPTION2=\"changed\"\n}\n"
                      "GIZMO=APP_Click_Button\n{\nOVERLOAD=ELSEWHERE\nNAME=FRESH\n}\n" +
                      kEndPage);
    Options_Page* page = screens().FindPage("MAIN");
    Options_BaseGizmo* old = screens().FindGizmo("OLD", page);
    ASSERT_NE(old, nullptr);
    EXPECT_STREQ(old->GetCaption2().GetText(), "changed");
    EXPECT_EQ(screens().FindGizmo("NEWNAME", page), nullptr);
    EXPECT_NE(screens().FindGizmo("FRESH", page), nullptr);
    EXPECT_EQ(page->gizmoCount, 2);
}

// POS-W-H holds left, top, width and height, so (10,20,30,40) gives top 20, bottom 20 + 40 = 60,
// left 10 and right 10 + 30 = 40. A line with one value out of range is dropped as a whole. In the
// first case 2e9 would still fit an int, but left plus width, 4e9, would not. Others are too large
// to convert, or not numbers at all, and 40000 is more than a 16-bit offset can hold.
TEST_F(MenuFileTest, APlaceOrSizeBeyondAMenusLayoutIsIgnoredAndTheLastGoodOneStays)
{
    // Each line follows POS-W-H=(10,20,30,40): the rectangle it leaves (top, bottom, left,
    // right) and the offset points it adds.
    struct Case {
        const char* line;
        int top, bottom, left, right, offsets;
    } cases[] = {
        {"POS-W-H=(2e9,20,2e9,40)", 20, 60, 10, 40, 0},
        {"POS-W-H=(10,20,3e38,3e38)", 20, 60, 10, 40, 0},
        {"POS-W-H=(nan,20,30,40)", 20, 60, 10, 40, 0},
        {"POSITION=(3e9,-3e9)", 20, 60, 10, 40, 0},
        {"WIDTH_HEIGHT=(1e10,5)", 20, 60, 10, 40, 0},
        {"OFFSET=(40000,1)", 20, 60, 10, 40, 0},
        {"POS2-OFFSET=(1,2,3,-1e6)", 20, 60, 10, 40, 0},
        // Within the layout, negative places too.
        {"POS-W-H=(-5,-6,30,40)", -6, 34, -5, 25, 0},
        {"OFFSET=(-300,900)", 20, 60, 10, 40, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new name for each case, since the gizmos of earlier cases are still on the page.
        const std::string gizmo = "L" + std::to_string(n++);
        Read(gizmo + ".mnu", std::string(kLayerPage) + "GIZMO=APP_Click_Button\n{\nNAME=" + gizmo +
                                 "\nPOS-W-H=(10,20,30,40)\n" + c.line + "\n}\n" + kEndPage);
        Options_BaseGizmo* button = screens().FindGizmo(gizmo.c_str(), screens().FindPage("MAIN"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetTop(), c.top);
        EXPECT_EQ(button->GetBottom(), c.bottom);
        EXPECT_EQ(button->GetLeft(), c.left);
        EXPECT_EQ(button->GetRight(), c.right);
        EXPECT_EQ(button->GetOffsetPointCount(), c.offsets);
    }
    // A page's own place likewise.
    Read("page.mnu", "LAYER=NORMAL\n{\nPAGE=PLACED\n{\nNAME=PLACED\nPOS-W-H=(1,2,3,4)\nPOS-W-H=(2e9,0,2e9,1)\n}\n}\n");
    Options_Page* page = screens().FindPage("PLACED");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetTop(), 2);
    EXPECT_EQ(page->GetBottom(), 6);
    EXPECT_EQ(page->GetLeft(), 1);
    EXPECT_EQ(page->GetRight(), 4);
}

// Nested conditions must all hold for a line to be read. "#else" looks at the latest name alone,
// so with C and D both unset the lines after it are read, although C still stands around them.
// FEATURE_TRACKMAP holds without being added by the test, while DEMO does not.
TEST_F(MenuFileTest, ConditionsReadLinesOnlyForFeatureFlags)
{
    screens().AddFeatureFlag("A");
    screens().AddFeatureFlag("B");
    // Each case: the condition lines around one top-level gizmo; read or not.
    struct Case {
        const char* before;
        const char* after;
        bool read;
    } cases[] = {
        {"#ifdef A\n#ifdef B\n", "#endif\n#endif\n", true},
        {"#ifdef A\n#ifdef C\n", "#endif\n#endif\n", false},
        {"#ifdef C\n#ifdef A\n", "#endif\n#endif\n", false},
        {"#ifdef A\n#else\n", "#endif\n", false},
        {"#ifdef C\n#else\n", "#endif\n", true},
        // After "#else" only the latest name counts.
        {"#ifdef C\n#ifdef D\n#else\n", "#endif\n#endif\n", true},
        {"#ifdef FEATURE_TRACKMAP\n", "#endif\n", true},
        {"#ifdef DEMO\n", "#endif\n", false},
        // A stray "#endif" closes nothing.
        {"#endif\n", "", true},
        {"#ifdef C\n#endif\n#endif\n", "", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The name must be new in each case. With a shared name, a gizmo read earlier would be
        // found even where the condition should have kept it out.
        const std::string name = "G" + std::to_string(n++);
        Read(name + ".mnu", std::string(c.before) + "GIZMO=APP_Click_Button\n{\nNAME=" + name + "\n}\n" + c.after);
        EXPECT_EQ(screens().FindGizmo(name.c_str()) != nullptr, c.read) << c.before;
    }
}

// Does nothing with the event. It is there so that the name can be registered, because event lines
// with an unknown name are not bound.
int RecordEvent(NamedEvent*, int, void*) { return 0; }

// Three gizmos use one event with different triggers. The first takes the registered name itself
// and the following ones get copies with _0 and _1 behind it, so each gizmo is bound to an
// instance of its own. The arguments keep their types: 7 is a number, and the quoted "x y" stays
// one text with its blank.
TEST_F(MenuFileTest, EventLinesMakeOneInstancePerGizmoWithItsArguments)
{
    // Registered before the file is read, since the reader looks the event up when it reaches the
    // line.
    NamedEventRegistry::Instance()->Register("PIT_EXIT_OPEN", RecordEvent, nullptr, false);
    std::string text = kLayerPage;
    const char* triggers[] = {"CLICK", "RELEASE", "CREATE"};
    for (int i = 0; i < 3; ++i)
        text += "GIZMO=APP_Click_Button\n{\nNAME=P" + std::to_string(i) + "\nACTIONS=" + triggers[i] +
                "\n{\nEVENT=\"PIT_EXIT_OPEN\",7,\"x y\"\n}\n}\n";
    text += "GIZMO=APP_Click_Button\n{\nNAME=U\nACTIONS=CLICK\n{\nEVENT=\"NOT_THERE\",1\nDO_PAGE=\"X\"\n}\n}\n";
    text += kEndPage;
    Read("a.mnu", text);
    const char* instances[] = {"PIT_EXIT_OPEN", "PIT_EXIT_OPEN_0", "PIT_EXIT_OPEN_1"};
    for (int i = 0; i < 3; ++i) {
        NamedEvent* event = NamedEventRegistry::Instance()->FindInstance(instances[i]);
        ASSERT_NE(event, nullptr) << instances[i];
        Options_BaseGizmo* gizmo = screens().FindGizmo(("P" + std::to_string(i)).c_str());
        ASSERT_NE(gizmo, nullptr);
        EXPECT_EQ(gizmo->GetEventBinding(), event);
        // The arguments are stored under the number of the instance, 0 for the first gizmo, and
        // every argument carries the name of the gizmo it came from.
        const auto& arguments = event->GetArguments(i);
        ASSERT_EQ(arguments.size(), 2u) << i;
        EXPECT_EQ(arguments[0].value, 7);
        EXPECT_EQ(arguments[1].text, "x y");
        EXPECT_STREQ(arguments[1].name, gizmo->GetName());
    }
    // An unregistered event ends its block: the line after it is no action.
    Options_BaseGizmo* unbound = screens().FindGizmo("U");
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(CountActions(unbound->GetClickActions()), 0);
}

// Inside a page, reading goes on after the INCLUDE line once the included file is done. At the top
// level the included file takes the place of the rest, so NEVER is not read.
TEST_F(MenuFileTest, IncludesAtTheTopEndTheFileAndInAPageReturnToIt)
{
    Put("UIData/top.mnu", "GIZMO=APP_Click_Button\n{\nNAME=FROMTOP\n}\n");
    // The lone closing brace after FROMPART ends the included file early. It does not close the
    // page that included it, so AFTERBRACE is missing while BACKINPAGE still lands on the page.
    Put("UIData/part.mnu", "GIZMO=APP_Click_Button\n{\nNAME=FROMPART\n}\n}\nGIZMO=APP_Click_Button\n"
                                        "{\nNAME=AFTERBRACE\n}\n");
    Read("main.mnu", std::string(kLayerPage) + "INCLUDE=\"part.mnu\"\nGIZMO=APP_Click_Button\n{\nNAME=BACKINPAGE\n}\n" +
                         kEndPage + "INCLUDE=\"top.mnu\"\nGIZMO=APP_Click_Button\n{\nNAME=NEVER\n}\n");
    Options_Page* page = screens().FindPage("MAIN");
    ASSERT_NE(page, nullptr);
    EXPECT_NE(screens().FindGizmo("FROMPART", page), nullptr);
    EXPECT_EQ(screens().FindGizmo("AFTERBRACE"), nullptr);
    EXPECT_NE(screens().FindGizmo("BACKINPAGE", page), nullptr);
    EXPECT_NE(screens().FindGizmo("FROMTOP"), nullptr);
    EXPECT_EQ(screens().FindGizmo("NEVER"), nullptr);
    // The page lists the files included inside it, which is part.mnu alone. The reader's list
    // covers top.mnu as well, in the order they were read.
    ASSERT_EQ(page->includedFiles.size(), 1u);
    EXPECT_EQ(page->includedFiles[0], "part.mnu");
    const auto& included = screens().GetReader().GetIncludedFiles();
    ASSERT_EQ(included.size(), 2u);
    EXPECT_EQ(included[0], "part.mnu");
}

// These files would recurse without end or very deeply if they were followed as written. In each
// case the reader leaves out the part it refuses, notes it in the trace and goes on with the gizmo
// behind it.
TEST_F(MenuFileTest, FilesFromSkinsCannotIncludeThemselvesOrNestWithoutEnd)
{
    const std::string traceFolder = UserDir() + "/log";
    std::filesystem::create_directories(traceFolder);
    // Tracing is switched on before the files are read, because the messages are what the end of
    // the test looks for.
    Trace::SetLevelFromCommandLine("trace=2", traceFolder);
    // A page that includes its own file, and a chain of forty nested children.
    Read("self.mnu", std::string(kLayerPage) + "INCLUDE=\"self.mnu\"\nGIZMO=APP_Click_Button\n{\nNAME=AFTER\n}\n" +
                         kEndPage);
    // The inner include was refused, and the page that named itself was still read to its end.
    EXPECT_NE(screens().FindGizmo("AFTER"), nullptr);

    std::string deep = "GIZMO=APP_Click_Button\n{\nNAME=ROOT\n";
    for (int i = 0; i < 40; ++i)
        deep += "CHILD=APP_Click_Button\n{\nNAME=C" + std::to_string(i) + "\n";
    // One brace more than there are children, because ROOT needs its own.
    for (int i = 0; i < 41; ++i)
        deep += "}\n";
    deep += "GIZMO=APP_Click_Button\n{\nNAME=NEXT\n}\n";
    Read("deep.mnu", deep);
    Options_BaseGizmo* root = screens().FindGizmo("ROOT");
    ASSERT_NE(root, nullptr);
    int levels = 0;
    // Goes down the first children and counts the levels below ROOT. ROOT takes up one level
    // itself, so one less than the limit is left for its children.
    for (Options_BaseGizmo* g = root->GetFirstChild(); g; g = g->GetFirstChild())
        ++levels;
    EXPECT_EQ(levels, Options_OSC_Reader::kMaxDepth - 1);
    // NEXT is found only if the children past the limit were skipped with their braces matched.
    // Losing count would have put it inside the skipped part.
    EXPECT_NE(screens().FindGizmo("NEXT"), nullptr);

    Read("stray.mnu", "#endif\nGIZMO=APP_Click_Button\n{\nNAME=STRAY\n}\n");
    EXPECT_NE(screens().FindGizmo("STRAY"), nullptr);
    // Closed before the file is read back, so that the messages have been written out.
    Trace::Close();
    std::ifstream in(traceFolder + "/trace.txt");
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(trace.find("already open"), std::string::npos);
    EXPECT_NE(trace.find("nested deeper"), std::string::npos);
    EXPECT_NE(trace.find("#endif without #ifdef"), std::string::npos);
}

// A gizmo without a name gets one made from a counter, beginning with "gizmo0", and without any
// size it is 100 by 100. A size written in the gizmo beats the one from its attribute set,
// whichever of the two lines comes first. FROMSET has no size of its own and takes the set's 40 by
// 20.
TEST_F(MenuFileTest, GizmosAreNamedAndSizedWhenTheFileLeavesItOpen)
{
    Read("a.mnu", "ATTRIBUTESET=BTN\n{\nSIZE=(40,20)\n}\n"
                  "GIZMO=APP_Click_Button\n{\nPOSITION=(5,5)\n}\n"
                  "GIZMO=APP_Click_Button\n{\nNAME=SETFIRST\nWIDTH_HEIGHT=(70,30)\nATTRIBUTESET=BTN\n}\n"
                  "GIZMO=APP_Click_Button\n{\nNAME=SETLATER\nATTRIBUTESET=BTN\nWIDTH_HEIGHT=(70,30)\n}\n"
                  "GIZMO=APP_Click_Button\n{\nNAME=FROMSET\nATTRIBUTESET=BTN\n}\n");
    Options_BaseGizmo* unnamed = screens().FindGizmo("gizmo0");
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->GetRight() - unnamed->GetLeft(), 100);
    EXPECT_EQ(unnamed->GetBottom() - unnamed->GetTop(), 100);
    struct Case {
        const char* name;
        int w, h;
    } cases[] = {{"SETFIRST", 70, 30}, {"SETLATER", 70, 30}, {"FROMSET", 40, 20}};
    for (const Case& c : cases) {
        Options_BaseGizmo* g = screens().FindGizmo(c.name);
        ASSERT_NE(g, nullptr) << c.name;
        EXPECT_EQ(g->GetRight() - g->GetLeft(), c.w) << c.name;
        EXPECT_EQ(g->GetBottom() - g->GetTop(), c.h) << c.name;
    }
}

// Skipping has to count the nested braces. If it stopped at the first closing brace, the one of
// INNER, the rest of the unknown block would be read as part of the page. A type that cannot be
// built is no critical error, so the error log is not created, in contrast to an undefined layer
// type.
TEST_F(MenuFileTest, UnknownAndUnbuiltTypesAreSkippedToTheirClosingBrace)
{
    Read("a.mnu", std::string(kLayerPage) +
                      "GIZMO=NO_SUCH_TYPE\n{\nNAME=X\nCHILD=APP_Click_Button\n{\nNAME=INNER\n}\n}\n"
                      "GIZMO=APP_SPINBOX_PPEFFECT\n{\nNAME=Y\n}\n"
                      "GIZMO=APP_Click_Button\n{\nNAME=AFTER\n}\n" +
                      kEndPage);
    EXPECT_EQ(screens().FindGizmo("INNER"), nullptr);
    EXPECT_EQ(screens().FindGizmo("Y"), nullptr);
    EXPECT_NE(screens().FindGizmo("AFTER"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(UserDir()) / "UserData/Log/osc.err"));
}

// The directives stand after the layer, when the pages and the gizmo they name are already there.
// DOPAGE takes effect at once and without a fade, which is why the current page can be checked
// right after reading.
TEST_F(MenuFileTest, DirectivesSwitchDisableAndTime)
{
    Read("a.mnu", "LAYER=NORMAL\n{\nPAGE=ONE\n{\nNAME=ONE\nTIMER=2.0\n"
                  "GIZMO=APP_Click_Button\n{\nNAME=OFF\n}\n}\nPAGE=TWO\n{\nNAME=TWO\nTIMER=0\n}\n}\n"
                  "DOPAGE=TWO\nDISABLE_GIZMO=OFF\nLOADINGSCREENPAGE=ONE\n");
    EXPECT_STREQ(screens().GetCurrentPageName(), "TWO");
    EXPECT_FALSE(screens().IsFading());
    EXPECT_TRUE(screens().FindGizmo("OFF", screens().FindPage("ONE"))->IsDisabled());
    EXPECT_FLOAT_EQ(screens().FindPage("ONE")->closeTimer, 2.0f);
    EXPECT_FLOAT_EQ(screens().FindPage("TWO")->closeTimer, 0.0f);
    EXPECT_EQ(screens().GetLoadingScreenPage(), "ONE");
}

// PtSize may stand with or without parentheses. The size goes through a conversion to pixels,
// which turns 30 into 31 and leaves 20 as it is. Just the recorded requests are checked, so the
// face does not have to exist.
TEST_F(MenuFileTest, FontMapsAskForTheirPointSizeInPixels)
{
    Read("a.mnu", "CreateFontMap=BIG\n{\nTrueType=\"No Such Face\"\nPtSize=(30)\n}\n"
                  "CreateFontMap=SMALL\n{\nTrueType=\"No Such Face\"\nPtSize=20\n}\n");
    const auto& maps = screens().GetFontMaps();
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].height, 31);
    EXPECT_EQ(maps[1].height, 20);
    EXPECT_EQ(cubeFont::PixelHeight(30), 31);
}

// A missing file gives -1 and leaves the screens usable: the next file is read as usual.
TEST_F(MenuFileTest, MissingFileIsSkipped)
{
    EXPECT_EQ(screens().ReadMenu("UIData\\missing.mnu"), -1);
    EXPECT_EQ(Read("ok.mnu", "GIZMO=APP_Click_Button\n{\nNAME=OK\n}\n"), 0);
    EXPECT_NE(screens().FindGizmo("OK"), nullptr);
}

// Shows the order in which start-up reads its files. Each file holds a gizmo whose CREATE action
// raises an event with a number, and the handler collects the numbers as they come in.
class MenuStartupTest : public testing_support::ProgramTest {
protected:
    // Static, because the registry takes a plain function and the test passes it no object. The
    // list it fills is static for the same reason.
    static int Note(NamedEvent* event, int, void*)
    {
        int value = 0;
        // An event without a number adds nothing to the list.
        if (event->NextIntArg(&value))
            seen.push_back(value);
        return 0;
    }
    static std::string Marker(int value)
    {
        // The gizmo has no name and relies on the reader to give it one, so the same text can be
        // used many times.
        return "GIZMO=APP_Click_Button\n{\nACTIONS=CREATE\n{\nEVENT=\"SEEN\"," + std::to_string(value) + "\n}\n}\n";
    }
    static inline std::vector<int> seen;
};

// The expected list follows from the files: 100 from PreMenu, then 0 and 200 from the first game
// file, then one number per file up to 17. The 3 is missing because Practice is not written, and
// 300 is missing because DEMO does not hold.
TEST_F(MenuStartupTest, ThePreMenuAndTheGamesFilesAreReadInTheirOrder)
{
    const char* files[] = {"qrls_ui", "RaceWeekend", "Quickrace", "Practice", "Championship", "TimeAttack",
                           "Multiplayer", "PerformanceMonitor", "PitMenu", "Settings", "PyloxUI", "OptionsControls",
                           "CustomChampionship", "PyloxAdditionalEvents", "Competition", "Arcade", "CarsetupOnline",
                           "FileTransferPopups"};
    // The number 100 shows up only if both NOT_DEMO and ONLINE hold at start-up.
    WriteContentFile("UIData/PreMenu.mnu", "LAYER=NORMAL\n{\nPAGE=\"LOAD MENU\"\n{\nNAME=\"LOAD MENU\"\n}\n}\n"
                                           "#ifdef NOT_DEMO\n#ifdef ONLINE\n" + Marker(100) + "#endif\n#endif\n");
    for (int i = 0; i < 18; ++i) {
        // A missing file is skipped.
        if (std::string(files[i]) == "Practice")
            continue;
        std::string text = Marker(i);
        if (i == 0)
            text += "#ifdef FEATURE_TRACKMAP\n" + Marker(200) + "#endif\n#ifdef DEMO\n" + Marker(300) + "#endif\n";
        WriteContentFile(std::string("UIData/") + files[i] + ".mnu", text);
    }
    // The file layer is started once all the files are in place. The files were written directly
    // and not through a helper that would do this for each one.
    VfsReset();
    SetPlatformFileSystemActive(1);
    // The list is static and would otherwise keep numbers from an earlier run in the same process.
    seen.clear();
    // Has to come before RunMenu, since an event that is not registered when its line is read is
    // not bound.
    NamedEventRegistry::Instance()->Register("SEEN", Note, nullptr, false);
    // Clears away screens that may already exist, so that RunMenu starts from nothing.
    Options_Screens::Destroy();
    AppOptions::RunMenu(0, false);
    const std::vector<int> expected = {100, 0, 200, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    EXPECT_EQ(seen, expected);
}

using MenuFileDeathTest = MenuFileTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is what the alias
// is for. Forking is less risky while few threads have been started.
TEST_F(MenuFileDeathTest, AnUndefinedLayerTypeIsWrittenToTheLogAndEndsTheProgram)
{
    // Forked where it stands, so that the log lands in this test's user folder.
    testing::FLAGS_gtest_death_test_style = "fast";
    // The faulty line is the third one. The comment and the empty line before it are counted too,
    // so the line number in the log matches what an editor shows.
    Put("UIData/bad.mnu", "// layers\n\nLAYER=BOGUS\n{\n}\n");
    // The exit happens in the forked child. The test itself goes on and can read the log that the
    // child left behind. The empty pattern accepts whatever is written to the error stream.
    EXPECT_EXIT(screens().ReadMenu("UIData\\bad.mnu"), testing::ExitedWithCode(1), "");
    // Opened in binary mode, so that the line ends are compared exactly as they were written.
    std::ifstream in(std::filesystem::path(UserDir()) / "UserData/Log/osc.err", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log, "OSC Critical Error on line 3 : \"undefined layer type BOGUS\"\n\n");
}

} // namespace
