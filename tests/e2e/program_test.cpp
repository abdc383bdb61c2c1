// The built program, started from a temporary program folder under a private Xvfb
// with a private HOME, as a user (or a log-on autostart entry) would run it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <QImage>
#include <QRect>
#include <QRegularExpression>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "temp_dir.h"
#include "xvfb.h"

using namespace std::chrono_literals;
using testsupport::readFile;
using testsupport::runProcess;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

class Program {
  public:
    // extraEnv: "NAME=value" entries set last; "NAME=" unsets NAME. Standard error
    // goes to `errFile` when given.
    Program(const TempDir& home, const std::string& display, const std::string& exe,
            std::vector<std::string> args, const std::vector<std::string>& extraEnv = {},
            const std::string& errFile = {}) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            setenv("HOME", home.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home.path() + "/.config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home.path() + "/.local/share").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
            setenv("MURIVEX_WALLPAPER_BACKEND", "x11", 1);
            unsetenv("QT_QPA_PLATFORM");
            unsetenv("XDG_CURRENT_DESKTOP");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("XDG_SESSION_TYPE");
            for (const auto& e : extraEnv) {
                std::string name = e.substr(0, e.find('='));
                std::string value = e.substr(e.find('=') + 1);
                if (value.empty())
                    unsetenv(name.c_str());
                else
                    setenv(name.c_str(), value.c_str(), 1);
            }
            if (!errFile.empty()) freopen(errFile.c_str(), "w", stderr);
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status, or -1 when it is still running after `limit`.
    int wait(std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                done_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    bool running() {
        if (done_) return false;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            done_ = true;
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return false;
        }
        return true;
    }
    int exitStatus() const { return exitStatus_; }
    void signal(int sig) { kill(pid_, sig); }

  private:
    pid_t pid_ = -1;
    bool done_ = false;
    int exitStatus_ = -1;
};

std::string xdotool(const std::string& display, std::vector<std::string> args) {
    std::string out;
    args.insert(args.begin(), "xdotool");
    runProcess(args, {"DISPLAY=" + display}, 5000, &out);
    return out;
}

// Waits for a visible window whose name matches; its id, or "" after the limit.
std::string waitForWindow(const std::string& display, const std::string& name,
                          std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::string id = xdotool(display, {"search", "--onlyvisible", "--name", name});
        if (!id.empty()) return id.substr(0, id.find('\n'));
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

QRgb rootPixel(const std::string& display, int x, int y, const std::string& scratch) {
    runProcess({"import", "-display", display, "-window", "root", "-crop",
                "1x1+" + std::to_string(x) + "+" + std::to_string(y), scratch},
               {}, 15000);
    QImage img(QString::fromStdString(scratch));
    return img.isNull() ? 0 : img.pixel(0, 0);
}

void solidBitmap(const std::string& path, QColor colour) {
    QImage img(64, 48, QImage::Format_RGB888);
    img.fill(colour);
    ASSERT_TRUE(img.save(QString::fromStdString(path), "BMP"));
}

void solidJpeg(const std::string& path, QColor colour) {
    QImage img(64, 48, QImage::Format_RGB888);
    img.fill(colour);
    ASSERT_TRUE(img.save(QString::fromStdString(path), "JPG", 95));
}

bool near(QRgb a, QColor b, int tolerance = 6) {
    return std::abs(qRed(a) - b.red()) <= tolerance &&
           std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

class ProgramTest : public ::testing::Test {
  protected:
    TempDir programDir, home, pics;
    std::unique_ptr<testsupport::Xvfb> xvfb;
    std::string exe;

    // Runs the program under a window manager (openbox) of its own.
    virtual bool withWindowManager() const { return false; }
    void SetUp() override {
        xvfb = std::make_unique<testsupport::Xvfb>("1280x800x24", withWindowManager());
        if (!xvfb->available()) GTEST_SKIP() << "Xvfb is not installed";
        if (withWindowManager()) {
            ASSERT_TRUE(xvfb->windowManagerRunning()) << "openbox";
        }
        exe = programDir.file("murivex");
        std::filesystem::copy_file(MURIVEX_EXECUTABLE, exe);
    }
    std::string ini() const { return home.path() + "/.config/murivex.INI"; }
    std::string listFile() const { return programDir.file("Fons.txt"); }
    // Watches until the program ends; true when its main window was ever visible.
    bool windowEverShown(Program& p, std::chrono::milliseconds limit,
                         const std::function<void()>& everyRound = {}) {
        bool shown = false;
        auto end = std::chrono::steady_clock::now() + limit;
        while (p.running() && std::chrono::steady_clock::now() < end) {
            if (!xdotool(xvfb->display(), {"search", "--onlyvisible", "--name", "Murivex v. 5.5"})
                     .empty())
                shown = true;
            if (everyRound) everyRound();
            std::this_thread::sleep_for(20ms);
        }
        return shown;
    }
};

}  // namespace

TEST_F(ProgramTest, StartsShowsTheListAndSavesEverythingOnSigterm) {
    const std::string list = "/pics/one.jpg\r\n/pics/two.bmp\r\n\r\n/pics/Картинка.jpg\r\n";
    writeFile(listFile(), list);
    Program p(home, xvfb->display(), exe, {});
    std::string id = waitForWindow(xvfb->display(), "Murivex v. 5.5", 20s);
    ASSERT_FALSE(id.empty()) << "the main window did not appear";
    // Give it the focus, as a window manager would: the first activation shows the counter.
    xdotool(xvfb->display(), {"windowfocus", "--sync", id});
    std::this_thread::sleep_for(500ms);

    // A picture of the window for a person to look at.
    std::filesystem::create_directories(MURIVEX_BINARY_DIR "/screenshots");
    const std::string shot = MURIVEX_BINARY_DIR "/screenshots/main_window.png";
    runProcess({"import", "-display", xvfb->display(), "-window", id, shot}, {}, 15000);
    QImage img(QString::fromStdString(shot));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 400);   // no stored placement: 400 wide ...
    EXPECT_EQ(img.height(), 420);  // ... and as high as the minimum allows
    EXPECT_TRUE(near(img.pixel(img.width() - 5, img.height() / 2), QColor(152, 232, 121), 2));
    EXPECT_TRUE(near(img.pixel(10, img.height() - 10), QColor(206, 255, 217), 2));

    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(20s), 0);
    EXPECT_EQ(readFile(listFile()), list);
    const std::string settings = readFile(ini());
    EXPECT_NE(settings.find("[Form1_poz]\r\nLeft=0\r\nTop=0\r\nWidth=400\r\nHeight=420\r\n"),
              std::string::npos)
        << settings;
}

TEST_F(ProgramTest, UnattendedRunAppliesAListedPictureWithoutShowingTheWindowAndEnds) {
    solidBitmap(pics.file("red.bmp"), QColor(200, 30, 30));
    solidJpeg(pics.file("blue.JPG"), QColor(30, 40, 210));
    const std::string list = pics.file("red.bmp") + "\r\n" + pics.file("blue.JPG") + "\r\n";
    writeFile(listFile(), list);
    Program p(home, xvfb->display(), exe, {"-random_and_quit"});
    EXPECT_FALSE(windowEverShown(p, 30s));
    ASSERT_FALSE(p.running());
    EXPECT_EQ(p.exitStatus(), 0);

    QRgb centre = rootPixel(xvfb->display(), 640, 400, pics.file("root.png"));
    EXPECT_TRUE(near(centre, QColor(200, 30, 30)) || near(centre, QColor(30, 40, 210), 12))
        << std::hex << centre;
    EXPECT_EQ(near(centre, QColor(30, 40, 210), 12),
              testsupport::fileExists(programDir.file("bitmap.bmp_mv")));
    EXPECT_EQ(readFile(listFile()), list);
    EXPECT_NE(readFile(ini()).find("[Form1_poz]"), std::string::npos);
}

TEST_F(ProgramTest, UnattendedRunWithAnEmptyListShowsItsMessageThenEnds) {
    writeFile(listFile(), "");
    Program p(home, xvfb->display(), exe, {"-random_and_quit"});
    // The message box carries the program title; the test answers it.
    std::string box = waitForWindow(xvfb->display(), "^murivex$", 20s);
    ASSERT_FALSE(box.empty());
    xdotool(xvfb->display(), {"key", "--window", box, "Return"});
    EXPECT_FALSE(windowEverShown(p, 20s, [&] {
        std::string again =
            xdotool(xvfb->display(), {"search", "--onlyvisible", "--name", "^murivex$"});
        if (!again.empty())
            xdotool(xvfb->display(),
                    {"key", "--window", again.substr(0, again.find('\n')), "Return"});
    }));
    ASSERT_FALSE(p.running());
    EXPECT_EQ(p.exitStatus(), 2);  // nothing was changed
    EXPECT_EQ(readFile(listFile()), "");
    EXPECT_TRUE(testsupport::fileExists(ini()));
}

TEST_F(ProgramTest, UnattendedRunWithADamagedPictureReportsAndEndsWithAFailure) {
    writeFile(pics.file("broken.jpg"), "this is no picture");
    writeFile(listFile(), pics.file("broken.jpg") + "\r\n");
    QRgb before = rootPixel(xvfb->display(), 640, 400, pics.file("before.png"));
    Program p(home, xvfb->display(), exe, {"-random_and_quit"});
    std::string box = waitForWindow(xvfb->display(), "^murivex$", 20s);
    ASSERT_FALSE(box.empty());
    xdotool(xvfb->display(), {"key", "--window", box, "Return"});
    EXPECT_FALSE(windowEverShown(p, 20s));
    ASSERT_FALSE(p.running());
    EXPECT_EQ(p.exitStatus(), 1);
    EXPECT_EQ(rootPixel(xvfb->display(), 640, 400, pics.file("after.png")), before);
    EXPECT_EQ(readFile(listFile()), pics.file("broken.jpg") + "\r\n");
}

TEST_F(ProgramTest, UnattendedRunThatTheDesktopRefusesEndsWithStatus3) {
    // Named like a bitmap, holds no picture: the desktop refuses it.
    writeFile(pics.file("fake.bmp"), "no picture in here");
    writeFile(listFile(), pics.file("fake.bmp") + "\r\n");
    Program p(home, xvfb->display(), exe, {"-random_and_quit"});
    std::string box = waitForWindow(xvfb->display(), "^Information$", 20s);
    ASSERT_FALSE(box.empty());
    xdotool(xvfb->display(), {"key", "--window", box, "Return"});
    EXPECT_FALSE(windowEverShown(p, 20s));
    ASSERT_FALSE(p.running());
    EXPECT_EQ(p.exitStatus(), 3);
}

TEST_F(ProgramTest, OnAWaylandSessionQtCannotStartOnItSaysWhyInsteadOfAborting) {
    solidBitmap(pics.file("red.bmp"), QColor(200, 30, 30));
    writeFile(listFile(), pics.file("red.bmp") + "\r\n");
    const std::vector<std::string> wayland = {"XDG_SESSION_TYPE=wayland",
                                              "WAYLAND_DISPLAY=wayland-nobody-listens"};

    // No X server to fall back on: one clear line and a failure status, no core dump.
    std::vector<std::string> noX = wayland;
    noX.push_back("DISPLAY=");
    Program alone(home, xvfb->display(), exe, {"-random_and_quit"}, noX, home.file("err"));
    EXPECT_EQ(alone.wait(20s), 4);
    const std::string err = readFile(home.file("err"));
    EXPECT_EQ(err.rfind("murivex: ", 0), 0u) << err;
    EXPECT_TRUE(err.find("qt6-wayland") != std::string::npos ||
                err.find("\"wayland-nobody-listens\" does not answer") != std::string::npos)
        << err;

    // With XWayland's DISPLAY there the program runs on it and does its work.
    Program onX(home, xvfb->display(), exe, {"-random_and_quit"}, wayland);
    EXPECT_EQ(onX.wait(30s), 0);
    EXPECT_TRUE(
        near(rootPixel(xvfb->display(), 640, 400, pics.file("root.png")), QColor(200, 30, 30)));
}

// The copy in the build folder is portable: its list and bitmap live beside it.
TEST_F(ProgramTest, BuildTreeCopySavesItsListBesideItself) {
    const std::filesystem::path built(MURIVEX_EXECUTABLE);
    const std::string list = built.parent_path() / "Fons.txt";
    const std::string bitmap = built.parent_path() / "bitmap.bmp_mv";
    std::filesystem::remove(list);
    std::filesystem::remove(bitmap);
    solidJpeg(pics.file("green.jpg"), QColor(20, 190, 40));
    writeFile(list, pics.file("green.jpg") + "\r\n");
    Program p(home, xvfb->display(), MURIVEX_EXECUTABLE, {"-random_and_quit"});
    EXPECT_EQ(p.wait(30s), 0);
    EXPECT_TRUE(
        near(rootPixel(xvfb->display(), 640, 400, pics.file("root.png")), QColor(20, 190, 40), 12));
    EXPECT_EQ(readFile(list), pics.file("green.jpg") + "\r\n");
    EXPECT_TRUE(testsupport::fileExists(bitmap));
    EXPECT_FALSE(testsupport::fileExists(home.path() + "/.local/share/murivex/Fons.txt"));
    std::filesystem::remove(list);
    std::filesystem::remove(bitmap);
}

// `cmake --install` into a temporary prefix makes an installed copy: every user's list
// and bitmap live in their own data folder, nothing is written beside the executable.
class InstalledProgramTest : public ProgramTest {
  protected:
    TempDir prefix;
    std::string installed;
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(
            runProcess({CMAKE_COMMAND, "--install", MURIVEX_BINARY_DIR, "--prefix", prefix.path()},
                       {}, 120000),
            0);
        installed = prefix.file("bin/murivex");
        ASSERT_TRUE(testsupport::fileExists(installed));
        ASSERT_TRUE(testsupport::fileExists(prefix.file("share/murivex/installed")));
    }
    std::string dataFolder() const { return home.path() + "/.local/share/murivex"; }
    bool nothingBesideTheExecutable() const {
        return !testsupport::fileExists(prefix.file("bin/Fons.txt")) &&
               !testsupport::fileExists(prefix.file("bin/bitmap.bmp_mv"));
    }
};

TEST_F(InstalledProgramTest, UnattendedRunUsesTheListAndBitmapInTheUserDataFolder) {
    solidJpeg(pics.file("blue.jpg"), QColor(30, 40, 210));
    std::filesystem::create_directories(dataFolder());
    writeFile(dataFolder() + "/Fons.txt", pics.file("blue.jpg") + "\r\n");
    Program p(home, xvfb->display(), installed, {"-random_and_quit"});
    EXPECT_EQ(p.wait(30s), 0);
    EXPECT_TRUE(
        near(rootPixel(xvfb->display(), 640, 400, pics.file("root.png")), QColor(30, 40, 210), 12));
    EXPECT_TRUE(testsupport::fileExists(dataFolder() + "/bitmap.bmp_mv"));
    EXPECT_EQ(readFile(dataFolder() + "/Fons.txt"), pics.file("blue.jpg") + "\r\n");
    EXPECT_TRUE(nothingBesideTheExecutable());
    EXPECT_TRUE(testsupport::fileExists(ini())) << "settings stay in XDG_CONFIG_HOME";
}

TEST_F(InstalledProgramTest, FirstRunCreatesTheDefaultDataFolderAndSavesTheListThere) {
    Program p(home, xvfb->display(), installed, {}, {"XDG_DATA_HOME="});
    std::string id = waitForWindow(xvfb->display(), "Murivex v. 5.5", 20s);
    ASSERT_FALSE(id.empty()) << "the main window did not appear";
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(20s), 0);
    EXPECT_TRUE(testsupport::fileExists(dataFolder() + "/Fons.txt"));
    EXPECT_EQ(readFile(dataFolder() + "/Fons.txt"), "");
    EXPECT_TRUE(nothingBesideTheExecutable());
}

namespace {

// [Form1_poz] Left, Top, Width, Height as stored; -1 for a missing key.
std::array<int, 4> storedPlacement(const std::string& ini) {
    std::array<int, 4> out{-1, -1, -1, -1};
    const QString text = QString::fromStdString(ini);
    const char* keys[] = {"Left", "Top", "Width", "Height"};
    const qsizetype section = text.indexOf("[Form1_poz]");
    if (section < 0) return out;
    for (int i = 0; i < 4; ++i) {
        QRegularExpression re(QString("\\n%1=(-?\\d+)\\r\\n").arg(keys[i]));
        QRegularExpressionMatch m = re.match(text, section);
        if (m.hasMatch()) out[static_cast<std::size_t>(i)] = m.captured(1).toInt();
    }
    return out;
}

// Where the X server shows a top-level window: its client area, and the frame
// a window manager put around it (the client area itself without one).
struct Shown {
    QRect client, frame;
};
Shown shownPlacement(const std::string& display, const std::string& id) {
    std::string info, extents;
    runProcess({"xwininfo", "-id", id}, {"DISPLAY=" + display}, 5000, &info);
    runProcess({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}, {"DISPLAY=" + display}, 5000, &extents);
    auto field = [&](const char* label) {
        QRegularExpressionMatch m = QRegularExpression(QString("%1:\\s*(-?\\d+)").arg(label))
                                        .match(QString::fromStdString(info));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    Shown s;
    s.client = QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                     field("Height"));
    s.frame = s.client;
    QRegularExpressionMatch m = QRegularExpression("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")
                                    .match(QString::fromStdString(extents));
    if (m.hasMatch())
        s.frame = s.client.adjusted(-m.captured(1).toInt(), -m.captured(3).toInt(),
                                    m.captured(2).toInt(), m.captured(4).toInt());
    return s;
}

class PlacementTest : public ProgramTest, public ::testing::WithParamInterface<bool> {
  protected:
    bool withWindowManager() const override { return GetParam(); }
};

}  // namespace

TEST_P(PlacementTest, StartAndCloseCyclesLeaveThePlacementToThePixel) {
    struct Case {
        const char* stored;  // the settings file before the first start; "" for none
        std::array<int, 4> expected;
    };
    const Case cases[] = {
        {"", {0, 0, 400, 420}},  // no settings: top-left corner, as high as the minimum
        {"[Form1_poz]\r\nLeft=191\r\nTop=103\r\nWidth=783\r\nHeight=420\r\n", {191, 103, 783, 420}},
        {"[Form1_poz]\r\nLeft=300\r\nTop=250\r\nWidth=500\r\nHeight=100\r\n", {300, 250, 500, 420}},
    };
    writeFile(listFile(), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        std::filesystem::remove(ini());
        if (*c.stored) {
            std::filesystem::create_directories(home.path() + "/.config");
            writeFile(ini(), c.stored);
        }
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            Program p(home, xvfb->display(), exe, {});
            // Generous: the suite may share the machine with whole desktop shells.
            const std::string id = waitForWindow(xvfb->display(), "Murivex v. 5.5", 45s);
            ASSERT_FALSE(id.empty());
            Shown shown;
            auto end = std::chrono::steady_clock::now() + 10s;
            do {  // until the window manager has framed it
                std::this_thread::sleep_for(100ms);
                shown = shownPlacement(xvfb->display(), id);
            } while (GetParam() && shown.frame == shown.client &&
                     std::chrono::steady_clock::now() < end);
            // The outer window stands at Left, Top; the inside is Width x Height.
            EXPECT_EQ(shown.frame.topLeft(), QPoint(c.expected[0], c.expected[1]));
            EXPECT_EQ(shown.client.size(), QSize(c.expected[2], c.expected[3]));
            EXPECT_EQ(shown.frame == shown.client, !GetParam());

            if (GetParam())  // closed the way a user closes it
                xdotool(xvfb->display(), {"key", "--window", id, "alt+F4"});
            else
                p.signal(SIGTERM);
            ASSERT_EQ(p.wait(20s), 0);
            EXPECT_EQ(storedPlacement(readFile(ini())), c.expected);
        }
    }
}

TEST_P(PlacementTest, AnUnattendedRunKeepsThePlacement) {
    solidBitmap(pics.file("red.bmp"), QColor(200, 30, 30));
    writeFile(listFile(), pics.file("red.bmp") + "\r\n");
    std::filesystem::create_directories(home.path() + "/.config");
    writeFile(ini(), "[Form1_poz]\r\nLeft=191\r\nTop=103\r\nWidth=783\r\nHeight=420\r\n");
    for (int run = 1; run <= 2; ++run) {
        Program p(home, xvfb->display(), exe, {"-random_and_quit"});
        ASSERT_EQ(p.wait(30s), 0);
        EXPECT_EQ(storedPlacement(readFile(ini())), (std::array<int, 4>{191, 103, 783, 420}));
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManager, PlacementTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Openbox" : "None";
                         });

TEST_F(ProgramTest, ARussianLocaleLoadsQtsRussianTexts) {
    writeFile(listFile(), "");
    const std::string log = home.file("stderr.txt");
    Program p(home, xvfb->display(), exe, {},
              {"LANG=ru_RU.UTF-8", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE=",
               "QT_LOGGING_RULES=murivex.translations.debug=true"},
              log);
    ASSERT_FALSE(waitForWindow(xvfb->display(), "Murivex v. 5.5", 20s).empty());
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(20s), 0);
    EXPECT_NE(readFile(log).find("qtbase_ru.qm"), std::string::npos) << readFile(log);
}
