/*
 * Checks how the add-on table is filled, switched on and searched. Build puts in three fixed
 * packs, and Expansions.txt in the content folder adds a record for each matching line.
 * Activate(false) then makes those records available and reads the information files under
 * GameData/AddonInfo, which complete a record found by name or suffix, or add a new one that stays
 * unavailable. The table is one shared instance, so a test writes its files first, then calls
 * Build and Activate in that order. The outcome is read back through the lookups, the list of
 * available add-ons, the trace log and, in the last test, the game database.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "App/Source/Frame/addons.h"
#include "support/ProgramState.h"
#include "support/UnreadableFiles.h"

using namespace tarn;
using testing_support::ProgramTest;

namespace {

class AddonTableTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // As start-up leaves it: game data is read from the content folder.
        SetPlatformFileSystemActive(1);
        // Several tests search the log through ReadTrace for the reason a file was skipped, so
        // tracing is turned on and its log goes under the user folder of the test.
        Trace::SetLevelFromCommandLine("trace=1", UserDir() + "/UserData/Log/");
    }

    // Asks for the instance at each call instead of keeping a reference, so a test can call
    // Destroy and go on with the table that replaces it.
    static AddonTable& Table() { return AddonTable::Instance(); }

    // Flattens the available records into text, in table order, so that one comparison checks
    // order, count and duplicates together. A record without a name shows as its suffix: product
    // 7101 gives "suffix:Nordring" until an information file names it.
    static std::vector<std::string> AvailableNames()
    {
        std::vector<std::string> names;
        for (const AddonInfo* addon : Table().GetAvailableAddons())
            names.push_back(addon->Name.empty() ? "suffix:" + addon->DepotSuffix : addon->Name);
        return names;
    }

    // Each line is a product id, a space and a product name. The text has to be in place before
    // Build and Activate run.
    void WriteExpansions(const std::string& text) { WriteContentFile("Expansions.txt", text); }
};

TEST_F(AddonTableTest, KnownPacksComeFirstAndBecomeAvailableOnActivation)
{
    Table().Build();
    EXPECT_TRUE(Table().GetAvailableAddons().empty()) << "nothing is available before activation";
    EXPECT_FALSE(Table().HasAvailableAddonWithId(AddonTable::kQuenmorProductId));

    struct Row {
        const char* name;
        const char* file;
        const char* credits;
        const char* customGdb;
        int32_t productId;
    };
    // The rows stand in the order the table must keep, which the comparison after activation
    // relies on. Tarrow has a main file but no database of its own, hence its empty last text.
    const Row rows[] = {
        {"Quenmor", "GameData\\Quenmor.gdb", "Credits_Quenmor.dok", "GameData\\Quenmor.gdb",
         AddonTable::kQuenmorProductId},
        {"Tarrow", "GameData\\Locations\\TarrowRaceway\\TarrowRaceway.trk", "credits_tarrow.dok", "",
         AddonTable::kTarrowProductId},
        {"TOVA", "GameData\\Tova.gdb", "credits_tova.dok", "GameData\\Tova.gdb", AddonTable::kTovaProductId},
    };
    // The lookups by name already find the packs here, before activation; only the available flag
    // is still false.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const AddonInfo* addon = Table().FindByName(row.name);
        ASSERT_NE(addon, nullptr);
        EXPECT_EQ(addon->file, row.file);
        EXPECT_EQ(addon->Credits, row.credits);
        EXPECT_EQ(addon->CustomGdb, row.customGdb);
        EXPECT_EQ(addon->productIds, std::vector<int32_t>{row.productId});
        EXPECT_TRUE(addon->DepotSuffix.empty());
        EXPECT_FALSE(addon->available);
    }
    // The ids differ, so the competition client can tell the packs apart.
    EXPECT_NE(rows[0].productId, rows[1].productId);
    EXPECT_NE(rows[1].productId, rows[2].productId);
    EXPECT_NE(rows[0].productId, rows[2].productId);

    // The argument says whether add-ons are disabled, so false switches them on.
    Table().Activate(false);
    EXPECT_EQ(AvailableNames(), (std::vector<std::string>{"Quenmor", "Tarrow", "TOVA"}));
    for (const Row& row : rows)
        EXPECT_TRUE(Table().HasAvailableAddonWithId(row.productId)) << row.name;
    EXPECT_FALSE(Table().HasAvailableAddonWithId(0));
    EXPECT_FALSE(Table().HasAvailableAddonWithId(-1));

    // Destroy leaves a fresh, empty table behind.
    AddonTable::Destroy();
    // The fixed packs come from Build and not from creating the table, so even they are gone until
    // Build runs again.
    EXPECT_EQ(Table().FindByName("Quenmor"), nullptr);
    EXPECT_FALSE(Table().HasAvailableAddonWithId(AddonTable::kQuenmorProductId));
}

TEST_F(AddonTableTest, PlatformExpansionsFollowTheKnownPacks)
{
    // Three cases: the marker with a suffix after it, a product without the marker, which gets no
    // record, and the marker with nothing after it.
    WriteExpansions("7101 VORANTE_Exp_Nordring\n"
                    "7102 Some Other Game\n"
                    "7103 VORANTE_Exp_\n");
    Table().Build();
    Table().Activate(false);

    // An expansion has no name until an information file gives it one.
    EXPECT_EQ(AvailableNames(), (std::vector<std::string>{"Quenmor", "Tarrow", "TOVA", "suffix:Nordring",
                                                          "suffix:VORANTE_Exp_"}));
    // The suffix is stored as "Nordring" but asked for in capitals, so this also checks that the
    // lookup ignores case.
    const AddonInfo* nordring = Table().FindByDepotSuffix("NORDRING");
    ASSERT_NE(nordring, nullptr);
    EXPECT_EQ(nordring->productIds, std::vector<int32_t>{7101});
    EXPECT_TRUE(nordring->Name.empty());
    EXPECT_TRUE(nordring->CustomGdb.empty());
    // A name that is only the marker is its own suffix.
    const AddonInfo* bare = Table().FindByDepotSuffix("VORANTE_Exp_");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->productIds, std::vector<int32_t>{7103});

    EXPECT_TRUE(Table().HasAvailableAddonWithId(7101));
    EXPECT_FALSE(Table().HasAvailableAddonWithId(7102)) << "not an expansion of this game";
    // An empty text names nothing, although the known packs have no suffix and the
    // expansions no name.
    EXPECT_EQ(Table().FindByDepotSuffix(""), nullptr);
    EXPECT_EQ(Table().FindByName(""), nullptr);
    EXPECT_EQ(Table().FindByName(nullptr), nullptr);
}

TEST_F(AddonTableTest, DisabledAddonsLeaveEverythingUnavailableAndReadNoFile)
{
    WriteExpansions("7101 VORANTE_Exp_Nordring\n");
    WriteContentFile("GameData/AddonInfo/NewPack.gdb", "Name = NewPack\n");
    WriteContentFile("GameData/AddonInfo/Quenmor.gdb", "Name = Quenmor\nGroupName = Group\n");
    Table().Build();
    Table().Activate(true);

    EXPECT_TRUE(Table().GetAvailableAddons().empty());
    for (int32_t id : {AddonTable::kQuenmorProductId, AddonTable::kTarrowProductId, AddonTable::kTovaProductId, 7101})
        EXPECT_FALSE(Table().HasAvailableAddonWithId(id)) << id;
    EXPECT_EQ(Table().FindByName("NewPack"), nullptr) << "no information file is read";
    // The row itself is still found because Build made it. Its empty group shows that Quenmor.gdb
    // in the information folder was not applied.
    EXPECT_TRUE(Table().FindByName("Quenmor")->GroupName.empty());
}

TEST_F(AddonTableTest, InformationFilesCompleteOrAddRecords)
{
    WriteExpansions("7101 VORANTE_Exp_Nordring\n");
    // A known pack completed by name (any case), in a subfolder.
    WriteContentFile("GameData/AddonInfo/Packs/Quenmor.gdb", "Name = quenmor\n"
                                                             "GroupName = Classic Packs   // the menus' group\n");
    // An expansion named and completed through its suffix.
    WriteContentFile("GameData/AddonInfo/Nordring.gdb", "DepotSuffix = nordring\n"
                                                        "Name = Nordring Circuit\n"
                                                        "GroupName = Classic Packs\n"
                                                        "Credits = credits_nordring.dok\n"
                                                        "CustomGdb = GameData\\Nordring\\Nordring.gdb\n");
    // A pack the table does not know yet.
    WriteContentFile("GameData/AddonInfo/Fjell.gdb", "Name = Fjell\nCustomGdb = GameData\\Fjell.gdb\n");
    Table().Build();
    Table().Activate(false);

    const AddonInfo* quenmor = Table().FindByName("Quenmor");
    ASSERT_NE(quenmor, nullptr);
    // The match ignores case, but the name is then rewritten with the spelling of the file. The
    // list at the end therefore shows "quenmor" in the first place.
    EXPECT_EQ(quenmor->Name, "quenmor");
    // The value ends before the // comment in the file, and the spaces between them are dropped as
    // well.
    EXPECT_EQ(quenmor->GroupName, "Classic Packs");
    EXPECT_EQ(quenmor->file, "GameData\\Quenmor.gdb") << "only a suffix match moves the main file";
    // The information file gives no CustomGdb, and a key that is absent leaves the old value
    // alone.
    EXPECT_EQ(quenmor->CustomGdb, "GameData\\Quenmor.gdb");

    const AddonInfo* nordring = Table().FindByDepotSuffix("Nordring");
    ASSERT_NE(nordring, nullptr);
    EXPECT_EQ(Table().FindByName("NORDRING CIRCUIT"), nordring);
    // The suffix match moves the main file to the information file itself, written relative to the
    // content folder and with backslashes.
    EXPECT_EQ(nordring->file, "GameData\\AddonInfo\\Nordring.gdb");
    EXPECT_EQ(nordring->Credits, "credits_nordring.dok");
    EXPECT_EQ(nordring->CustomGdb, "GameData\\Nordring\\Nordring.gdb");
    // The id still comes from the expansions list; completing a record does not replace it.
    EXPECT_EQ(nordring->productIds, std::vector<int32_t>{7101});

    // The new pack is listed by the lookups but was read after activation.
    const AddonInfo* fjell = Table().FindByName("fjell");
    ASSERT_NE(fjell, nullptr);
    EXPECT_EQ(fjell->file, "GameData\\AddonInfo\\Fjell.gdb");
    EXPECT_EQ(fjell->CustomGdb, "GameData\\Fjell.gdb");
    EXPECT_FALSE(fjell->available);
    EXPECT_TRUE(fjell->productIds.empty());

    // No second Quenmor row; the completed rows keep their places.
    EXPECT_EQ(AvailableNames(), (std::vector<std::string>{"quenmor", "Tarrow", "TOVA", "Nordring Circuit"}));
}

TEST_F(AddonTableTest, InformationFilesAndListsThatAreNoSmallFilesAreSkippedWithTheReason)
{
    namespace fs = std::filesystem;
    const fs::path info = fs::path(ContentDir()) / "GameData/AddonInfo/Odd.gdb";
    const fs::path list = fs::path(ContentDir()) / "Expansions.txt";
    WriteContentFile("GameData/AddonInfo/Fjell.gdb", "Name = Fjell\n");
    for (const testing_support::UnreadableFile& file : testing_support::UnreadableFiles()) {
        SCOPED_TRACE(file.what);
        // Clears what the previous round put at both paths before the next kind is made there. In
        // the first round nothing exists yet, which fs::remove reports by returning false, not as
        // an error.
        fs::remove(info);
        fs::remove(list);
        file.make(info);
        file.make(list);
        // Without a fresh table, the Fjell record of an earlier round would satisfy the check
        // below even if the file were not read this time.
        AddonTable::Destroy();
        Table().Build();
        Table().Activate(false);
        // The start goes on: the good file beside them is read.
        EXPECT_NE(Table().FindByName("Fjell"), nullptr);
        // Fjell is found but not listed, since it was read after the flags were set. No "suffix:"
        // entry appears because the expansions list could not be read.
        EXPECT_EQ(AvailableNames(), (std::vector<std::string>{"Quenmor", "Tarrow", "TOVA"}));
        const std::string trace = ReadTrace();
        EXPECT_NE(trace.find("Odd.gdb is " + std::string(file.reason)), std::string::npos) << trace;
        EXPECT_NE(trace.find("Not reading the expansions list: " + list.string() + " is " + file.reason),
                  std::string::npos);
    }
}

TEST_F(AddonTableTest, FilesThatNameNoRecordAreSkippedWithATraceLine)
{
    WriteExpansions("7101 VORANTE_Exp_Nordring\n");
    struct Case {
        const char* file;
        std::string text;
    };
    // The text holds two zero bytes. It is turned into a string by its size, less the terminator,
    // because a conversion from the bare pointer would stop at the first of them.
    static const char kGarbage[] = "\x01\xff{{{ }}}\n=\n= = =\n{\n\0\0\n";
    const Case cases[] = {
        {"OnlyGroup.gdb", "GroupName = Lost\nCredits = lost.dok\n"},
        {"UnknownSuffix.gdb", "DepotSuffix = Elsewhere\nGroupName = Lost\n"},
        // Empty values would otherwise match the known packs (no suffix) or the
        // expansion (no name) and rewrite them.
        {"EmptySuffix.gdb", "DepotSuffix =\nGroupName = Lost\nCustomGdb = lost.gdb\n"},
        {"EmptyName.gdb", "Name =\nGroupName = Lost\nCustomGdb = lost.gdb\n"},
        {"Garbage.gdb", std::string(kGarbage, sizeof kGarbage - 1)},
        {"Nested.gdb", "Pack\n{\n  Name = Hidden\n}\n"}, // only top-level keys count
    };
    for (const Case& c : cases)
        WriteContentFile(std::string("GameData/AddonInfo/") + c.file, c.text);
    // Written apart from the cases because no trace line is checked for an empty file; it only has
    // to leave the list as it was.
    WriteContentFile("GameData/AddonInfo/Empty.gdb", "");

    Table().Build();
    Table().Activate(false);

    EXPECT_EQ(AvailableNames(), (std::vector<std::string>{"Quenmor", "Tarrow", "TOVA", "suffix:Nordring"}));
    // Had an empty suffix or name matched a record, that record would now carry the group "Lost"
    // and the database lost.gdb.
    for (const AddonInfo* addon : Table().GetAvailableAddons()) {
        EXPECT_TRUE(addon->GroupName.empty()) << addon->Name;
        EXPECT_NE(addon->CustomGdb, "lost.gdb") << addon->Name;
    }
    EXPECT_EQ(Table().FindByName("Hidden"), nullptr);
    const std::string trace = ReadTrace();
    for (const Case& c : cases)
        EXPECT_NE(trace.find(std::string("Skipping add-on information file GameData\\AddonInfo\\") + c.file),
                  std::string::npos)
            << c.file;
}

TEST_F(AddonTableTest, FileNamesOutsideTheGameFoldersAreRefused)
{
    Table().Build();
    Table().Activate(false);
    const std::string before = Table().FindByName("Quenmor")->CustomGdb;

    // Paths from the root with either slash, drive letters even without a slash after the colon,
    // and paths that climb out. GameData/../../secret.gdb goes one level down and two up, so it
    // ends above the content folder although it begins inside it.
    const char* refused[] = {
        "/etc/passwd", "\\etc\\passwd", "C:\\Windows\\win.ini", "c:relative.gdb", "..\\..\\secret.gdb",
        "GameData/../../secret.gdb", "GameData\\..\\..\\..\\home\\secret.gdb", "..",
    };
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        WriteContentFile("GameData/AddonInfo/Bad.gdb", std::string("Name = Quenmor\nCustomGdb = ") + path +
                                                           "\nCredits = " + path + "\nGroupName = Kept\n");
        // Reads just this file again in each round, without another Build or Activate, so the same
        // Quenmor record is tested against each path in turn.
        Table().ReadAddonInfoFiles("GameData\\AddonInfo\\Bad.gdb");
        const AddonInfo* quenmor = Table().FindByName("Quenmor");
        EXPECT_EQ(quenmor->CustomGdb, before);
        EXPECT_EQ(quenmor->Credits, "Credits_Quenmor.dok");
        EXPECT_EQ(quenmor->GroupName, "Kept") << "the rest of the file still applies";
        EXPECT_NE(ReadTrace().find(std::string("ignoring CustomGdb ") + path), std::string::npos);
    }

    // Names inside the game's folders, dots included, are taken; an empty one clears.
    for (const char* path : {"GameData\\Packs\\Q.gdb", "GameData/./Q..gdb", "..Q.gdb", ""}) {
        SCOPED_TRACE(path);
        WriteContentFile("GameData/AddonInfo/Good.gdb", std::string("Name = Quenmor\nCustomGdb = ") + path + "\n");
        Table().ReadAddonInfoFiles("GameData\\AddonInfo\\Good.gdb");
        // The path is kept exactly as written: GameData/./Q..gdb is not shortened. "..Q.gdb"
        // passes because its dots are part of a name and not a step up.
        EXPECT_EQ(Table().FindByName("Quenmor")->CustomGdb, path);
    }
}

// Build is not called here, so the table holds only what the information files put into it.
TEST_F(AddonTableTest, OneNamedFileIsReadAlone)
{
    WriteContentFile("GameData/AddonInfo/A.gdb", "Name = PackA\n");
    WriteContentFile("GameData/AddonInfo/B.gdb", "Name = PackB\n");
    Table().ReadAddonInfoFiles("GameData\\AddonInfo\\B.gdb");
    EXPECT_EQ(Table().FindByName("PackA"), nullptr);
    ASSERT_NE(Table().FindByName("PackB"), nullptr);
    // A missing file is skipped quietly.
    Table().ReadAddonInfoFiles("GameData\\AddonInfo\\Missing.gdb");
    EXPECT_EQ(ReadTrace().find("Missing.gdb"), std::string::npos);
    // Reading the same file again completes the record rather than adding another.
    Table().ReadAddonInfoFiles("GameData\\AddonInfo\\B.gdb");
    // PackB is in the table before activation and becomes available. PackA enters only when
    // activation reads the folder, too late for the flag. The count of 1 therefore also shows that
    // the second reading of B.gdb added no twin.
    Table().Activate(false);
    EXPECT_EQ(Table().GetAvailableAddons().size(), 1u);
}

// The game loads the database of every available add-on that names one, in table order,
// and none when the add-ons are disabled.
TEST_F(AddonTableTest, GameEnterLoadsTheDatabasesOfAvailableAddonsOnly)
{
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "disabled" : "enabled");
        // The second round must not see the table or database of the first. The reset also makes
        // it necessary to repeat the file system setting from SetUp.
        testing_support::ResetProgramState();
        SetPlatformFileSystemActive(1);
        WriteMinimalContent();
        WriteContentFile("GameData/DOZ_EDODIDIZ.odi", "PlayerDatabase = 1\n");
        // Both packs define Shared, so its value tells which database was loaded first.
        WriteContentFile("GameData/Quenmor.gdb", "Shared = Quenmor\nQuenmorOnly = 1\n");
        WriteContentFile("GameData/Tova.gdb", "Shared = Tova\nTovaOnly = 1\n");
        WriteContentFile("GameData/Fjell.gdb", "FjellOnly = 1\n");
        WriteContentFile("GameData/AddonInfo/Fjell.gdb", "Name = Fjell\nCustomGdb = GameData\\Fjell.gdb\n");

        AddonTable::Instance().Build();
        AddonTable::Instance().Activate(disabled);
        ASSERT_EQ(gGame.Enter(), 0);

        ASSERT_NE(gGameDatabase.Find("PlayerDatabase"), nullptr);
        EXPECT_EQ(gGameDatabase.Find("QuenmorOnly") != nullptr, !disabled);
        EXPECT_EQ(gGameDatabase.Find("TovaOnly") != nullptr, !disabled);
        if (!disabled) {
            EXPECT_STREQ(gGameDatabase.GetValue("Shared"), "Quenmor") << "loaded in table order";
        }
        // Holds in both rounds for different reasons: when enabled, the record is added after the
        // flags are set; when disabled, its information file is not read at all.
        EXPECT_EQ(gGameDatabase.Find("FjellOnly"), nullptr) << "an add-on read from a file is not available";
        gGame.Exit();
    }
}

} // namespace
