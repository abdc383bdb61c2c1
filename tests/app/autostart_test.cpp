// SPDX-License-Identifier: MIT
// "в автозагрузку": the hint, then this user's log-on entry switched on or off, written
// into a real config folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

#include "app/autostart_entry.h"
#include "app_fixture.h"
#include "log_capture.h"

using namespace murivex;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The hint is compared whole, so its 25 leading blanks and its line break, written as \n and then
// \r, have to match as well.
const std::string kHint = std::string(25, ' ') +
                          "Для того, чтобы при запуске компа менялся фон,\n\rв автозагрузку "
                          "надо прописать ярлык типа: \"C:\\...\\murivex.exe -random_and_quit\"";
// Which of the two questions appears shows what the press found: kOn when there is no entry yet,
// kOff when there is one to remove.
const std::string kOn = "Включить смену обоев при каждом входе в систему?";
const std::string kOff = "Отключить смену обоев при входе в систему?";

// Takes both values already escaped, because the two keys follow different rules: TryExec is a
// plain string, Exec a command line with quoting. The option is added after the quoted program, so
// it stays an argument of its own, as in Exec="/x/100%% off" -random_and_quit.
std::string entryFor(const std::string& tryExec, const std::string& exec) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Murivex: random wallpaper at log-on\n"
           "Comment=Makes a random picture from the Murivex list the wallpaper\n"
           "TryExec=" +
           tryExec + "\nExec=" + exec +
           " -random_and_quit\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

class AutostartTest : public testsupport::AppFixture {
  public:
    // Public, because the arrange lambdas further down reach these paths through an
    // AutostartTest&, which protected access from a test's derived class would not allow.
    std::string folder() const { return configDir.file("autostart"); }
    std::string entry() const { return configDir.file("autostart/murivex.desktop"); }

  protected:
    // One press of the button with these answers to its question.
    void press(std::deque<bool> answers) {
        // Forgets the earlier presses, so that an expectation sees the boxes of this press alone.
        messenger.shown.clear();
        messenger.confirmAnswers = std::move(answers);
        commands().showAutostartHint();
    }
};

}  // namespace

// Two layers are applied in turn. Quoting puts a backslash before a double quote, backquote,
// dollar or backslash; the file's string rules then double each backslash. So a\b becomes a\\b and
// then a\\\\b, and $HOME becomes \\$HOME. A percent sign is doubled but needs no quotes by itself,
// and an empty argument is written as "" so that it does not vanish.
TEST(ExecArgument, QuotesAndEscapesAsTheDesktopEntryFormatAsks) {
    struct Case {
        const char* argument;
        const char* written;  // as it stands in the file
    };
    // clang-format off
    const Case cases[] = {
        {"/usr/bin/murivex",           "/usr/bin/murivex"},
        {"murivex",                    "murivex"},
        {"/opt/a-b_c.d/+x,y=z@w",      "/opt/a-b_c.d/+x,y=z@w"},    // nothing reserved
        {"/home/me/My Pictures/m",     "\"/home/me/My Pictures/m\""},
        {"/x/say \"hi\"",              "\"/x/say \\\\\"hi\\\\\"\""},  // \\" in the file
        {"/x/a\\b",                    "\"/x/a\\\\\\\\b\""},          // four backslashes
        {"/x/$HOME",                   "\"/x/\\\\$HOME\""},
        {"/x/`id`",                    "\"/x/\\\\`id\\\\`\""},
        {"/x/100%",                    "/x/100%%"},
        {"/x/100% off",                "\"/x/100%% off\""},
        {"/x/it's",                    "\"/x/it's\""},
        {"/x/a\tb",                    "\"/x/a\\tb\""},
        {"/x/a\nb",                    "\"/x/a\\nb\""},
        {"/x/a;b|c&d",                 "\"/x/a;b|c&d\""},
        {"/x/~(1)*?#<>",               "\"/x/~(1)*?#<>\""},
        {"/x/Картинки/m",              "/x/Картинки/m"},
        {"",                           "\"\""},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(execArgument(c.argument), c.written) << c.argument;
}

// Only the string layer applies here: a backslash is doubled and a line break becomes \n, while
// dollar, percent and quotes stay bare. Quoting as for Exec would make the quotes part of the path
// looked for.
TEST(ExecArgument, TryExecKeepsThePathAsAPlainString) {
    EXPECT_EQ(desktopStringValue("/home/me/My Pictures/m"), "/home/me/My Pictures/m");
    EXPECT_EQ(desktopStringValue("/x/a\\b\n$%\"`"), "/x/a\\\\b\\n$%\"`");
    // A leading blank must be written as \s, since blanks after the equals sign are ignored when
    // the file is read.
    EXPECT_EQ(desktopStringValue(" lead"), "\\slead");
}

TEST(AutostartEntryPath, FollowsXdgConfigHomeElseTheHomeFolder) {
    testsupport::EnvGuard home("HOME", "/home/someone");
    {
        // The trailing slash must not lead to a doubled one in the result.
        testsupport::EnvGuard config("XDG_CONFIG_HOME", "/cfg/");
        EXPECT_EQ(autostartEntryPath(), "/cfg/autostart/murivex.desktop");
    }
    // The XDG base directory rules have a relative path ignored, so it must give the same result
    // as no value at all.
    for (std::optional<std::string> value :
         {std::optional<std::string>(), std::optional<std::string>("relative/cfg")}) {
        testsupport::EnvGuard config("XDG_CONFIG_HOME", value);
        EXPECT_EQ(autostartEntryPath(), "/home/someone/.config/autostart/murivex.desktop");
    }
}

TEST_F(AutostartTest, NoAfterTheHintWritesNothing) {
    make();
    press({false});
    EXPECT_EQ(messenger.shown,
              (std::vector<testsupport::Shown>{{"plain", kHint}, {"confirm", kOn}}));
    // Not even the autostart folder may appear, so it has to be created after the answer and not
    // before the question.
    EXPECT_FALSE(fileExists(folder()));
}

TEST_F(AutostartTest, YesSwitchesTheLogOnChangeOnAndASecondPressOffersToSwitchItOff) {
    // One logic serves all four presses, so the question has to follow the entry as it stands at
    // each press, not as it stood at make().
    make();
    press({true});
    EXPECT_EQ(messenger.shown,
              (std::vector<testsupport::Shown>{{"plain", kHint}, {"confirm", kOn}}));
    EXPECT_EQ(readFile(entry()), entryFor(programDir.path() + "/murivex",
                                          execArgument(programDir.path() + "/murivex")));
    // 0700 is the mode the XDG rules ask for when a missing configuration folder is created.
    EXPECT_EQ(testsupport::fileMode(folder()), 0700u);
    // The entry must be alone: a temporary file left by the write would show up here.
    EXPECT_EQ(testsupport::listFolder(folder()), std::vector<std::string>{"murivex.desktop"});

    press({false});  // kept
    EXPECT_EQ(messenger.shown,
              (std::vector<testsupport::Shown>{{"plain", kHint}, {"confirm", kOff}}));
    EXPECT_TRUE(fileExists(entry()));
    press({true});
    EXPECT_EQ(messenger.shown,
              (std::vector<testsupport::Shown>{{"plain", kHint}, {"confirm", kOff}}));
    EXPECT_FALSE(fileExists(entry()));
    EXPECT_TRUE(testsupport::listFolder(folder()).empty());

    press({true});  // and on again
    EXPECT_EQ(messenger.texts("confirm"), std::vector<std::string>{kOn});
    EXPECT_TRUE(fileExists(entry()));
}

// The question's third button writes an entry that shows the last picture again at each
// log-on; its first writes today's, and No writes nothing. Either entry is then offered
// for removal as before.
TEST_F(AutostartTest, TheThirdButtonWritesAnEntryThatRestoresTheLastPicture) {
    using Choice = Messenger::Choice;
    const std::string exec = execArgument(programDir.path() + "/murivex");
    // Differs from entryFor() in Name, Comment and the option, while TryExec and the quoted
    // program are the same.
    const std::string restoring =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Murivex: the last wallpaper again at log-on\n"
        "Comment=Shows again the picture Murivex showed last\n"
        "TryExec=" +
        programDir.path() + "/murivex\nExec=" + exec +
        " --restore\n"
        "NoDisplay=true\n"
        "X-GNOME-Autostart-enabled=true\n";
    const struct {
        Choice choice;
        // Without a value, no file may exist after the press.
        std::optional<std::string> written;
    } cases[] = {
        {Choice::other, restoring},
        {Choice::yes, entryFor(programDir.path() + "/murivex", exec)},
        {Choice::no, std::nullopt},
    };
    make();
    for (const auto& c : cases) {
        // Answers the three-button question of the first press; the removal question further down
        // takes its answer from press() instead.
        messenger.choiceAnswers = {c.choice};
        press({});
        EXPECT_EQ(messenger.shown,
                  (std::vector<testsupport::Shown>{
                      {"plain", kHint}, {"confirmOr", kOn + "|Нет, последнюю картинку"}}));
        // Has to stop the test on a mismatch, because the lines below read the file and the
        // optional.
        ASSERT_EQ(fileExists(entry()), c.written.has_value());
        // Nothing was written, so there is nothing to switch off. The other cases remove their
        // entry, which lets each case start without one.
        if (!c.written) continue;
        EXPECT_EQ(readFile(entry()), *c.written);
        press({true});  // off again, whichever it is
        EXPECT_EQ(messenger.texts("confirm"), std::vector<std::string>{kOff});
        EXPECT_FALSE(fileExists(entry()));
    }
}

TEST_F(AutostartTest, EntryNamesThePortableCopyByItsQuotedPathAndAnInstalledOneByName) {
    struct Case {
        std::string executable;
        // Decides between name and path: an installed copy is written as plain murivex, to be
        // found through PATH, even when it lies in a home folder.
        bool installed;
        std::string tryExec, exec;
    };
    const Case cases[] = {
        {"/opt/murivex/murivex", false, "/opt/murivex/murivex", "/opt/murivex/murivex"},
        {"/home/me/My $tuff/100%/mu\"rivex", false, "/home/me/My $tuff/100%/mu\"rivex",
         "\"/home/me/My \\\\$tuff/100%%/mu\\\\\"rivex\""},
        {"/usr/bin/murivex", true, "murivex", "murivex"},
        {"/home/me/.local/bin/murivex", true, "murivex", "murivex"},
    };
    for (const Case& c : cases) {
        // Without this the entry of the case before would still be there, and the answer Yes would
        // remove it instead of writing a new one.
        std::filesystem::remove_all(folder());
        settings = std::make_unique<Settings>("murivex.INI");
        AppEnvironment env = appEnvironment(*settings, messenger, wallpaper, programDir.path());
        // Replaces the program that appEnvironment() filled in; make(env) takes the environment as
        // given and builds no Settings, hence the one made above.
        env.program = {c.executable, c.installed};
        make(env);
        press({true});
        EXPECT_EQ(readFile(entry()), entryFor(c.tryExec, c.exec)) << c.executable;
    }
}

// The file's presence alone decides, not its content: an entry with other arguments still brings
// the question for removal.
TEST_F(AutostartTest, AnEntryTheUserWroteCountsAsExistingAndIsOfferedForRemoval) {
    const std::string own =
        "[Desktop Entry]\nType=Application\nName=mine\n"
        "Exec=/usr/local/bin/murivex -random_and_quit --mine\n";
    std::filesystem::create_directories(folder());
    writeFile(entry(), own);
    // A neighbour that must outlive the removal, which may take only the program's own entry.
    writeFile(configDir.file("autostart/other.desktop"), "x");
    make();
    press({false});
    EXPECT_EQ(messenger.shown,
              (std::vector<testsupport::Shown>{{"plain", kHint}, {"confirm", kOff}}));
    // Answering No must leave the user's text as it was, byte for byte.
    EXPECT_EQ(readFile(entry()), own);
    press({true});
    EXPECT_EQ(messenger.shown,
              (std::vector<testsupport::Shown>{{"plain", kHint}, {"confirm", kOff}}));
    EXPECT_EQ(testsupport::listFolder(folder()), std::vector<std::string>{"other.desktop"});
}

TEST_F(AutostartTest, AWriteThatFailsIsReportedLoggedAndLosesNothing) {
    struct Case {
        const char* name;
        // Prepares the obstacle and returns a guard where one has to be held during the press; the
        // other cases return an empty optional.
        std::function<std::optional<testsupport::Immutable>(AutostartTest&)> arrange;
        const char* loggedCause;
    };
    const Case cases[] = {
        {"a folder where the entry should be",
         [](AutostartTest& t) {
             // A folder in the entry's place does not count as an entry, so kOn is still expected.
             // The file inside shows afterwards that the folder was not replaced.
             std::filesystem::create_directories(t.entry());
             writeFile(t.entry() + "/keep", "kept");
             return std::optional<testsupport::Immutable>();
         },
         "Is a directory"},
        {"a file where the autostart folder should be",
         [](AutostartTest& t) {
             writeFile(t.folder(), "kept");
             return std::optional<testsupport::Immutable>();
         },
         "Not a directory"},
        {"a read-only autostart folder",
         [](AutostartTest& t) {
             std::filesystem::create_directories(t.folder());
             // The immutable flag stops root too, which plain mode bits would not. in_place builds
             // the guard inside the optional, so it is neither copied nor moved.
             return std::optional<testsupport::Immutable>(std::in_place, t.folder());
         },
         "Operation not permitted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder());
        // Declared inside the loop so that the guard lasts through the checks and ends before the
        // next case clears the folder.
        std::optional<testsupport::Immutable> readOnly = c.arrange(*this);
        if (readOnly && !readOnly->ok()) continue;  // chattr refused here
        const auto before = testsupport::listFolder(configDir.path());
        make();
        testsupport::LogCapture log;
        press({true});
        EXPECT_EQ(
            messenger.shown,
            (std::vector<testsupport::Shown>{
                {"plain", kHint}, {"confirm", kOn}, {"error", "Cannot create file " + entry()}}));
        const auto warnings = log.warnings("murivex.autostart");
        // Must stop here on a wrong count, since warnings[0] is read next.
        ASSERT_EQ(warnings.size(), 1u) << log.dump();
        // The box names only the file; the system's reason is expected in the log.
        EXPECT_NE(warnings[0].find(c.loggedCause), std::string::npos) << warnings[0];
        EXPECT_EQ(testsupport::listFolder(configDir.path()), before);
        // Tells the cases apart by what is on disk. For a path below a plain file is_directory()
        // gives false and does not throw, so the second case falls through to the next branch.
        if (std::filesystem::is_directory(entry())) {
            EXPECT_EQ(readFile(entry() + "/keep"), "kept");
        } else if (!std::filesystem::is_directory(folder())) {
            EXPECT_EQ(readFile(folder()), "kept");
        } else {
            EXPECT_TRUE(testsupport::listFolder(folder()).empty());
        }
    }
}

TEST_F(AutostartTest, ARemovalThatFailsIsReportedAndKeepsTheEntry) {
    make();
    press({true});
    const std::string written = readFile(entry());
    // Set only after the first press, which still had to write the entry. Deleting a file changes
    // its folder, so locking the folder is enough to make the removal fail.
    testsupport::Immutable readOnly(folder());
    if (!readOnly.ok()) GTEST_SKIP() << "chattr +i is refused here";
    testsupport::LogCapture log;
    press({true});
    EXPECT_EQ(
        messenger.shown,
        (std::vector<testsupport::Shown>{
            {"plain", kHint}, {"confirm", kOff}, {"error", "Cannot delete file " + entry()}}));
    EXPECT_EQ(log.warnings("murivex.autostart").size(), 1u) << log.dump();
    EXPECT_EQ(readFile(entry()), written);
}
