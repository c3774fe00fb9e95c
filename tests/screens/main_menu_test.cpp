// Start-up, the title screen with its menu, the fatal stops and the exit hand-off.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "app_fixture.h"
#include "charset/cp437.h"

namespace qcf {
namespace {

using test::AppFixture;
using test::utf8Text;

// The title box row by row, as drawn from column 16.
const char* const kBox[] = {
    "╔═══╤════════════════════════════════════════════╗",
    "║   │                                            ║",
    "╟───┼────────────────────────────────────────────╢",
    "║   │                                            ║",
    "╟───┼────────────────────────────────────────────╢",
    "║   │                                            ║",
    "╟───┼────────────────────────────────────────────╢",
    "║   │                                            ║",
    "╠═══╧════════════════════════════════════════════╣",
    "║                                                ║",
    "║                                                ║",
    "╚════════════════════════════════════════════════╝",
};

// An empty index makes a valid start with no records; "4" exits from the menu.
TEST(MainMenu, TitleScreenCellByCell) {
    AppFixture app;
    app.writeIndex("");
    app.term.type("4");
    EXPECT_EQ(app.run(), 0);
    const Screen& s = app.term.frames().at(0);

    // Rows 6 to 17 hold the twelve rows of the box, 50 columns wide from column 16 to 65.
    for (int i = 0; i < 12; ++i) {
        const int row = 6 + i;
        std::string expected = kBox[i];
        // Texts written into the box.
        std::string got = utf8Text(s, row, 16, 50);
        // Rows 15 and 16 hold the name and the attribution, so only the left border is checked
        // there; each box-drawing character is three UTF-8 bytes.
        if (row == 15 || row == 16) {
            EXPECT_EQ(got.substr(0, 3), "║");
            continue;
        }
        // Odd rows 7 to 13 hold the four menu items, checked separately below.
        if (row % 2 == 1 && row <= 13) {
            EXPECT_EQ(got.substr(0, 3), "║") << row;
            continue;
        }
        EXPECT_EQ(got, expected) << "row " << row;
    }
    for (int row = 6; row <= 17; ++row) {
        EXPECT_TRUE(test::allColour(s, row, 16, 1, 15, 1)) << row;
        EXPECT_TRUE(test::allColour(s, row, 65, 1, 15, 1)) << row;
        // Blanks before the box on every row after the first are light grey.
        if (row > 6) {
            EXPECT_TRUE(test::allColour(s, row, 1, 15, 0, 7)) << row;
        }
        // The shadow column is a lower half block on the top row of the box and a full block below
        // it.
        EXPECT_EQ(utf8Text(s, row, 66, 1), row == 6 ? "▄" : "█") << row;
        EXPECT_TRUE(test::allColour(s, row, 66, 1, 0, 7));
        EXPECT_EQ(s.at(row, 67).ch, ' ');
    }
    std::string shadow;
    for (int i = 0; i < 50; ++i) shadow += "▀";
    // The bottom shadow runs from column 17 to 66, one cell right of the box.
    EXPECT_EQ(utf8Text(s, 18, 17, 50), shadow);
    EXPECT_EQ(s.at(18, 16).ch, ' ');
    EXPECT_EQ(s.at(18, 67).ch, ' ');

    struct Text {
        int row, col;
        const char* text;
        int fg, bg;
    };
    const Text texts[] = {
        {7, 18, "1", 14, 1},  {7, 22, "Search Records", 14, 1},
        {9, 18, "2", 14, 1},  {9, 22, "Add a New Record", 14, 1},
        {11, 18, "3", 14, 1}, {11, 22, "View Records", 14, 1},
        {13, 18, "4", 14, 1}, {13, 22, "Exit Quillonbrackhavenstead", 14, 1},
        {15, 29, "QUILLONBRACKHAVENSTEAD", 10, 1},
        {19, 16, " Enter Option   ", 15, 1},
    };
    // Every text is checked both for its characters and for its colours over its whole length.
    for (const Text& t : texts) {
        const int len = static_cast<int>(std::string(t.text).size());
        EXPECT_EQ(s.text(t.row, t.col, len), t.text);
        EXPECT_TRUE(test::allColour(s, t.row, t.col, len, t.fg, t.bg)) << t.text;
    }
    // The attribution sits on row 16 in light red and ends inside the box.
    EXPECT_NE(s.at(16, 18).ch, ' ');
    EXPECT_TRUE(test::allColour(s, 16, 18, 1, 12, 1));
    EXPECT_EQ(utf8Text(s, 16, 65, 1), "║");
    // The prompt bar covers columns 16 to 31; its shadow starts at column 32 with a lower half
    // block.
    EXPECT_EQ(utf8Text(s, 19, 32, 1), "▄");
    EXPECT_EQ(s.at(20, 16).ch, ' ');
    // The cells under the prompt bar, columns 17 to 32, are compared as raw cell values.
    for (int c = 17; c <= 32; ++c) EXPECT_EQ(s.at(20, c).ch, 223) << c;
    EXPECT_EQ(s.at(20, 33).ch, ' ');
    // Light grey everywhere else, the cursor hidden.
    EXPECT_TRUE(test::allColour(s, 1, 1, 80, 1, 7));
    EXPECT_TRUE(test::allColour(s, 24, 1, 80, 1, 7));
    EXPECT_EQ(s.cursor, CursorShape::Hidden);
}

TEST(MainMenu, WrongKeysRingTheBellAndRedrawTheWholeTitleScreen) {
    AppFixture app;
    app.writeIndex("");
    // Four wrong answers: a letter, Enter, a function key and a digit outside the menu, then "4".
    app.term.type("a").key(KeyCode::Enter).key(Key{KeyCode::Function, 1}).type("5").type("4");
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(app.term.bells(), 4);
    // Each answer came back to a complete title screen.
    const auto& frames = app.term.frames();
    ASSERT_GE(frames.size(), 5u);
    // Frame 0 is the first draw and each wrong key adds one identical full redraw.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(frames[i], frames[0]) << i;
}

TEST(MainMenu, FatalStopsAtStartUpComeBeforeAnythingIsDrawn) {
    struct Case {
        const char* index;  // nullptr: no index file
        const char* message;
    };
    const Case cases[] = {
        {nullptr, "File not found"},
        {"\"1\",\"a\",\"b\",\"c\"\r\n\r\n", "Input past end of file"},
        {"\"../x\",\"a\",\"b\",\"c\"\r\n", "Damaged index"},
    };
    for (const Case& c : cases) {
        AppFixture app;
        if (c.index) app.writeIndex(c.index);
        // Any key answers the stop's prompt; the run then ends with status 1.
        app.term.type("q");
        EXPECT_EQ(app.run(), 1) << c.message;
        const Screen& s = app.screen();
        EXPECT_EQ(s.text(2, 1, static_cast<int>(std::string(c.message).size())), c.message);
        EXPECT_EQ(s.text(4, 1, 31), "Hit any key to return to system");
        // Nothing of the title screen.
        EXPECT_EQ(s.text(19, 16, 16), std::string(16, ' '));
        // The stop screen is the only frame: the title screen is never drawn.
        EXPECT_EQ(app.term.frames().size(), 1u);
    }
}

TEST(ExitHandOff, MissingDeskDirectoryOrProgramEndsNormallyOnABlackScreen) {
    // Without the directory, or with it but no program inside, leaving still ends with status 0.
    for (bool makeDir : {false, true}) {
        AppFixture app;
        app.writeIndex("");
        if (makeDir) std::filesystem::create_directory(app.root / "VESKARO");
        app.term.type("4");
        EXPECT_EQ(app.run(), 0);
        const Screen& s = app.screen();
        // Rows 1 and 24 are cleared to colour 3 on 0, and the middle row is blank.
        EXPECT_TRUE(test::allColour(s, 1, 1, 80, 3, 0));
        EXPECT_TRUE(test::allColour(s, 24, 1, 80, 3, 0));
        EXPECT_EQ(s.rowText(12), std::string(80, ' '));
        EXPECT_EQ(app.term.bells(), 0);
    }
}

TEST(ExitHandOff, StartsTheDeskProgramFromItsDirectory) {
    AppFixture app;
    app.writeIndex("");
    const auto dir = app.root / "VESKARO";
    std::filesystem::create_directory(dir);
    test::writeBytes(dir / "VESKARO", "#!/bin/sh\n");
    app.term.type("4");
    // The recording launcher throws Started in place of starting the program, so run() does not
    // return.
    EXPECT_THROW(app.run(), test::RecordingLauncher::Started);
    ASSERT_EQ(app.launcher.programs.size(), 1u);
    EXPECT_EQ(app.launcher.programs[0], dir / "VESKARO");
    // Paths are compared canonically because the launcher may be given another spelling of the
    // same directory.
    EXPECT_EQ(std::filesystem::canonical(app.launcher.dirs[0]), std::filesystem::canonical(dir));
}

TEST(ExitHandOff, RealLauncherReplacesTheProcessInTheDeskDirectory) {
    test::TempDir root;
    const auto dir = root / "VESKARO";
    std::filesystem::create_directory(dir);
    const auto out = root / "ran.txt";
    // The script writes its working directory and then its argument count to ran.txt.
    test::writeBytes(dir / "VESKARO", "#!/bin/sh\npwd > '" + out.string() + "'\necho \"$#\" >> '" +
                                          out.string() + "'\n");
    std::filesystem::permissions(dir / "VESKARO", std::filesystem::perms::owner_all);
    test::TempDir data;
    test::writeBytes(data / "QCF.DAT", "");
    // The real launcher replaces the process, so it runs in a child and the parent reads the
    // outcome.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ScriptedTerminal term;
        term.type("4");
        Console con(term);
        FixedClock clock(DateTime{});
        bool restored = false;
        ExecLauncher launcher([&restored] { restored = true; });
        test::RecordingPrinter printer;
        const int status =
            runProgram(AppEnvironment{con, clock, data.path(), root.path(), launcher, printer});
        _exit(100 + status);  // only reached when the start failed
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 0 comes from the script; a failed start would exit with 100 or more.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(out);
    std::string cwd, argc;
    std::getline(in, cwd);
    std::getline(in, argc);
    EXPECT_EQ(std::filesystem::canonical(cwd), std::filesystem::canonical(dir));
    // The program was started with no arguments.
    EXPECT_EQ(argc, "0");
}

}  // namespace
}  // namespace qcf
