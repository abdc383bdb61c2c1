// SPDX-License-Identifier: MIT
// The built program, started from a temporary program folder under a private Xvfb
// with a private HOME, as a user (or a log-on autostart entry) would run it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QImage>
#include <QImageWriter>
#include <QRect>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "colour.h"
#include "platform/system/spawn.h"
#include "platform/system/unique_fd.h"
#include "temp_dir.h"
#include "wait.h"
#include "xvfb.h"

using namespace std::chrono_literals;
using testsupport::colourNear;
using testsupport::readFile;
using testsupport::runProcess;
using testsupport::TempDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// Our environment with `changes` laid over it: "NAME=value" sets NAME, "NAME=" unsets it.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
        if (change.size() > name.size() + 1) env.push_back(change);
    }
    return env;
}

class Program {
  public:
    // extraEnv: "NAME=value" entries set last; "NAME=" unsets NAME. Standard error
    // goes to `errFile` when given. fileSizeLimit: RLIMIT_FSIZE in bytes (0: none).
    Program(const TempDir& home, const std::string& display, const std::string& exe,
            std::vector<std::string> args, const std::vector<std::string>& extraEnv = {},
            const std::string& errFile = {}, rlim_t fileSizeLimit = 0) {
        // The child's environment is made here: a forked child of a program with threads
        // should do no more than async-signal-safe calls before exec.
        std::vector<std::string> changes = {"DISPLAY=" + display,
                                            "HOME=" + home.path(),
                                            "XDG_CONFIG_HOME=" + home.path() + "/.config",
                                            "XDG_DATA_HOME=" + home.path() + "/.local/share",
                                            "XDG_STATE_HOME=" + home.path() + "/.local/state",
                                            "XDG_RUNTIME_DIR=" + home.path(),
                                            "MURIVEX_WALLPAPER_BACKEND=x11",
                                            "QT_QPA_PLATFORM=",
                                            "XDG_CURRENT_DESKTOP=",
                                            "WAYLAND_DISPLAY=",
                                            "XDG_SESSION_TYPE="};
        changes.insert(changes.end(), extraEnv.begin(), extraEnv.end());
        std::vector<std::string> env = environmentWith(changes);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            if (!errFile.empty()) {
                const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd >= 0 && fd != STDERR_FILENO) {
                    dup2(fd, STDERR_FILENO);
                    close(fd);
                }
            }
            if (fileSizeLimit > 0) {
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = fileSizeLimit;
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            execve(exe.c_str(), argv.data(), envp.data());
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
        return waitUntil([&] { return !running(); }, limit, 10ms) ? exitStatus_ : -1;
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
    pid_t pid() const { return pid_; }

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
    std::string id;
    waitUntil(
        [&] {
            id = xdotool(display, {"search", "--onlyvisible", "--name", name});
            return !id.empty();
        },
        limit, 50ms);
    return id.substr(0, id.find('\n'));
}

QColor rootPixel(const std::string& display, int x, int y, const std::string& scratch) {
    runProcess({"import", "-display", display, "-window", "root", "-crop",
                "1x1+" + std::to_string(x) + "+" + std::to_string(y), scratch},
               {}, 15000);
    QImage img(QString::fromStdString(scratch));
    return img.isNull() ? QColor() : img.pixelColor(0, 0);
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

// A solid picture shown as wallpaper: the colour it was saved in, within what the
// conversions on the way may change.
constexpr int kWallpaperTolerance = 6;
// The same for a JPEG, which changes a solid colour a little more.
constexpr int kJpegTolerance = 12;

class ProgramTest : public ::testing::Test {
  protected:
    TempDir programDir, home, pics;
    std::unique_ptr<testsupport::Xvfb> xvfb;
    std::string exe;

    // Runs the program under a window manager (openbox) of its own.
    virtual bool withWindowManager() const { return false; }
    // The Xvfb screen (the largest it can be resized to).
    virtual std::string screen() const { return "1280x800x24"; }
    void SetUp() override {
        xvfb = std::make_unique<testsupport::Xvfb>(screen(), withWindowManager());
        if (!xvfb->available()) GTEST_SKIP() << "Xvfb is not installed";
        if (withWindowManager()) {
            ASSERT_TRUE(xvfb->windowManagerRunning()) << "openbox";
        }
        exe = programDir.file("murivex");
        std::filesystem::copy_file(MURIVEX_EXECUTABLE, exe);
        // A portable copy is the program, its picture decoder, its window part, its
        // picture reader and its D-Bus part.
        std::filesystem::copy_file(MURIVEX_DECODER_EXECUTABLE, programDir.file("murivex-decode"));
        std::filesystem::copy_file(MURIVEX_WINDOW_MODULE, programDir.file("murivex-window.so"));
        std::filesystem::copy_file(MURIVEX_IMAGES_MODULE, programDir.file("murivex-images.so"));
        std::filesystem::copy_file(MURIVEX_DBUS_MODULE, programDir.file("murivex-dbus.so"));
    }
    std::string ini() const { return home.path() + "/.config/murivex.INI"; }
    // Waits for a message box with this caption (a regular expression) and answers it
    // with Enter; false when none came.
    bool answerBox(const std::string& caption, std::chrono::milliseconds limit) {
        std::string box = waitForWindow(xvfb->display(), caption, limit);
        if (box.empty()) return false;
        xdotool(xvfb->display(), {"key", "--window", box, "Return"});
        return true;
    }
    // The program folder's names other than the program itself and its decoder.
    std::vector<std::string> programFolderFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(programDir.path()))
            if (e.path().filename() != "murivex" && e.path().filename() != "murivex-decode" &&
                e.path().filename() != "murivex-window.so" &&
                e.path().filename() != "murivex-images.so" &&
                e.path().filename() != "murivex-dbus.so")
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string listFile() const { return programDir.file("Fons.txt"); }
    // Watches until the program ends; true when its main window was ever visible.
    bool windowEverShown(Program& p, std::chrono::milliseconds limit,
                         const std::function<void()>& everyRound = {}) {
        bool shown = false;
        waitUntil(
            [&] {
                if (!p.running()) return true;
                if (!xdotool(xvfb->display(),
                             {"search", "--onlyvisible", "--name", "Murivex v. 5.5"})
                         .empty())
                    shown = true;
                if (everyRound) everyRound();
                return false;
            },
            limit);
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

    // A picture of the window for a person to look at, taken again until the window
    // shows painted: the panel's green at its right, the list's colour at its bottom.
    std::filesystem::create_directories(MURIVEX_BINARY_DIR "/screenshots");
    const std::string shot = MURIVEX_BINARY_DIR "/screenshots/main_window.png";
    const QColor panel(152, 232, 121), listColour(206, 255, 217);
    QImage img;
    auto painted = [&] {
        runProcess({"import", "-display", xvfb->display(), "-window", id, shot}, {}, 15000);
        img = QImage(QString::fromStdString(shot));
        return !img.isNull() &&
               colourNear(img.pixelColor(img.width() - 5, img.height() / 2), panel, 2) &&
               colourNear(img.pixelColor(10, img.height() - 10), listColour, 2);
    };
    waitUntil(painted, 15s);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 400);   // no stored placement: 400 wide ...
    EXPECT_EQ(img.height(), 420);  // ... and as high as the minimum allows
    EXPECT_TRUE(colourNear(img.pixelColor(img.width() - 5, img.height() / 2), panel, 2));
    EXPECT_TRUE(colourNear(img.pixelColor(10, img.height() - 10), listColour, 2));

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

    const QColor centre = rootPixel(xvfb->display(), 640, 400, pics.file("root.png"));
    const testing::AssertionResult red =
        colourNear(centre, QColor(200, 30, 30), kWallpaperTolerance);
    const testing::AssertionResult blue = colourNear(centre, QColor(30, 40, 210), kJpegTolerance);
    EXPECT_TRUE(red || blue) << "the red bitmap: " << red.message()
                             << "; the blue JPEG: " << blue.message();
    EXPECT_EQ(bool(blue), testsupport::fileExists(programDir.file("bitmap.bmp_mv")));
    EXPECT_EQ(readFile(listFile()), list);
    EXPECT_NE(readFile(ini()).find("[Form1_poz]"), std::string::npos);
}

// With [Wallpaper] Transition an unattended run fades from the picture shown to the new one
// (a JPEG, whose rows come from the decoder), lasts the fade, ends with the new picture and
// status 0; the root shows a colour between the two while it runs. Killed halfway, it
// leaves the root's properties naming the picture shown before, and the next run works.
TEST_F(ProgramTest, AnUnattendedRunWithATransitionLastsItAndEndsWithTheNewPicture) {
    const QColor red(200, 30, 30), blue(30, 40, 210);
    solidBitmap(pics.file("red.bmp"), red);
    solidJpeg(pics.file("blue.jpg"), blue);
    auto rootPixmap = [&] {
        std::string out;
        runProcess({"xprop", "-root", "_XROOTPMAP_ID"}, {"DISPLAY=" + xvfb->display()}, 5000, &out);
        return out;
    };
    writeFile(listFile(), pics.file("red.bmp") + "\r\n");
    {
        Program cut(home, xvfb->display(), exe, {"-random_and_quit"});
        ASSERT_EQ(cut.wait(30s), 0);
    }
    ASSERT_TRUE(colourNear(rootPixel(xvfb->display(), 640, 400, pics.file("r.png")), red,
                           kWallpaperTolerance));

    writeFile(ini(), "[Wallpaper]\r\nTransition=1500\r\n");
    writeFile(listFile(), pics.file("blue.jpg") + "\r\n");
    const auto t0 = std::chrono::steady_clock::now();
    Program fade(home, xvfb->display(), exe, {"-random_and_quit"});
    bool between = false;
    while (fade.running() && std::chrono::steady_clock::now() - t0 < 30s) {
        const QColor c = rootPixel(xvfb->display(), 640, 400, pics.file("r.png"));
        between = between || (c.red() < 185 && c.red() > 45 && c.blue() > 45 && c.blue() < 195);
    }
    ASSERT_EQ(fade.wait(30s), 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(seconds, 1.5);
    EXPECT_LT(seconds, 8.0);
    EXPECT_TRUE(between) << "no frame between red and blue was seen";
    EXPECT_TRUE(
        colourNear(rootPixel(xvfb->display(), 640, 400, pics.file("r.png")), blue, kJpegTolerance));

    writeFile(ini(), "[Wallpaper]\r\nTransition=4000\r\n");
    writeFile(listFile(), pics.file("red.bmp") + "\r\n");
    const std::string blueShown = rootPixmap();
    {
        Program killed(home, xvfb->display(), exe, {"-random_and_quit"});
        ASSERT_TRUE(waitUntil(
            [&] {
                const QColor c = rootPixel(xvfb->display(), 640, 400, pics.file("r.png"));
                return !killed.running() || (c.red() > 60 && c.red() < 170);
            },
            20s, 10ms));
        ASSERT_TRUE(killed.running()) << "it ended before the fade was halfway";
        killed.signal(SIGKILL);
        killed.wait(10s);
    }
    EXPECT_EQ(rootPixmap(), blueShown);
    writeFile(ini(), "");
    Program after(home, xvfb->display(), exe, {"-random_and_quit"});
    ASSERT_EQ(after.wait(30s), 0);
    EXPECT_NE(rootPixmap(), blueShown);
    EXPECT_TRUE(colourNear(rootPixel(xvfb->display(), 640, 400, pics.file("r.png")), red,
                           kWallpaperTolerance));
}

// The OnChange hook of an unattended run: it gets the picture's path exactly (no shell
// reads it), and one that hangs does not keep the run from ending in its usual time.
TEST_F(ProgramTest, AnUnattendedRunsHookGetsThePathAndNeverDelaysTheEnd) {
    const std::string picture = pics.file("a b \"c\" 'd' $(touch pwned).bmp");
    solidBitmap(picture, QColor(200, 30, 30));
    writeFile(listFile(), picture + "\r\n");
    const std::string recorder = pics.file("record"), hanger = pics.file("hang");
    writeFile(recorder,
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$1.part\" && mv \"$1.part\" \"$1\"\n");
    writeFile(hanger, "#!/bin/sh\necho $$ > \"$1\"\nexec sleep 60\n");
    chmod(recorder.c_str(), 0755);
    chmod(hanger.c_str(), 0755);
    auto run = [&](const std::string& hook) {
        std::filesystem::create_directories(home.path() + "/.config");
        writeFile(ini(), hook.empty() ? "" : "[Wallpaper]\r\nOnChange=" + hook + "\r\n");
        const auto start = std::chrono::steady_clock::now();
        Program p(home, xvfb->display(), exe, {"-random_and_quit"});
        EXPECT_EQ(p.wait(30s), 0) << hook;
        return std::chrono::steady_clock::now() - start;
    };
    const auto usual = run("");
    const std::string out = pics.file("out");
    run(recorder + " " + out + " %f");
    ASSERT_TRUE(waitUntil([&] { return testsupport::fileExists(out); }, 5s));
    EXPECT_EQ(readFile(out), out + "\n" + picture + "\n");
    EXPECT_FALSE(testsupport::fileExists(pics.file("pwned")));
    EXPECT_FALSE(testsupport::fileExists(programDir.file("pwned")));
    EXPECT_FALSE(testsupport::fileExists(home.file("pwned")));

    const std::string pidFile = pics.file("pid");
    const auto hooked = run(hanger + " " + pidFile);
    ASSERT_TRUE(waitUntil(
        [&] { return testsupport::fileExists(pidFile) && !readFile(pidFile).empty(); }, 5s));
    const pid_t hung = static_cast<pid_t>(std::stoi(readFile(pidFile)));
    EXPECT_EQ(kill(hung, 0), 0);  // outlived the run
    kill(hung, SIGKILL);
    EXPECT_LT(hooked, usual + 1s) << "usual " << std::chrono::duration<double>(usual).count()
                                  << " s, with a hanging hook "
                                  << std::chrono::duration<double>(hooked).count() << " s";
}

// An unattended run leaves the list file as it found it: a list it read whole is not
// written again (the same inode and modification time), not even on a full disk (a
// 150 KB list under a file-size limit of 100 KB: no "Cannot create file"), and a file
// whose reading a NUL byte ended (1,000 entries, the NUL after the 11th) keeps all its
// bytes.
TEST_F(ProgramTest, AnUnattendedRunLeavesTheListFileAsItFoundIt) {
    solidBitmap(pics.file("red.bmp"), QColor(200, 30, 30));
    const std::string line = pics.file("red.bmp") + "\r\n";
    std::string withNul, large;
    for (int i = 0; i < 1000; ++i) {
        withNul += pics.file("red.bmp");
        if (i == 10) withNul += '\0';
        withNul += "\r\n";
    }
    while (large.size() < 150 * 1024) large += line;
    struct Case {
        std::string list;
        rlim_t fileSizeLimit;
    };
    for (const Case& c : {Case{line + line, 0}, Case{large, 100 * 1024}, Case{withNul, 0}}) {
        const std::string& list = c.list;
        SCOPED_TRACE(list.size());
        writeFile(listFile(), list);
        struct stat before {};
        ASSERT_EQ(stat(listFile().c_str(), &before), 0);
        Program p(home, xvfb->display(), exe, {"-random_and_quit"}, {}, {}, c.fileSizeLimit);
        EXPECT_EQ(p.wait(30s), 0);
        EXPECT_EQ(readFile(listFile()), list);
        struct stat after {};
        ASSERT_EQ(stat(listFile().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
}

// A PNG and a WebP listed by name reach the X11 root: handed over as they are (the
// root decodes them through the sandboxed decoder), or, with "Monitoring/AllFormats"
// on, converted into bitmap.bmp_mv first, as every desktop would get it. A damaged
// WebP names its reason and ends with status 1.
TEST_F(ProgramTest, UnattendedRunShowsPngAndWebpEntriesOnTheRoot) {
    QImage green(64, 48, QImage::Format_RGB888), violet(64, 48, QImage::Format_RGB888);
    green.fill(QColor(40, 190, 60));
    violet.fill(QColor(150, 50, 200));
    ASSERT_TRUE(green.save(QString::fromStdString(pics.file("green.png"))));
    ASSERT_TRUE(violet.save(QString::fromStdString(pics.file("violet.png"))));
    ASSERT_EQ(runProcess({"cwebp", "-quiet", "-lossless", pics.file("violet.png"), "-o",
                          pics.file("violet.webp")},
                         {}, 30000),
              0);
    struct Case {
        std::string entry;
        QColor colour;
        bool allFormats;
    } cases[] = {{pics.file("green.png"), QColor(40, 190, 60), false},
                 {pics.file("violet.webp"), QColor(150, 50, 200), false},
                 {pics.file("green.png"), QColor(40, 190, 60), true},
                 {pics.file("violet.webp"), QColor(150, 50, 200), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry + (c.allFormats ? " (all formats)" : ""));
        std::filesystem::create_directories(home.path() + "/.config");
        writeFile(ini(), c.allFormats ? "[Monitoring]\r\nAllFormats=1\r\n" : "");
        ::unlink(programDir.file("bitmap.bmp_mv").c_str());
        writeFile(listFile(), c.entry + "\r\n");
        // Black first, so that a picture left from the case before cannot pass.
        ASSERT_EQ(
            runProcess({"xsetroot", "-solid", "black"}, {"DISPLAY=" + xvfb->display()}, 15000), 0);
        Program p(home, xvfb->display(), exe, {"-random_and_quit"});
        EXPECT_EQ(p.wait(30s), 0);
        EXPECT_TRUE(colourNear(rootPixel(xvfb->display(), 640, 400, pics.file("root.png")),
                               c.colour, kWallpaperTolerance));
        EXPECT_EQ(testsupport::fileExists(programDir.file("bitmap.bmp_mv")), c.allFormats);
    }

    writeFile(pics.file("cut.webp"), readFile(pics.file("violet.webp")).substr(0, 30));
    writeFile(ini(), "[Monitoring]\r\nAllFormats=1\r\n");
    writeFile(listFile(), pics.file("cut.webp") + "\r\n");
    Program damaged(home, xvfb->display(), exe, {"-random_and_quit"}, {}, home.file("out.txt"));
    const std::string box = waitForWindow(xvfb->display(), "murivex", 30s);
    ASSERT_FALSE(box.empty());
    xdotool(xvfb->display(), {"key", "--window", box, "Return"});
    EXPECT_EQ(damaged.wait(30s), 1);
    EXPECT_FALSE(testsupport::fileExists(programDir.file("bitmap.bmp_mv")));
}

// A phone photo stored on its side (400 x 200, red left, blue right; EXIF orientation 6:
// a quarter turn clockwise stands it up, red on top). With "Фото как снято" on
// ([Wallpaper] AsShot=1) the bitmap every desktop gets and the X11 root show it upright;
// off, the bitmap is byte for byte the converter's, as of the same JPEG without EXIF.
TEST_F(ProgramTest, AsShotShowsATurnedJpegUpright) {
    QImage stored(400, 200, QImage::Format_RGB888);
    stored.fill(QColor(30, 40, 210));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) stored.setPixelColor(x, y, QColor(200, 30, 30));
    ASSERT_TRUE(stored.save(QString::fromStdString(pics.file("plain.jpg")), "JPG", 95));
    // EXIF, little-endian: one directory entry, Orientation (0x0112), a SHORT of 6.
    const std::string exif(
        "Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 32);
    const std::string plain = readFile(pics.file("plain.jpg"));
    writeFile(pics.file("phone.jpg"), plain.substr(0, 2) + "\xFF\xE1" + char(0) +
                                          char(exif.size() + 2) + exif + plain.substr(2));
    std::filesystem::create_directories(home.path() + "/.config");
    auto applied = [&](const std::string& entry, const std::string& settings,
                       std::vector<std::string> arguments = {"-random_and_quit"}) {
        writeFile(ini(), settings);
        writeFile(listFile(), entry + "\r\n");
        ::unlink(programDir.file("bitmap.bmp_mv").c_str());
        Program p(home, xvfb->display(), exe, arguments);
        EXPECT_EQ(p.wait(30s), 0);
        const std::string bitmap = programDir.file("bitmap.bmp_mv");
        return testsupport::fileExists(bitmap) ? readFile(bitmap) : std::string();
    };
    const std::string asStored = applied(pics.file("plain.jpg"), "");
    ASSERT_FALSE(asStored.empty());
    EXPECT_EQ(applied(pics.file("phone.jpg"), ""), asStored);
    EXPECT_EQ(applied(pics.file("phone.jpg"), "[Wallpaper]\r\nAsShot=0\r\n"), asStored);

    const std::string upright = applied(pics.file("phone.jpg"), "[Wallpaper]\r\nAsShot=1\r\n");
    const QImage bitmap = QImage::fromData(QByteArray::fromStdString(upright), "BMP");
    ASSERT_EQ(bitmap.size(), QSize(200, 400));
    EXPECT_TRUE(colourNear(bitmap.pixelColor(100, 50), QColor(200, 30, 30), kJpegTolerance));
    EXPECT_TRUE(colourNear(bitmap.pixelColor(100, 350), QColor(30, 40, 210), kJpegTolerance));
    // Whatever the placement, the root's centre column has the top half above the middle.
    EXPECT_TRUE(colourNear(rootPixel(xvfb->display(), 640, 300, pics.file("root.png")),
                           QColor(200, 30, 30), kJpegTolerance));
    EXPECT_TRUE(colourNear(rootPixel(xvfb->display(), 640, 500, pics.file("root.png")),
                           QColor(30, 40, 210), kJpegTolerance));

    // A ".jpeg" entry (with "Все форматы картинок" off) is not converted: the root decodes
    // it itself, and follows the switch the same way, whichever command shows it.
    writeFile(pics.file("phone.jpeg"), readFile(pics.file("phone.jpg")));
    struct Case {
        const char* settings;
        std::vector<std::string> arguments;
        QPoint red, blue;
    } cases[] = {
        {"[Wallpaper]\r\nAsShot=1\r\n", {"-random_and_quit"}, {640, 300}, {640, 500}},
        {"[Wallpaper]\r\nAsShot=1\r\n", {"--set", pics.file("phone.jpeg")}, {640, 300}, {640, 500}},
        {"[Wallpaper]\r\nAsShot=1\r\n", {"--restore"}, {640, 300}, {640, 500}},
        {"", {"-random_and_quit"}, {500, 400}, {780, 400}},
        {"", {"--set", pics.file("phone.jpeg")}, {500, 400}, {780, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + (*c.settings ? " with AsShot=1" : " with AsShot off"));
        // Black first, so that a picture left from the case before cannot pass.
        ASSERT_EQ(
            runProcess({"xsetroot", "-solid", "black"}, {"DISPLAY=" + xvfb->display()}, 15000), 0);
        EXPECT_EQ(applied(pics.file("phone.jpeg"), c.settings, c.arguments), "");  // no bitmap
        EXPECT_TRUE(
            colourNear(rootPixel(xvfb->display(), c.red.x(), c.red.y(), pics.file("root.png")),
                       QColor(200, 30, 30), kJpegTolerance));
        EXPECT_TRUE(
            colourNear(rootPixel(xvfb->display(), c.blue.x(), c.blue.y(), pics.file("root.png")),
                       QColor(30, 40, 210), kJpegTolerance));
    }
}

// Whether Qt's log (QT_DEBUG_PLUGINS) shows a platform plugin loaded: every QApplication
// loads one before it can make a widget, pick a font or a style.
bool platformPluginLoaded(const std::string& log) {
    return QRegularExpression(R"("[^"\n]*/platforms/[^"\n]*" loaded library)")
        .match(QString::fromStdString(log))
        .hasMatch();
}

// Whether the dynamic loader's log (LD_DEBUG=files) shows Qt Widgets, or Qt Gui, loaded.
bool widgetsLoaded(const std::string& log) {
    return log.find("file=libQt6Widgets.so") != std::string::npos;
}
bool guiLoaded(const std::string& log) {
    return log.find("file=libQt6Gui.so") != std::string::npos;
}
bool dbusLoaded(const std::string& log) {
    return log.find("file=libQt6DBus.so") != std::string::npos;
}

TEST_F(ProgramTest, AnUnattendedRunStartsQtsGuiOnlyToShowAMessage) {
    solidJpeg(pics.file("blue.jpg"), QColor(30, 40, 210));
    writeFile(listFile(), pics.file("blue.jpg") + "\r\n");
    const std::vector<std::string> pluginLog = {"QT_DEBUG_PLUGINS=1", "LD_DEBUG=files"};

    Program changed(home, xvfb->display(), exe, {"-random_and_quit"}, pluginLog,
                    home.file("changed.txt"));
    EXPECT_EQ(changed.wait(30s), 0);
    const std::string changedLog = readFile(home.file("changed.txt"));
    ASSERT_NE(changedLog.find("qt.core.plugin"), std::string::npos) << "no plugin log";
    EXPECT_FALSE(platformPluginLoaded(changedLog)) << changedLog;
    ASSERT_NE(changedLog.find("file=libQt6Core.so"), std::string::npos) << "no loader log";
    EXPECT_FALSE(widgetsLoaded(changedLog));
    EXPECT_FALSE(guiLoaded(changedLog));
    EXPECT_FALSE(dbusLoaded(changedLog));
    EXPECT_TRUE(colourNear(rootPixel(xvfb->display(), 640, 400, pics.file("root.png")),
                           QColor(30, 40, 210), kJpegTolerance));

    // A message needs the GUI: it starts then, and the box is shown as ever.
    writeFile(listFile(), "");
    Program empty(home, xvfb->display(), exe, {"-random_and_quit"}, pluginLog,
                  home.file("empty.txt"));
    EXPECT_TRUE(answerBox("^murivex$", 30s)) << "no message";
    EXPECT_EQ(empty.wait(20s), 2);
    const std::string emptyLog = readFile(home.file("empty.txt"));
    EXPECT_TRUE(platformPluginLoaded(emptyLog));
    EXPECT_TRUE(widgetsLoaded(emptyLog));
    EXPECT_TRUE(guiLoaded(emptyLog));
}

namespace {

// The list's text and the settings' ("" for none).
using Files = std::pair<std::string, std::string>;

// An unattended run that meets a fault shows a report, which the test answers, never
// shows the window, ends with the status the fault calls for, leaves the list (and
// the settings it was given) as they were and writes nothing beside the program.
struct FaultCase {
    const char* name;
    // Makes what the row needs in `pics`.
    std::function<Files(const TempDir& pics)> files;
    const char* caption;  // of the report, a regular expression
    int exitStatus;
    // The wallpaper afterwards: a solid bitmap's colour, or none for "as it was before".
    std::optional<QColor> wallpaper;
    rlim_t fileSizeLimit = 0;      // RLIMIT_FSIZE, bytes; 0 for none
    bool reportMayRepeat = false;  // every further report of that caption is answered too
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

std::string redBitmap(const TempDir& pics) {
    solidBitmap(pics.file("red.bmp"), QColor(200, 30, 30));
    return pics.file("red.bmp");
}

Files fifoNamed(const TempDir& pics, const char* name) {
    const std::string fifo = pics.file(name);
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    return {fifo + "\r\n", ""};
}

const FaultCase kFaults[] = {
    {"EmptyList",
     [](const TempDir&) {
         return Files{"", ""};
     },
     "^murivex$", 2, std::nullopt, 0, true},
    {"DamagedPicture",
     [](const TempDir& pics) {
         writeFile(pics.file("broken.jpg"), "this is no picture");
         return Files{pics.file("broken.jpg") + "\r\n", ""};
     },
     "^murivex$", 1, std::nullopt},
    // Named like a bitmap, holds no picture: the desktop refuses it.
    {"PictureTheDesktopRefuses",
     [](const TempDir& pics) {
         writeFile(pics.file("fake.bmp"), "no picture in here");
         return Files{pics.file("fake.bmp") + "\r\n", ""};
     },
     "^Information$", 3, std::nullopt},
    // The entry that used to hang an unseen run for ever: a FIFO with a picture's name.
    // A JPEG entry fails to open (a platform error report); a bitmap entry goes to the
    // desktop, which refuses it ("Что-то не получилось...").
    {"FifoNamedLikeAJpeg", [](const TempDir& pics) { return fifoNamed(pics, "pipe.jpg"); },
     "^murivex$", 1, std::nullopt},
    {"FifoNamedLikeABitmap", [](const TempDir& pics) { return fifoNamed(pics, "pipe.bmp"); },
     "^Information", 3, std::nullopt},
    // A full disk (here a file-size limit of 100 KB) while the list, the settings or the
    // bitmap is written: the report is shown, the previous file stays whole, and the
    // program goes on to its end. The list's lines end in LF, so that its save (in CR LF)
    // has bytes to write: a file that holds the list already is left alone.
    {"FullDiskSavingTheList",
     [](const TempDir& pics) {
         const std::string red = redBitmap(pics);
         std::string longList;
         while (longList.size() < 150 * 1024) longList += red + "\n";
         return Files{longList, ""};
     },
     "^murivex$", 0, QColor(200, 30, 30), 100 * 1024},
    {"FullDiskWritingTheSettings",
     [](const TempDir& pics) {
         std::string longIni = "[Dirs]\r\nSelDirDlgDir=/old\r\n";
         while (longIni.size() < 150 * 1024) longIni += "; keep this line\r\n";
         return Files{redBitmap(pics) + "\r\n", longIni};
     },
     "^murivex$", 0, QColor(200, 30, 30), 100 * 1024},
    {"FullDiskWritingTheBitmap",
     [](const TempDir& pics) {
         QImage img(600, 400, QImage::Format_RGB888);  // a 720 KB bitmap
         img.fill(QColor(30, 40, 210));
         EXPECT_TRUE(img.save(QString::fromStdString(pics.file("big.jpg")), "JPG", 90));
         return Files{pics.file("big.jpg") + "\r\n", ""};
     },
     "^murivex$", 1, std::nullopt, 100 * 1024},
};

class FaultTest : public ProgramTest, public ::testing::WithParamInterface<FaultCase> {};

}  // namespace

TEST_P(FaultTest, UnattendedRunReportsAndEnds) {
    const FaultCase& c = GetParam();
    const auto [list, settings] = c.files(pics);
    if (!settings.empty()) {
        std::filesystem::create_directories(home.path() + "/.config");
        writeFile(ini(), settings);
    }
    writeFile(listFile(), list);
    const QColor before = rootPixel(xvfb->display(), 640, 400, pics.file("before.png"));

    Program p(home, xvfb->display(), exe, {"-random_and_quit"}, {}, {}, c.fileSizeLimit);
    EXPECT_TRUE(answerBox(c.caption, 30s)) << "no report";
    std::function<void()> answerAgain;
    if (c.reportMayRepeat)
        answerAgain = [&] {
            const std::string again =
                xdotool(xvfb->display(), {"search", "--onlyvisible", "--name", c.caption});
            if (!again.empty())
                xdotool(xvfb->display(),
                        {"key", "--window", again.substr(0, again.find('\n')), "Return"});
        };
    EXPECT_FALSE(windowEverShown(p, 20s, answerAgain));
    ASSERT_FALSE(p.running()) << "still running";
    EXPECT_EQ(p.exitStatus(), c.exitStatus);

    EXPECT_EQ(readFile(listFile()), list);
    if (!settings.empty()) {
        EXPECT_EQ(readFile(ini()), settings);
    } else {
        EXPECT_TRUE(testsupport::fileExists(ini()));
    }
    EXPECT_EQ(programFolderFiles(), std::vector<std::string>{"Fons.txt"});
    const QColor after = rootPixel(xvfb->display(), 640, 400, pics.file("after.png"));
    EXPECT_TRUE(
        colourNear(after, c.wallpaper.value_or(before), c.wallpaper ? kWallpaperTolerance : 0))
        << (c.wallpaper ? "the picture shown" : "the wallpaper from before");
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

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
    EXPECT_TRUE(colourNear(rootPixel(xvfb->display(), 640, 400, pics.file("root.png")),
                           QColor(200, 30, 30), kWallpaperTolerance));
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
    EXPECT_TRUE(colourNear(rootPixel(xvfb->display(), 640, 400, pics.file("root.png")),
                           QColor(20, 190, 40), kJpegTolerance));
    EXPECT_EQ(readFile(list), pics.file("green.jpg") + "\r\n");
    EXPECT_TRUE(testsupport::fileExists(bitmap));
    EXPECT_FALSE(testsupport::fileExists(home.path() + "/.local/share/murivex/Fons.txt"));
    std::filesystem::remove(list);
    std::filesystem::remove(bitmap);
}

namespace {

// True while a process runs the executable at `path`.
bool anyProcessRuns(const std::filesystem::path& path) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        std::error_code exeError;
        const auto exe = std::filesystem::read_symlink(e.path() / "exe", exeError);
        if (!exeError && exe == path) return true;
    }
    return false;
}

// The log-on entry as the program writes it, run by dex, an XDG autostart runner.
class LogOnEntryTest : public ProgramTest {
  protected:
    TempDir noSystemEntries;  // XDG_CONFIG_DIRS: only the user's own entries count
    // The boxes are answered as a user would: keys to the active one, which openbox picks.
    bool withWindowManager() const override { return true; }
    bool answerActiveBox(const std::string& caption) {
        const std::string box = waitForWindow(xvfb->display(), caption, 20s);
        if (box.empty()) return false;
        xdotool(xvfb->display(), {"windowactivate", "--sync", box, "key", "Return"});
        return true;
    }
    std::string entry() const { return home.path() + "/.config/autostart/murivex.desktop"; }

    // Starts `executable` with its window, presses "в автозагрузку", answers the hint
    // and Yes to the offer, and closes the program once the entry is there.
    void switchOnFrom(const std::string& executable) {
        Program p(home, xvfb->display(), executable, {});
        const std::string id = waitForWindow(xvfb->display(), "Murivex v. 5.5", 20s);
        ASSERT_FALSE(id.empty()) << "the main window did not appear";
        const std::string geometry = xdotool(xvfb->display(), {"getwindowgeometry", "--shell", id});
        const auto width = geometry.find("WIDTH=");
        ASSERT_NE(width, std::string::npos) << geometry;
        // The button's middle: the panel is 123 wide at the window's right edge.
        const int x = std::stoi(geometry.substr(width + 6)) - 123 + 62, y = 205;
        xdotool(xvfb->display(),
                {"mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"});
        ASSERT_TRUE(answerActiveBox("^murivex$")) << "no hint";
        ASSERT_TRUE(answerActiveBox("^Confirm$")) << "no offer";
        EXPECT_TRUE(waitUntil([&] { return testsupport::fileExists(entry()); }, 10s));
        p.signal(SIGTERM);
        EXPECT_EQ(p.wait(20s), 0);
    }
    // What `dex --autostart` would run, as its dry run prints it.
    std::string dexDryRun() {
        std::string out;
        EXPECT_EQ(runProcess({"dex", "--autostart", "--dry-run", "--environment", "Openbox"},
                             {"XDG_CONFIG_HOME=" + home.path() + "/.config",
                              "XDG_CONFIG_DIRS=" + noSystemEntries.path()},
                             20000, &out),
                  0);
        return out;
    }
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped()) return;
        std::string version;
        if (runProcess({"dex", "--version"}, {}, 10000, &version) != 0)
            GTEST_SKIP() << "dex is missing";
    }
};

}  // namespace

// The build-tree copy writes an entry naming itself; dex runs exactly that, and the run
// makes a listed picture the wallpaper.
TEST_F(LogOnEntryTest, DexRunsTheEntryOfTheBuildTreeCopyAndTheWallpaperChanges) {
    const std::filesystem::path built = std::filesystem::canonical(MURIVEX_EXECUTABLE);
    const std::string list = built.parent_path() / "Fons.txt";
    const std::string bitmap = built.parent_path() / "bitmap.bmp_mv";
    std::filesystem::remove(list);
    std::filesystem::remove(bitmap);
    switchOnFrom(MURIVEX_EXECUTABLE);
    EXPECT_EQ(dexDryRun(), "Executing command: " + built.string() + " -random_and_quit\n");

    solidJpeg(pics.file("green.jpg"), QColor(20, 190, 40));
    writeFile(list, pics.file("green.jpg") + "\r\n");
    // dex starts the entry's command detached and ends (--wait does not apply to
    // --autostart): the picture shows once that command has done its work.
    Program dex(home, xvfb->display(), "/usr/bin/dex", {"--autostart", "--environment", "Openbox"},
                {"XDG_CONFIG_DIRS=" + noSystemEntries.path()});
    EXPECT_EQ(dex.wait(30s), 0);
    QColor centre;
    waitUntil(
        [&] {
            centre = rootPixel(xvfb->display(), 640, 400, pics.file("root.png"));
            return bool(colourNear(centre, QColor(20, 190, 40), kJpegTolerance));
        },
        30s, 200ms);
    EXPECT_TRUE(colourNear(centre, QColor(20, 190, 40), kJpegTolerance));
    // And the command it started ends by itself, before this test's X server goes.
    EXPECT_TRUE(waitUntil([&] { return !anyProcessRuns(built); }, 30s, 50ms));
    EXPECT_TRUE(testsupport::fileExists(bitmap));
    std::filesystem::remove(list);
    std::filesystem::remove(bitmap);
}

// A copy that is gone leaves an entry dex passes over (its TryExec names the missing file).
TEST_F(LogOnEntryTest, DexSkipsTheEntryOfACopyThatIsGone) {
    switchOnFrom(exe);
    const std::string real = std::filesystem::canonical(exe);
    ASSERT_EQ(dexDryRun(), "Executing command: " + real + " -random_and_quit\n");
    std::filesystem::remove(exe);
    EXPECT_EQ(dexDryRun(), "");
    EXPECT_TRUE(testsupport::fileExists(entry()));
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
    EXPECT_TRUE(colourNear(rootPixel(xvfb->display(), 640, 400, pics.file("root.png")),
                           QColor(30, 40, 210), kJpegTolerance));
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

// A log-off (SIGTERM) in the middle of the start-up scan of a large monitored tree:
// the entries found so far are saved, the scan stops and the program ends.
TEST_F(ProgramTest, SigtermDuringTheStartUpScanSavesWhatItFoundAndExits) {
    TempDir tree;
    constexpr int kTop = 60, kSub = 60;
    for (int i = 0; i < kTop; ++i)
        for (int j = 0; j < kSub; ++j) {
            const std::string folder =
                tree.path() + "/d" + std::to_string(i) + "/e" + std::to_string(j);
            std::filesystem::create_directories(folder);
            writeFile(folder + "/p.jpg", "");
        }
    std::filesystem::create_directories(home.path() + "/.config");
    writeFile(ini(), "[Monitoring]\r\nEnabled=1\r\nRecursive=1\r\nDir0=" + tree.path() + "\r\n");
    writeFile(listFile(), "/old/list.jpg\r\n");

    Program p(home, xvfb->display(), exe, {});
    // The scan is under way once the program holds a folder of the tree open.
    const std::string fdFolder = "/proc/" + std::to_string(p.pid()) + "/fd";
    bool scanning = false;
    // Looked at every millisecond: the scan must be caught while it lasts.
    waitUntil(
        [&] {
            std::error_code ec;
            for (const auto& fd : std::filesystem::directory_iterator(fdFolder, ec)) {
                const auto target = std::filesystem::read_symlink(fd.path(), ec).string();
                if (target.rfind(tree.path() + "/d", 0) == 0) scanning = true;
            }
            return scanning || !p.running();
        },
        30s, 1ms);
    ASSERT_TRUE(scanning) << "the scan was never seen";
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(20s), 0);

    const std::string saved = readFile(listFile());
    std::set<std::string> entries;
    std::size_t start = 0;
    while (start < saved.size()) {
        const std::size_t br = saved.find("\r\n", start);
        ASSERT_NE(br, std::string::npos) << "the list does not end in a whole line";
        const std::string entry = saved.substr(start, br - start);
        EXPECT_EQ(entry.rfind(tree.path() + "/d", 0), 0u) << entry;
        EXPECT_TRUE(testsupport::fileExists(entry)) << entry;
        entries.insert(entry);
        start = br + 2;
    }
    EXPECT_GT(entries.size(), 0u);
    EXPECT_LT(entries.size(), std::size_t(kTop * kSub)) << "the scan ran to its end";
    EXPECT_NE(readFile(ini()).find("[Form1_poz]"), std::string::npos);
}

// A desktop tool that never answers (gsettings asleep for ever): the time limit ends
// it, the apply is a refusal, and the unattended run still ends.
TEST_F(ProgramTest, ADesktopToolThatNeverAnswersIsARefusalAndTheRunEnds) {
    TempDir bin;
    const std::string pidFile = bin.file("sleeper.pid");
    writeFile(bin.file("gsettings"), "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 100000\n");
    chmod(bin.file("gsettings").c_str(), 0755);
    solidBitmap(pics.file("red.bmp"), QColor(200, 30, 30));
    writeFile(listFile(), pics.file("red.bmp") + "\r\n");

    const auto start = std::chrono::steady_clock::now();
    Program p(home, xvfb->display(), exe, {"-random_and_quit"},
              {"MURIVEX_WALLPAPER_BACKEND=gnome", "PATH=" + bin.path() + ":" + getenv("PATH")});
    EXPECT_TRUE(answerBox("^Information", 40s)) << "no refusal shown";
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 9.0);   // the tool was given its time ...
    EXPECT_LT(seconds, 30.0);  // ... and no more
    EXPECT_FALSE(windowEverShown(p, 20s));
    ASSERT_FALSE(p.running());
    EXPECT_EQ(p.exitStatus(), 3);
    const std::string sleeper = readFile(pidFile);
    ASSERT_FALSE(sleeper.empty());
    EXPECT_FALSE(testsupport::fileExists("/proc/" + sleeper.substr(0, sleeper.find('\n'))))
        << "the tool was left running";
}

namespace {

// A background process whose standard output is collected until it is stopped.
class Spy {
  public:
    Spy(const std::vector<std::string>& argv, const std::string& display) {
        murivex::UniqueFd writeEnd;
        if (!murivex::openPipe(out_, writeEnd, O_CLOEXEC | O_NONBLOCK)) return;
        murivex::SpawnSetup setup;
        setup.out = writeEnd.get();
        setup.environment = {"DISPLAY=" + display};
        pid_ = murivex::spawnProgram(argv, setup);
    }
    ~Spy() { stop(); }
    const std::string& output() {
        char buf[4096];
        ssize_t n;
        while (out_ && (n = read(out_.get(), buf, sizeof buf)) > 0)
            text_.append(buf, static_cast<size_t>(n));
        return text_;
    }
    void stop() {
        if (pid_ <= 0) return;
        output();
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        out_.reset();
    }

  private:
    pid_t pid_ = -1;
    murivex::UniqueFd out_;
    std::string text_;
};

// The bytes of a line such as `_NET_WM_NAME = 0x4d, 0x75` (xprop's 8x format);
// nothing when the property is not there.
std::optional<std::string> hexBytes(const std::string& line) {
    const auto eq = line.find(" = ");
    if (eq == std::string::npos) return std::nullopt;
    std::string bytes;
    const char* p = line.c_str() + eq + 3;
    while (*p) {
        char* end = nullptr;
        const long b = std::strtol(p, &end, 16);
        if (end == p) break;
        bytes.push_back(static_cast<char>(b));
        p = end;
        while (*p == ',' || *p == ' ') ++p;
    }
    return bytes;
}

const std::vector<std::string> kNameArgs = {"-notype", "-f", "_NET_WM_NAME", "8x", "_NET_WM_NAME"};

// The window's title as the X server holds it for the window manager (_NET_WM_NAME).
std::optional<std::string> netWmName(const std::string& display, const std::string& id) {
    std::vector<std::string> argv = {"xprop", "-id", id};
    argv.insert(argv.end(), kNameArgs.begin(), kNameArgs.end());
    std::string out;
    runProcess(argv, {"DISPLAY=" + display}, 5000, &out);
    return hexBytes(out);
}

class CaptionTest : public ProgramTest {
  protected:
    bool withWindowManager() const override { return true; }

    // Waits for a visible window whose _NET_WM_NAME is exactly `name`; its id or "".
    std::string waitForExactName(const std::string& name, std::chrono::milliseconds limit = 20s) {
        std::string found;
        waitUntil(
            [&] {
                std::string ids =
                    xdotool(xvfb->display(), {"search", "--onlyvisible", "--name", "."});
                size_t pos = 0;
                while (pos < ids.size()) {
                    size_t nl = ids.find('\n', pos);
                    std::string id = ids.substr(pos, nl - pos);
                    pos = nl == std::string::npos ? ids.size() : nl + 1;
                    if (!id.empty() && netWmName(xvfb->display(), id) == name) found = id;
                }
                return !found.empty();
            },
            limit, 50ms);
        return found;
    }
    void clickAt(const std::string& id, int x, int y) {
        xdotool(xvfb->display(), {"mousemove", "--sync", "--window", id, std::to_string(x),
                                  std::to_string(y), "click", "1"});
    }
    void pressIn(const std::string& id, const std::string& key) {
        xdotool(xvfb->display(), {"windowactivate", "--sync", id});
        xdotool(xvfb->display(), {"key", key});
    }
    int windowWidth(const std::string& id) {
        std::string out = xdotool(xvfb->display(), {"getwindowgeometry", id});
        auto at = out.find("Geometry: ");
        return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 10);
    }
    // Waits until no visible window has that exact name any more.
    bool gone(const std::string& name) {
        return waitUntil([&] { return waitForExactName(name, 100ms).empty(); }, 10s);
    }
};

}  // namespace

// The language of the texts follows the locale: the dialogs' titles as the X server holds
// them, and the English window on a screenshot.
TEST_F(CaptionTest, TheLocaleChoosesTheLanguageOfTheTexts) {
    struct Row {
        const char* lang;
        const char* pictureDialog;
        const char* monitoring;
    };
    const Row rows[] = {
        {"LANG=en_US.UTF-8", "Add a picture to the list", "Monitor folders:"},
        {"LANG=de_DE.UTF-8", "Add a picture to the list", "Monitor folders:"},
        {"LANG=C", "Добавить картинку в список", "Мониторить папки:"},
        {"LANG=ru_RU.UTF-8", "Добавить картинку в список", "Мониторить папки:"},
    };
    writeFile(listFile(), "");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.lang);
        Program p(home, xvfb->display(), exe, {}, {r.lang, "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="});
        const std::string main = waitForExactName("Murivex v. 5.5", 45s);
        ASSERT_FALSE(main.empty());
        const int panel = windowWidth(main) - 123;
        ASSERT_GT(panel, 0);
        if (std::string(r.lang) == "LANG=en_US.UTF-8") {
            // For a look at the English window (left in the test's temporary folder).
            runProcess({"import", "-window", "root", pics.file("english.png")},
                       {"DISPLAY=" + xvfb->display()}, 10000);
        }

        clickAt(main, panel + 26, 25);  // "+ файл"
        const std::string picture = waitForExactName(r.pictureDialog);
        EXPECT_FALSE(picture.empty()) << "no window titled exactly " << r.pictureDialog;
        if (!picture.empty()) pressIn(picture, "Escape");
        EXPECT_TRUE(gone(r.pictureDialog));

        clickAt(main, panel + 62, 157);  // "мониторинг..."
        const std::string monitoring = waitForExactName(r.monitoring);
        EXPECT_FALSE(monitoring.empty()) << "no window titled exactly " << r.monitoring;
        if (!monitoring.empty()) clickAt(monitoring, 119 + 37, 324 + 12);  // "Ok"
        EXPECT_TRUE(gone(r.monitoring));

        p.signal(SIGTERM);
        EXPECT_EQ(p.wait(20s), 0);
    }
}

TEST_F(CaptionTest, EveryCaptionReachesTheWindowManagerExactlyAsWritten) {
    // A monitored tree big enough for the refresh scan to take many screen refreshes with
    // the window up (a scan over within one refresh shows no progress at all): folders
    // cost the scan far more than files, so there are thousands of small ones.
    const std::string tree = pics.file("Photos");
    mkdir(tree.c_str(), 0755);
    for (int a = 0; a < 40; ++a) {
        const std::string album = tree + "/Album " + std::to_string(a);
        mkdir(album.c_str(), 0755);
        for (int d = 0; d < 100; ++d) {
            const std::string folder = album + "/Day " + std::to_string(d);
            mkdir(folder.c_str(), 0755);
            for (const char* name : {"IMG_1.jpg", "IMG_2.jpg", "notes.txt"})
                writeFile(folder + "/" + name, "x");
        }
    }
    writeFile(pics.file("broken.bmp"), "no bitmap");
    writeFile(pics.file("broken.jpg"), "no jpeg");
    writeFile(listFile(), pics.file("broken.bmp") + "\r\n" + pics.file("broken.jpg") + "\r\n");
    std::filesystem::create_directories(home.path() + "/.config");
    writeFile(ini(), "[Monitoring]\r\nEnabled=0\r\nRecursive=1\r\nDir0=" + tree + "\r\n");

    Program p(home, xvfb->display(), exe, {});
    const std::string main = waitForExactName("Murivex v. 5.5");
    ASSERT_FALSE(main.empty()) << "no window titled exactly \"Murivex v. 5.5\"";
    const int panel = windowWidth(main) - 123;  // the command panel's left edge
    ASSERT_GT(panel, 0);

    struct Box {
        const char* what;
        std::function<void()> open;
        const char* caption;
    };
    const Box boxes[] = {
        {"about: a plain message", [&] { clickAt(main, panel + 110, 27); }, "murivex"},
        {"clear: a confirmation", [&] { clickAt(main, panel + 75, 44); }, "Confirm"},
        {"a refused picture: an information box", [&] { clickAt(main, 40, 8); }, "Information"},
        {"a damaged JPEG: the error report", [&] { clickAt(main, 40, 25); }, "murivex"},
        {"+ файл", [&] { clickAt(main, panel + 26, 25); }, "Добавить картинку в список"},
        {"+ дир", [&] { clickAt(main, panel + 75, 25); }, "Добавить папку"},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.what);
        b.open();
        const std::string id = waitForExactName(b.caption);
        EXPECT_FALSE(id.empty()) << "no window titled exactly \"" << b.caption << "\"";
        if (id.empty()) continue;
        pressIn(id, "Escape");
        EXPECT_TRUE(gone(b.caption));
    }

    clickAt(main, panel + 62, 157);  // "мониторинг..."
    const std::string dialog = waitForExactName("Мониторить папки:");
    ASSERT_FALSE(dialog.empty()) << "no window titled exactly \"Мониторить папки:\"";
    clickAt(dialog, 16 + 36, 280 + 12);  // "добавить"
    std::string chooser = waitForExactName("Добавить папку");
    EXPECT_FALSE(chooser.empty());
    if (!chooser.empty()) pressIn(chooser, "Escape");
    EXPECT_TRUE(gone("Добавить папку"));
    clickAt(dialog, 16 + 40, 64 + 6);     // the stored folder (the list starts at 64)
    clickAt(dialog, 120 + 36, 280 + 12);  // "изменить"
    std::string input = waitForExactName("Изменить путь");
    EXPECT_FALSE(input.empty());
    if (!input.empty()) pressIn(input, "Escape");
    EXPECT_TRUE(gone("Изменить путь"));
    clickAt(dialog, 16 + 8, 16 + 8);  // "Мониторить папки:" on

    // "Ok" starts the refresh, which scans the tree with the window on screen: every
    // title the window manager is told on the way is watched.
    std::vector<std::string> spyArgs = {"xprop", "-spy", "-id", main};
    spyArgs.insert(spyArgs.end(), kNameArgs.begin(), kNameArgs.end());
    Spy spy(spyArgs, xvfb->display());
    // xprop prints the current title and then starts listening: on a busy machine that
    // can take longer than the whole scan, so the click waits for it.
    ASSERT_TRUE(waitUntil([&] { return spy.output().find('\n') != std::string::npos; }, 20s))
        << "xprop -spy printed nothing";
    // A fixed wait, not a poll: xprop shows no sign of when it listens after that line.
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    clickAt(dialog, 119 + 37, 324 + 12);
    EXPECT_TRUE(gone("Мониторить папки:"));
    // The scan ends with the plain caption again; then the list is saved at SIGTERM.
    std::vector<std::string> names;
    bool searched = false;
    waitUntil(
        [&] {
            names.clear();
            const std::string& out = spy.output();
            size_t pos = 0;
            while (pos < out.size()) {
                size_t nl = out.find('\n', pos);
                if (nl == std::string::npos) break;
                if (auto name = hexBytes(out.substr(pos, nl - pos))) names.push_back(*name);
                pos = nl + 1;
            }
            for (const auto& n : names) searched = searched || n != "Murivex v. 5.5";
            return searched && !names.empty() && names.back() == "Murivex v. 5.5";
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(start + 60s -
                                                              std::chrono::steady_clock::now()));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    spy.stop();
    if (!searched) {
        // Tell a scan nobody saw from a scan that never ran: the list saved at exit.
        p.signal(SIGTERM);
        p.wait(20s);
        const std::string saved = readFile(listFile());
        FAIL() << "no searching caption seen; titles: " << names.size() << "; the saved list holds "
               << std::count(saved.begin(), saved.end(), '\n') << " entries";
    }
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "Murivex v. 5.5");
    const std::string prefix = "Murivex v. 5.5: searching: " + tree;
    for (const auto& n : names) {
        if (n == "Murivex v. 5.5") continue;
        ASSERT_EQ(n.rfind(prefix, 0), 0u) << n;
        // The folder being listed and the entry reached in it, or nothing at its end.
        const std::string path = n.substr(std::string("Murivex v. 5.5: searching: ").size());
        EXPECT_TRUE(path.back() == '/' || testsupport::fileExists(path)) << n;
    }
    // At most one title a screen refresh (60 a second here), not one per entry.
    EXPECT_LE(static_cast<double>(names.size()), seconds * 60 * 1.5 + 10)
        << names.size() << " titles in " << seconds << " s";
    EXPECT_EQ(netWmName(xvfb->display(), main), "Murivex v. 5.5");

    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(20s), 0);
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
            // Until the window manager (if any) has framed it and it stands where expected.
            waitUntil(
                [&] {
                    shown = shownPlacement(xvfb->display(), id);
                    return (shown.frame == shown.client) == !GetParam() &&
                           shown.frame.topLeft() == QPoint(c.expected[0], c.expected[1]) &&
                           shown.client.size() == QSize(c.expected[2], c.expected[3]);
                },
                10s, 100ms);
            // The outer window stands at Left, Top; the inside is Width x Height.
            EXPECT_EQ(shown.frame.topLeft(), QPoint(c.expected[0], c.expected[1]));
            EXPECT_EQ(shown.client.size(), QSize(c.expected[2], c.expected[3]));
            EXPECT_EQ(shown.frame == shown.client, !GetParam());

            if (GetParam()) {
                // Closed the way a user closes it. Alt+F4 is the window manager's own
                // key, so the window must be the active one.
                xdotool(xvfb->display(), {"windowactivate", "--sync", id});
                xdotool(xvfb->display(), {"key", "alt+F4"});
            } else {
                p.signal(SIGTERM);
            }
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

// "--help", "-h" and "--version" answer on standard output and end, before any window
// system is asked for (here there is none) and without touching the program's files.
TEST_F(ProgramTest, HelpAndVersionAnswerWithoutAWindowSystem) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> mustSay;
    };
    const std::vector<Case> cases = {
        {{"--help"},
         {"Usage: murivex", "-random_and_quit", "  2  the list is empty", "  4  no window system",
          "MURIVEX_WALLPAPER_BACKEND",
          "x11, gnome, cinnamon, mate, kde, xfce, lxqt, lxde, sway, layer-shell", "Fons.txt",
          "murivex.INI", "--next", "--previous", "--set FILE [--monitor N]", "--restore",
          "--current", "history"}},
        {{"-h"}, {"Usage: murivex"}},
        {{"--bogus", "--help"}, {"Usage: murivex"}},
        {{"--version"}, {"murivex 5.5\n"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{exe};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(
            runProcess(argv, {"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=" + home.path()}, 10000, &out),
            0)
            << c.args[0];
        for (const std::string& text : c.mustSay)
            EXPECT_NE(out.find(text), std::string::npos) << c.args[0] << " lacks " << text << ":\n"
                                                         << out;
    }
    EXPECT_TRUE(programFolderFiles().empty());
}

// Every option --help names is offered by the bash completion (the unattended switch as
// the first word only, --monitor after --set) and written in the man page; after --set the
// completion offers files.
TEST_F(ProgramTest, EveryOptionOfTheHelpIsCompletedAndInTheManPage) {
    std::string help;
    ASSERT_EQ(runProcess({exe, "--help"}, {"DISPLAY=", "HOME=" + home.path()}, 10000, &help), 0);
    const QString usage = QString::fromStdString(help.substr(0, help.find("\n\n")));
    std::set<std::string> options;
    QRegularExpressionMatchIterator it =
        QRegularExpression("(?<![\\w-])(--?[a-z_]+)").globalMatch(usage);
    while (it.hasNext()) options.insert(it.next().captured(1).toStdString());
    ASSERT_EQ(options, (std::set<std::string>{"-random_and_quit", "--next", "--previous", "--set",
                                              "--monitor", "--restore", "--current", "--favourite",
                                              "--ban", "--help", "-h", "--version"}))
        << help;

    const std::string completion = std::string(MURIVEX_PACKAGING_DIR) + "/murivex.bash-completion";
    auto complete = [&](const std::string& words, const std::vector<std::string>& env = {}) {
        std::string out;
        EXPECT_EQ(runProcess({"bash", "-c",
                              "source '" + completion + "'; COMP_WORDS=(" + words +
                                  "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _murivex; "
                                  "printf '%s\\n' \"${COMPREPLY[@]}\""},
                             env, 10000, &out),
                  0)
            << words;
        std::set<std::string> replies;
        for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
            if (end > at) replies.insert(out.substr(at, end - at));
        return replies;
    };
    std::set<std::string> first = options;
    first.erase("--monitor");
    EXPECT_EQ(complete("murivex ''"), first);
    EXPECT_EQ(complete("murivex --"),
              (std::set<std::string>{"--next", "--previous", "--set", "--restore", "--current",
                                     "--favourite", "--ban", "--help", "--version"}));
    EXPECT_EQ(complete("murivex --ban --"), std::set<std::string>{"--monitor"});
    solidBitmap(pics.file("red.bmp"), QColor(200, 30, 30));
    EXPECT_EQ(complete("murivex --set '" + pics.file("re") + "'"),
              std::set<std::string>{pics.file("red.bmp")});
    EXPECT_EQ(complete("murivex --set '" + pics.file("red.bmp") + "' --"),
              std::set<std::string>{"--monitor"});
    // The X server's one monitor.
    EXPECT_EQ(complete("murivex --set '" + pics.file("red.bmp") + "' --monitor ''",
                       {"DISPLAY=" + xvfb->display()}),
              std::set<std::string>{"0"});

    const std::string man = readFile(std::string(MURIVEX_PACKAGING_DIR) + "/murivex.1.in");
    for (std::string option : options) {
        std::string roff;
        for (char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(man.find(roff), std::string::npos) << option << " is not in the man page";
    }
}

// The unattended switch counts only as the whole first argument; any other argument,
// an unknown option among them, starts the window as if it were not there, with a line
// on standard error.
TEST_F(ProgramTest, OtherArgumentsStartTheWindow) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-RANDOM_AND_QUIT"}, {"x", "-random_and_quit"}, {"--bogus"}}) {
        Program p(home, xvfb->display(), exe, args, {}, home.file("stderr.txt"));
        EXPECT_FALSE(waitForWindow(xvfb->display(), "Murivex v. 5.5", 20s).empty()) << args[0];
        p.signal(SIGTERM);
        EXPECT_EQ(p.wait(20s), 0) << args[0];
        // One line for each, so a typo in an autostart entry can be found.
        std::string said;
        for (const std::string& a : args)
            said += "murivex: unknown " +
                    std::string(a.rfind('-', 0) == 0 ? "option " : "argument ") + a +
                    ", starting the window\n";
        EXPECT_EQ(readFile(home.file("stderr.txt")).substr(0, said.size()), said);
    }
}

namespace {

// The window program on a display with a window manager, started more than once.
class SingleInstanceTest : public ProgramTest {
  protected:
    bool withWindowManager() const override { return true; }

    // The ids of the visible windows named exactly as the main window.
    std::vector<std::string> mainWindows() {
        std::vector<std::string> ids;
        std::string out =
            xdotool(xvfb->display(), {"search", "--onlyvisible", "--name", "^Murivex v\\. 5\\.5$"});
        for (size_t pos = 0; pos < out.size();) {
            size_t nl = out.find('\n', pos);
            if (nl == std::string::npos) nl = out.size();
            if (nl > pos) ids.push_back(out.substr(pos, nl - pos));
            pos = nl + 1;
        }
        return ids;
    }
    // _NET_ACTIVE_WINDOW on the root window, as a decimal id like xdotool's; "" when none.
    std::string activeWindow() {
        std::string out;
        runProcess({"xprop", "-root", "_NET_ACTIVE_WINDOW"}, {"DISPLAY=" + xvfb->display()}, 5000,
                   &out);
        const size_t hash = out.find("# 0x");
        if (hash == std::string::npos) return "";
        return std::to_string(std::stoul(out.substr(hash + 2), nullptr, 16));
    }
    // Starts the window program again, watching that no second window ever shows while
    // it runs; its exit status (-1 when it still runs after 10 s).
    int startAgain(const std::vector<std::string>& extraEnv, bool* secondWindowShown) {
        Program again(home, xvfb->display(), exe, {}, extraEnv);
        *secondWindowShown = false;
        waitUntil(
            [&] {
                if (mainWindows().size() > 1) *secondWindowShown = true;
                return !again.running();
            },
            10s, 20ms);
        return again.wait(0ms);
    }
    std::string socketPath() const {
        return home.path() + "/murivex-" + std::to_string(getuid()) + "-" + xvfb->display();
    }
};

}  // namespace

TEST_F(SingleInstanceTest, ASecondStartBringsUpTheFirstWindowAndEnds) {
    solidBitmap(pics.file("red.bmp"), QColor(200, 30, 30));
    writeFile(listFile(), pics.file("red.bmp") + "\r\n");
    Program first(home, xvfb->display(), exe, {});
    const std::string id = waitForWindow(xvfb->display(), "^Murivex v\\. 5\\.5$", 20s);
    ASSERT_FALSE(id.empty()) << "the main window did not appear";

    std::unique_ptr<Program> other;  // another program's window
    struct Case {
        const char* name;
        std::function<void()> awayFromIt;  // what takes the window out of the user's way
        std::string token;                 // what the launcher gave the second start
    };
    const std::vector<Case> cases = {
        {"minimized, a startup id",
         [&] {
             xdotool(xvfb->display(), {"windowminimize", "--sync", id});
         },
         "DESKTOP_STARTUP_ID=launcher-1_TIME0"},
        {"another window active, no token",
         [&] {
             other = std::make_unique<Program>(home, xvfb->display(), "/usr/bin/xmessage",
                                               std::vector<std::string>{"another window"});
             const std::string otherId = waitForWindow(xvfb->display(), "^xmessage$", 10s);
             ASSERT_FALSE(otherId.empty()) << "xmessage did not show";
             xdotool(xvfb->display(), {"windowactivate", "--sync", otherId});
         },
         "DESKTOP_STARTUP_ID="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.awayFromIt();
        ASSERT_TRUE(waitUntil([&] { return activeWindow() != id; }, 5s)) << "still active";
        bool secondShown = true;
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(startAgain({c.token}, &secondShown), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 8s);
        EXPECT_FALSE(secondShown);
        EXPECT_TRUE(waitUntil([&] { return activeWindow() == id; }, 5s))
            << "active: " << activeWindow() << ", the window: " << id;
        EXPECT_EQ(mainWindows(), std::vector<std::string>{id});
        EXPECT_TRUE(first.running());
    }

    // An unattended run takes no part: it applies its picture while the window is open.
    Program unattended(home, xvfb->display(), exe, {"-random_and_quit"});
    EXPECT_EQ(unattended.wait(20s), 0);
    EXPECT_TRUE(first.running());
    EXPECT_EQ(mainWindows(), std::vector<std::string>{id});
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedInstanceIsTakenOver) {
    // A socket nobody listens on any more, as a killed instance leaves it.
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = socketPath();
        ASSERT_LT(path.size(), sizeof(addr.sun_path));
        std::strcpy(addr.sun_path, path.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ASSERT_EQ(listen(fd, 1), 0);
        close(fd);
        ASSERT_TRUE(std::filesystem::is_socket(path));
    }
    Program first(home, xvfb->display(), exe, {});
    const std::string id = waitForWindow(xvfb->display(), "^Murivex v\\. 5\\.5$", 20s);
    ASSERT_FALSE(id.empty()) << "no window over the stale socket";
    bool secondShown = true;
    EXPECT_EQ(startAgain({}, &secondShown), 0);
    EXPECT_FALSE(secondShown);
    EXPECT_EQ(mainWindows(), std::vector<std::string>{id});

    // The instance killed in its turn: the next start is the instance again.
    first.signal(SIGKILL);
    first.wait(5s);
    Program next(home, xvfb->display(), exe, {});
    EXPECT_FALSE(waitForWindow(xvfb->display(), "^Murivex v\\. 5\\.5$", 20s).empty());
    EXPECT_TRUE(next.running());
}

TEST_F(SingleInstanceTest, StartsAtTheSameMomentMakeOneWindow) {
    std::vector<std::unique_ptr<Program>> starts;
    for (int i = 0; i < 3; ++i)
        starts.push_back(
            std::make_unique<Program>(home, xvfb->display(), exe, std::vector<std::string>{}));
    ASSERT_FALSE(waitForWindow(xvfb->display(), "^Murivex v\\. 5\\.5$", 20s).empty());
    // Every start but one ends with 0; the one left runs the only window.
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::count_if(starts.begin(), starts.end(),
                                 [](auto& p) { return p->running(); }) == 1;
        },
        10s));
    for (auto& p : starts)
        if (!p->running()) {
            EXPECT_EQ(p->exitStatus(), 0);
        }
    waitUntil([] { return false; }, 500ms);  // a late second window would show by now
    EXPECT_EQ(mainWindows().size(), 1u);
}

namespace {

// A bitmap file as a reader would check it: its size is the one its header gives, and
// Qt reads it; the colour at its centre, or none when it is not whole.
std::optional<QColor> wholeBitmapCentre(const std::string& path) {
    if (!testsupport::fileExists(path)) return std::nullopt;
    const std::string bytes = readFile(path);
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return std::nullopt;
    std::uint32_t declared = 0;
    std::memcpy(&declared, bytes.data() + 2, 4);
    if (declared != bytes.size()) return std::nullopt;
    QImage img;
    if (!img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                          static_cast<int>(bytes.size()), "BMP"))
        return std::nullopt;
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

// Answers every message box of the program that is open now; how many there were.
int answerOpenBoxes(const std::string& display) {
    int answered = 0;
    for (const char* caption : {"^murivex$", "^Information$"}) {
        std::string ids = xdotool(display, {"search", "--onlyvisible", "--name", caption});
        for (std::size_t at = 0; at < ids.size();) {
            const std::size_t end = ids.find('\n', at);
            const std::string id = ids.substr(at, end - at);
            if (!id.empty()) {
                xdotool(display, {"key", "--window", id, "Return"});
                ++answered;
            }
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    return answered;
}

// The desktop the runs change: the X11 root, or GNOME through a stand-in gsettings that
// records each picture-uri it is given.
class RunsAtOnceTest : public ProgramTest, public ::testing::WithParamInterface<std::string> {};

}  // namespace

// Eight unattended runs started at once (log-on entries, timers, a double click) over one
// list of JPEGs, each of its own colour: each change is carried out whole, one after
// another, so every run succeeds, the bitmap left is whole, and the desktop shows the
// picture it holds (the last change's): the root, or the copy GNOME was given last.
TEST_P(RunsAtOnceTest, UnattendedRunsStartedAtOnceChangeTheWallpaperOneAfterAnother) {
    const bool gnome = GetParam() == "gnome";
    TempDir bin;
    const std::string uris = bin.file("picture-uri");
    std::vector<std::string> env;
    if (gnome) {
        writeFile(bin.file("gsettings"),
                  "#!/bin/sh\n[ \"$1 $3\" = 'set picture-uri' ] && printf '%s\\n' \"$4\" >> '" +
                      uris + "'\nexit 0\n");
        chmod(bin.file("gsettings").c_str(), 0755);
        env = {"MURIVEX_WALLPAPER_BACKEND=gnome", "PATH=" + bin.path() + ":" + getenv("PATH")};
    }
    constexpr int kRuns = 8;
    // Noise around a solid centre: a decode that lasts (a 36 MB bitmap), so that the
    // conversions overlap.
    QImage noise(4000, 3000, QImage::Format_RGB888);
    std::uint32_t seed = 1;
    for (int y = 0; y < noise.height(); ++y) {
        uchar* row = noise.scanLine(y);
        for (int x = 0; x < noise.width() * 3; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = static_cast<uchar>(seed >> 24);
        }
    }
    std::vector<QColor> colours;
    std::string list;
    for (int i = 0; i < kRuns; ++i) {
        const QColor colour = QColor::fromHsv(i * 360 / kRuns, 200, 220);
        QImage img = noise.copy();
        for (int y = 1000; y < 2000; ++y)
            for (int x = 1500; x < 2500; ++x) img.setPixelColor(x, y, colour);
        const std::string path = pics.file("p" + std::to_string(i) + ".jpg");
        ASSERT_TRUE(img.save(QString::fromStdString(path), "JPG", 90));
        colours.push_back(colour);
        list += path + "\r\n";
    }
    writeFile(listFile(), list);

    std::vector<std::unique_ptr<Program>> runs;
    for (int i = 0; i < kRuns; ++i)
        runs.push_back(std::make_unique<Program>(
            home, xvfb->display(), exe, std::vector<std::string>{"-random_and_quit"}, env));
    // A run that failed waits on its report: answered, and counted.
    int boxes = 0;
    waitUntil(
        [&] {
            boxes += answerOpenBoxes(xvfb->display());
            return std::none_of(runs.begin(), runs.end(), [](auto& p) { return p->running(); });
        },
        180s, 100ms);
    int failed = 0;
    for (auto& p : runs) {
        ASSERT_FALSE(p->running()) << "a run never ended";
        if (p->exitStatus() != 0) ++failed;
    }
    EXPECT_EQ(failed, 0) << "runs that failed, of " << kRuns;
    EXPECT_EQ(boxes, 0) << "reports shown";

    const std::optional<QColor> held = wholeBitmapCentre(programDir.file("bitmap.bmp_mv"));
    ASSERT_TRUE(held) << "bitmap.bmp_mv is missing or not whole";
    EXPECT_TRUE(std::any_of(colours.begin(), colours.end(),
                            [&](QColor c) { return bool(colourNear(*held, c, kJpegTolerance)); }));
    if (gnome) {
        std::string given = readFile(uris);
        ASSERT_FALSE(given.empty()) << "gsettings was never given a picture";
        given.pop_back();
        const std::string last = given.substr(given.rfind('\n') + 1);
        ASSERT_EQ(last.rfind("file://", 0), 0u) << last;
        const std::optional<QColor> shown = wholeBitmapCentre(last.substr(7));
        ASSERT_TRUE(shown) << "the picture GNOME was given last is missing or not whole";
        EXPECT_TRUE(colourNear(*shown, *held, 0)) << "GNOME was given another picture";
    } else {
        const QColor shown = rootPixel(xvfb->display(), 640, 400, pics.file("root.png"));
        EXPECT_TRUE(colourNear(shown, *held, kWallpaperTolerance))
            << "the root shows another picture";
    }
    EXPECT_EQ(programFolderFiles(), (std::vector<std::string>{"Fons.txt", "bitmap.bmp_mv"}));
    // The history holds every run's change whole: one line each, "TIME\t*\tENTRY".
    const std::string history = readFile(home.path() + "/.local/state/murivex/history");
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = history.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(history.substr(at, end - at));
    EXPECT_EQ(lines.size(), std::size_t(kRuns)) << history;
    for (const std::string& line : lines) {
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        EXPECT_EQ(line.substr(tab, 3), "\t*\t") << line;
        EXPECT_NE(list.find(line.substr(tab + 3) + "\r\n"), std::string::npos) << line;
    }
    EXPECT_EQ(history.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(Desktops, RunsAtOnceTest, ::testing::Values("x11", "gnome"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

// The program killed while the decoder writes a 24-megapixel bitmap: no partly written
// bitmap.bmp_mv is left (the old one went before the conversion, as always), and the
// next run, which also clears what a killed run may leave (a named temporary where the
// file system has no unnamed files), converts the picture whole.
TEST_F(ProgramTest, AKillDuringTheConversionLeavesNoPartlyWrittenBitmap) {
    // Noise, progressive: a decode that lasts long enough to be caught.
    QImage img(6000, 4000, QImage::Format_RGB888);
    std::uint32_t seed = 12345;
    for (int y = 0; y < img.height(); ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < img.width() * 3; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = static_cast<uchar>(seed >> 24);
        }
    }
    QImageWriter writer(QString::fromStdString(pics.file("big.jpg")), "JPG");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(img));
    img = QImage();
    writeFile(listFile(), pics.file("big.jpg") + "\r\n");
    writeFile(programDir.file("bitmap.bmp_mv"), "the previous bitmap");

    Program p(home, xvfb->display(), exe, {"-random_and_quit"});
    // The bitmap is being written once the program holds a file of the program folder
    // open whose first rows (at its end: the rows are stored bottom-up) are there, and
    // whose first row of pixels (the last decoded) is not yet.
    const std::string fdFolder = "/proc/" + std::to_string(p.pid()) + "/fd";
    auto anyByteSet = [](int fd, off_t at, std::size_t length) {
        std::string bytes(length, '\0');
        return ::pread(fd, bytes.data(), length, at) == ssize_t(length) &&
               bytes.find_first_not_of('\0') != std::string::npos;
    };
    bool writing = false;
    waitUntil(
        [&] {
            std::error_code ec;
            for (const auto& fd : std::filesystem::directory_iterator(fdFolder, ec)) {
                const auto target = std::filesystem::read_symlink(fd.path(), ec).string();
                if (target.rfind(programDir.path() + "/", 0) != 0 ||
                    target.find("Fons.txt") != std::string::npos)
                    continue;
                const murivex::UniqueFd file(::open(fd.path().c_str(), O_RDONLY | O_CLOEXEC));
                struct stat st {};
                if (!file || ::fstat(file.get(), &st) != 0 || st.st_size < 18000054) continue;
                constexpr std::size_t kRow = 6000 * 3;
                if (anyByteSet(file.get(), st.st_size - 16 * kRow, 16 * kRow) &&
                    !anyByteSet(file.get(), 54, 16 * kRow))
                    writing = true;
            }
            return writing || !p.running();
        },
        60s, 1ms);
    ASSERT_TRUE(writing) << "the conversion was never seen half done";
    p.signal(SIGKILL);
    p.wait(10s);
    // The decoder notices its reader gone and ends.
    EXPECT_TRUE(
        waitUntil([&] { return !anyProcessRuns(programDir.file("murivex-decode")); }, 20s, 20ms));
    EXPECT_FALSE(testsupport::fileExists(programDir.file("bitmap.bmp_mv")))
        << "a bitmap is left: " << readFile(programDir.file("bitmap.bmp_mv")).size() << " bytes";

    const std::string left = programDir.file(".bitmap.bmp_mv.tmp18d2e5c1f4a-3039-0");
    writeFile(left, "the temporary of a killed run");
    Program again(home, xvfb->display(), exe, {"-random_and_quit"});
    EXPECT_EQ(again.wait(120s), 0);
    EXPECT_FALSE(testsupport::fileExists(left));
    const std::optional<QColor> held = wholeBitmapCentre(programDir.file("bitmap.bmp_mv"));
    EXPECT_TRUE(held) << "bitmap.bmp_mv is missing or not whole";
    EXPECT_EQ(programFolderFiles(), (std::vector<std::string>{"Fons.txt", "bitmap.bmp_mv"}));
}

// An RLE8 bitmap of one colour (RGB 200, 140, 30): small on disk however large it is.
std::string oneColourRle8Bitmap(int width, int height) {
    std::string rows;
    for (int y = 0; y < height; ++y) {
        for (int left = width; left > 0; left -= 255) {
            rows += static_cast<char>(std::min(left, 255));
            rows += '\1';  // colour 1
        }
        rows += std::string("\0\0", 2);  // end of the row
    }
    rows += std::string("\0\1", 2);  // end of the picture
    std::string palette(256 * 4, '\0');
    palette[4] = 30;  // blue, green, red of colour 1
    palette[5] = static_cast<char>(140);
    palette[6] = static_cast<char>(200);
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    const std::uint32_t offset = 14 + 40 + 1024;
    return "BM" + le32(offset + std::uint32_t(rows.size())) + le32(0) + le32(offset) + le32(40) +
           le32(std::uint32_t(width)) + le32(std::uint32_t(height)) + std::string("\1\0\x08\0", 4) +
           le32(1 /* BI_RLE8 */) + le32(std::uint32_t(rows.size())) + le32(0) + le32(0) +
           le32(256) + le32(0) + palette + rows;
}

// An RLE bitmap of 8000 x 8000 (half a megabyte on disk) is above the 128 MB Qt's
// reader allows itself, and within the program's own limit: it is shown. One of
// 16385 x 16385, above both (Qt's reader refuses its header), is refused, and the log
// says what it is rather than only Qt's "Unable to read image data".
TEST_F(ProgramTest, RleBitmapsAboveQtsAllocationLimit) {
    struct Case {
        int side;
        int exitStatus;
        std::string logged;
    } cases[] = {{8000, 0, ""},
                 {16385, 3, "(a bitmap of 16385 x 16385: Qt's reader refuses its header)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        const QColor before = rootPixel(xvfb->display(), 640, 400, pics.file("before.png"));
        writeFile(pics.file("large-rle.bmp"), oneColourRle8Bitmap(c.side, c.side));
        writeFile(listFile(), pics.file("large-rle.bmp") + "\r\n");
        const std::string log = pics.file("stderr.txt");
        Program p(home, xvfb->display(), exe, {"-random_and_quit"}, {}, log);
        int boxes = 0;
        waitUntil(
            [&] {
                boxes += answerOpenBoxes(xvfb->display());
                return !p.running();
            },
            60s, 100ms);
        ASSERT_FALSE(p.running());
        EXPECT_EQ(p.exitStatus(), c.exitStatus);
        EXPECT_EQ(boxes, c.exitStatus == 0 ? 0 : 1);
        EXPECT_TRUE(colourNear(rootPixel(xvfb->display(), 640, 400, pics.file("root.png")),
                               c.exitStatus == 0 ? QColor(200, 140, 30) : before,
                               kWallpaperTolerance));
        if (!c.logged.empty()) {
            EXPECT_NE(readFile(log).find(c.logged), std::string::npos) << readFile(log);
        }
    }
}

// A run whose change failed waits on its message (the refusal box, or the report of a
// picture that does not decode) without holding the change lock: another run changes the
// wallpaper meanwhile.
TEST_F(ProgramTest, ARunWaitingOnItsMessageLetsAnotherChangeTheWallpaper) {
    writeFile(pics.file("fake.bmp"), "no picture in here");
    writeFile(pics.file("broken.jpg"), "this is no picture");
    struct Case {
        std::string entry;
        const char* caption;
        int exitStatus;
        QColor colour;
    } cases[] = {{pics.file("fake.bmp"), "^Information$", 3, QColor(200, 30, 30)},
                 {pics.file("broken.jpg"), "^murivex$", 1, QColor(30, 160, 40)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        writeFile(listFile(), c.entry + "\r\n");
        Program waiting(home, xvfb->display(), exe, {"-random_and_quit"});
        const std::string box = waitForWindow(xvfb->display(), c.caption, 30s);
        ASSERT_FALSE(box.empty()) << "no message";

        solidBitmap(pics.file("good.bmp"), c.colour);
        writeFile(listFile(), pics.file("good.bmp") + "\r\n");
        Program other(home, xvfb->display(), exe, {"-random_and_quit"});
        EXPECT_EQ(other.wait(30s), 0) << "the other run waited";
        EXPECT_TRUE(waiting.running());
        EXPECT_TRUE(colourNear(rootPixel(xvfb->display(), 50, 50, pics.file("root.png")), c.colour,
                               kWallpaperTolerance));

        waitUntil(
            [&] {
                answerOpenBoxes(xvfb->display());
                return !waiting.running();
            },
            20s, 200ms);
        ASSERT_FALSE(waiting.running());
        EXPECT_EQ(waiting.exitStatus(), c.exitStatus);
    }
}

namespace {

// The history's commands, each a run of its own without the window, as a shortcut or a
// timer gives them.
class HistoryCommandsTest : public ProgramTest {
  protected:
    // Runs the command; its exit status, its standard error in *err.
    int command(const std::vector<std::string>& args, std::string* err = nullptr) {
        const std::string errFile = home.file("stderr.txt");
        Program p(home, xvfb->display(), exe, args, {}, errFile);
        const int status = p.wait(60s);
        if (err) *err = readFile(errFile);
        return status;
    }
    std::string current() {
        std::string out;
        EXPECT_EQ(runProcess({exe, "--current"},
                             {"DISPLAY=", "HOME=" + home.path(),
                              "XDG_STATE_HOME=" + home.path() + "/.local/state"},
                             10000, &out),
                  0);
        return out;
    }
    QColor centre() { return rootPixel(xvfb->display(), 640, 400, pics.file("root.png")); }
};

const QColor kRed(200, 30, 30), kBlue(30, 40, 210), kGreen(30, 190, 60);

}  // namespace

// "--set" shows a file (a name with spaces, a JPEG) and records it; "--current" prints it;
// "--previous" shows the picture before again, read back from the root, and has nothing
// before the first; "--next" after it is a new change, never the picture shown now (of two),
// and drops the one stepped back over; "--restore" on a new X server shows the last again.
TEST_F(HistoryCommandsTest, SetCurrentPreviousNextAndRestore) {
    solidBitmap(pics.file("red.bmp"), kRed);
    solidBitmap(pics.file("blue.bmp"), kBlue);
    solidJpeg(pics.file("a green picture.jpg"), kGreen);
    writeFile(listFile(), pics.file("red.bmp") + "\r\n" + pics.file("blue.bmp") + "\r\n");
    const std::string green = pics.file("a green picture.jpg");

    EXPECT_EQ(command({"--previous"}), 2);  // no history yet
    EXPECT_EQ(current(), "");
    ASSERT_EQ(command({"--set", pics.file("red.bmp")}), 0);
    EXPECT_TRUE(colourNear(centre(), kRed, kWallpaperTolerance));
    ASSERT_EQ(command({"--set", green}), 0);
    EXPECT_TRUE(colourNear(centre(), kGreen, kJpegTolerance));
    EXPECT_EQ(current(), green + "\n");

    ASSERT_EQ(command({"--previous"}), 0);
    EXPECT_TRUE(colourNear(centre(), kRed, kWallpaperTolerance));
    EXPECT_EQ(current(), pics.file("red.bmp") + "\n");
    EXPECT_EQ(command({"--previous"}), 2);  // the first change: nothing before it
    EXPECT_TRUE(colourNear(centre(), kRed, kWallpaperTolerance));

    ASSERT_EQ(command({"--next"}), 0);  // red is shown: blue, the other one
    EXPECT_TRUE(colourNear(centre(), kBlue, kWallpaperTolerance));
    EXPECT_EQ(current(), pics.file("blue.bmp") + "\n");
    ASSERT_EQ(command({"--previous"}), 0);  // green was dropped by the new change
    EXPECT_TRUE(colourNear(centre(), kRed, kWallpaperTolerance));
    const std::string history = readFile(home.path() + "/.local/state/murivex/history");
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 2) << history;
    EXPECT_EQ(history.find(green), std::string::npos) << history;

    // A new X server shows nothing of ours: --restore brings back red.
    xvfb = std::make_unique<testsupport::Xvfb>("1280x800x24");
    ASSERT_TRUE(xvfb->available());
    EXPECT_FALSE(colourNear(centre(), kRed, kWallpaperTolerance));
    ASSERT_EQ(command({"--restore"}), 0);
    EXPECT_TRUE(colourNear(centre(), kRed, kWallpaperTolerance));
    EXPECT_EQ(current(), pics.file("red.bmp") + "\n");  // a restore is not a change

    // A run killed as it wrote left half a line: it counts for nothing, and the next
    // change cuts it off.
    const std::string historyFile = home.path() + "/.local/state/murivex/history";
    writeFile(historyFile, readFile(historyFile) + "2027-01-03T14:55:39.1234");
    EXPECT_EQ(current(), pics.file("red.bmp") + "\n");
    ASSERT_EQ(command({"--previous"}), 2);
    ASSERT_EQ(command({"--set", pics.file("blue.bmp")}), 0);
    EXPECT_EQ(current(), pics.file("blue.bmp") + "\n");
    EXPECT_EQ(readFile(historyFile).find("14:55:39.1234"), std::string::npos);

    // Wrong use: a status of 1 and a line saying why.
    std::string err;
    EXPECT_EQ(command({"--set"}, &err), 1);
    EXPECT_NE(err.find("--set needs"), std::string::npos) << err;
    EXPECT_EQ(command({"--set", pics.file("red.bmp"), "--monitor", "7"}, &err), 1);
    EXPECT_NE(err.find("monitor 7"), std::string::npos) << err;
    EXPECT_EQ(command({"--next", "--previous"}, &err), 1);
    // "--monitor N" alone is half a "--set": said so, not a window started despite it.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--monitor", "1"}, {"--monitor", "0", "--bogus"}}) {
        EXPECT_EQ(command(args, &err), 1) << args[0];
        EXPECT_NE(err.find("--monitor goes with --set only"), std::string::npos) << err;
    }
}

// A picture that cannot be read never leaves a box waiting: "--next" logs it with its
// cause and shows another; the run ends with the wallpaper changed. "--set" of it fails
// with status 1, logged, and no box either.
TEST_F(HistoryCommandsTest, ADamagedPictureIsLoggedAndTheNextOneShown) {
    solidBitmap(pics.file("blue.bmp"), kBlue);
    writeFile(pics.file("broken.jpg"), "not a JPEG at all");
    writeFile(listFile(), pics.file("broken.jpg") + "\r\n" + pics.file("blue.bmp") + "\r\n");
    for (int run = 0; run < 3; ++run) {
        std::string err;
        const std::string errFile = home.file("stderr.txt");
        Program p(home, xvfb->display(), exe, {"--next"}, {}, errFile);
        // A box would wait for an answer nobody gives: the run ends by itself.
        EXPECT_FALSE(windowEverShown(p, 60s));
        ASSERT_EQ(p.wait(1s), 0) << readFile(errFile);
        EXPECT_TRUE(colourNear(centre(), kBlue, kWallpaperTolerance));
        err = readFile(errFile);
        // From the second run on blue is shown: the broken one is picked first.
        if (run > 0) {
            EXPECT_NE(err.find("murivex.wallpaper: cannot show " + pics.file("broken.jpg")),
                      std::string::npos)
                << err;
        }
        EXPECT_EQ(current(), pics.file("blue.bmp") + "\n");
    }
    std::string err;
    Program p(home, xvfb->display(), exe, {"--set", pics.file("broken.jpg")}, {},
              home.file("stderr.txt"));
    EXPECT_FALSE(windowEverShown(p, 60s));
    EXPECT_EQ(p.wait(1s), 1);
    err = readFile(home.file("stderr.txt"));
    EXPECT_NE(err.find("cannot show " + pics.file("broken.jpg")), std::string::npos) << err;
}

// The shipped timer's command line, run as systemd runs it, over a list whose first picture
// is damaged: no box is left waiting for an answer nobody gives; another picture is shown.
TEST_F(HistoryCommandsTest, TheTimersCommandNeverWaitsOnABox) {
    std::string execStart;
    const std::string unit = readFile(MURIVEX_TIMER_SERVICE);
    for (std::size_t at = 0, end; (end = unit.find('\n', at)) != std::string::npos; at = end + 1)
        if (unit.compare(at, 10, "ExecStart=") == 0)
            execStart = unit.substr(at + 10, end - at - 10);
    ASSERT_EQ(execStart.rfind("murivex ", 0), 0u) << execStart;
    std::vector<std::string> args;
    for (std::size_t at = 8, end; at < execStart.size(); at = end + 1) {
        end = execStart.find(' ', at);
        if (end == std::string::npos) end = execStart.size();
        if (end > at) args.push_back(execStart.substr(at, end - at));
    }
    solidBitmap(pics.file("blue.bmp"), kBlue);
    writeFile(pics.file("broken.jpg"), "not a JPEG at all");
    writeFile(listFile(), pics.file("broken.jpg") + "\r\n" + pics.file("blue.bmp") + "\r\n");
    for (int run = 0; run < 3; ++run) {
        Program p(home, xvfb->display(), exe, args, {}, home.file("stderr.txt"));
        EXPECT_FALSE(windowEverShown(p, 30s)) << execStart;
        ASSERT_EQ(p.wait(1s), 0) << execStart;
        EXPECT_TRUE(colourNear(centre(), kBlue, kWallpaperTolerance));
    }
}

namespace {

// The window and the history's commands on one display with a window manager.
class CommandsToTheWindowTest : public SingleInstanceTest {};

}  // namespace

// With the window running, a command is carried out by the window (its log says so) and
// the picture is on the root; without it, the same command runs on its own.
TEST_F(CommandsToTheWindowTest, TheRunningWindowCarriesOutTheCommand) {
    solidBitmap(pics.file("red.bmp"), kRed);
    solidBitmap(pics.file("blue.bmp"), kBlue);
    writeFile(listFile(), pics.file("red.bmp") + "\r\n" + pics.file("blue.bmp") + "\r\n");
    const std::string windowLog = home.file("window.txt");
    auto window = std::make_unique<Program>(home, xvfb->display(), exe, std::vector<std::string>{},
                                            std::vector<std::string>{}, windowLog);
    ASSERT_FALSE(waitForWindow(xvfb->display(), "Murivex v. 5.5", 20s).empty());

    const auto centre = [&] { return rootPixel(xvfb->display(), 640, 400, pics.file("r.png")); };
    const auto run = [&](const std::vector<std::string>& args) {
        Program p(home, xvfb->display(), exe, args);
        return p.wait(60s);
    };
    ASSERT_EQ(run({"--set", pics.file("blue.bmp")}), 0);
    EXPECT_TRUE(colourNear(centre(), kBlue, kWallpaperTolerance));
    ASSERT_EQ(run({"--next"}), 0);  // blue is shown: red
    EXPECT_TRUE(colourNear(centre(), kRed, kWallpaperTolerance));
    ASSERT_EQ(run({"--previous"}), 0);
    EXPECT_TRUE(colourNear(centre(), kBlue, kWallpaperTolerance));
    const std::string said = readFile(windowLog);
    EXPECT_NE(said.find("carrying out --set"), std::string::npos) << said;
    EXPECT_NE(said.find("carrying out --next"), std::string::npos) << said;
    EXPECT_NE(said.find("carrying out --previous"), std::string::npos) << said;
    EXPECT_TRUE(window->running());
    EXPECT_EQ(mainWindows().size(), 1u);

    window->signal(SIGTERM);
    ASSERT_EQ(window->wait(20s), 0);
    window.reset();
    ASSERT_EQ(run({"--next"}), 0);  // on its own now
    EXPECT_TRUE(colourNear(centre(), kRed, kWallpaperTolerance));
    EXPECT_EQ(readFile(windowLog), said);
}

namespace {

// "Без повторов" on: runs of "--next" each without the window, over a list of JPEGs of
// colours told apart on the root.
class ShuffleTest : public HistoryCommandsTest {
  protected:
    void SetUp() override {
        HistoryCommandsTest::SetUp();
        if (IsSkipped()) return;
        std::filesystem::create_directories(home.path() + "/.config");
        writeFile(ini(), "[Wallpaper]\r\nShuffle=1\r\n");
    }
    // `count` JPEGs, each of a colour at least 50 from every other in some channel.
    // The colours are the `first`th and after: pictures made by two calls differ too.
    std::vector<std::string> pictures(int count, const std::string& prefix, int first = 0) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            const int k = first + i;
            const QColor c(20 + 50 * (k % 5), 20 + 50 * (k / 5 % 5), 40 + 160 * (k / 25));
            const std::string path = pics.file(prefix + std::to_string(i) + ".jpg");
            solidJpeg(path, c);
            colours_[path] = c;
            paths.push_back(path);
        }
        return paths;
    }
    void list(const std::vector<std::string>& paths) {
        std::string text;
        for (const std::string& p : paths) text += p + "\r\n";
        writeFile(listFile(), text);
    }
    // One "--next" (or another command); the picture the root shows then, by its colour.
    std::string next(const std::vector<std::string>& args = {"--next"}) {
        std::string err;
        EXPECT_EQ(command(args, &err), 0) << err;
        const QColor shown = centre();
        std::string best;
        int bestDistance = 1 << 30;
        for (const auto& [path, c] : colours_) {
            const int d = std::abs(c.red() - shown.red()) + std::abs(c.green() - shown.green()) +
                          std::abs(c.blue() - shown.blue());
            if (d < bestDistance) bestDistance = d, best = path;
        }
        EXPECT_LE(bestDistance, 3 * kJpegTolerance) << "the root shows none of the pictures";
        return best;
    }
    std::string roundFile() const { return home.path() + "/.local/state/murivex/shuffle"; }
    std::map<std::string, QColor> colours_;
};

std::vector<std::string> historyEntries(const std::string& history) {
    std::vector<std::string> entries;
    for (std::size_t at = 0, end; (end = history.find('\n', at)) != std::string::npos;
         at = end + 1) {
        const std::string line = history.substr(at, end - at);
        entries.push_back(line.substr(line.rfind('\t') + 1));
    }
    return entries;
}

}  // namespace

// Fifty runs over fifty pictures show each once, read back from the root; the fifty-first
// begins a new round and is not the one shown.
TEST_F(ShuffleTest, ARoundShowsEveryEntryOnceAndTheNextRoundNeverBeginsWithTheShownOne) {
    const std::vector<std::string> all = pictures(50, "p");
    list(all);
    std::set<std::string> shown;
    std::string last;
    for (int run = 0; run < 50; ++run) {
        last = next();
        EXPECT_TRUE(shown.insert(last).second) << "run " << run << " showed again " << last;
    }
    EXPECT_EQ(shown.size(), all.size());
    const std::string first = next();
    EXPECT_NE(first, last);
    // The round file holds the new round: the one shown before it and the one shown now.
    const std::string round = readFile(roundFile());
    EXPECT_EQ(std::count(round.begin(), round.end(), '\n'), 3) << round;
}

// Eight runs at once over eight entries: eight different pictures, as the history says.
TEST_F(ShuffleTest, RunsAtOnceNeverShowTheSameEntryInARound) {
    const std::vector<std::string> all = pictures(8, "p");
    list(all);
    std::vector<std::unique_ptr<Program>> runs;
    for (int i = 0; i < 8; ++i)
        runs.push_back(std::make_unique<Program>(home, xvfb->display(), exe,
                                                 std::vector<std::string>{"--next"}));
    for (auto& p : runs) EXPECT_EQ(p->wait(120s), 0);
    const std::vector<std::string> entries =
        historyEntries(readFile(home.path() + "/.local/state/murivex/history"));
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()),
              std::set<std::string>(all.begin(), all.end()));
    EXPECT_EQ(entries.size(), all.size());
}

// Runs of "--next" started together, after one that showed a picture: each picks after the
// run before it has recorded its change, never from what was shown before that. With
// "Без повторов" the rest of the round comes each once, then a round that does not begin
// with the one shown last; without it no run shows again the one shown just before.
// A transition makes each change last, so that the runs overlap whatever the machine.
TEST_F(ShuffleTest, RunsStartedTogetherEachPickAfterTheChangeBeforeThem) {
    const std::vector<std::string> all = pictures(8, "p");
    list(all);
    const std::string historyFile = home.path() + "/.local/state/murivex/history";
    struct Case {
        bool shuffle;
        int transition;
    };
    for (const Case& c : {Case{true, 0}, Case{true, 300}, Case{false, 0}, Case{false, 300}}) {
        SCOPED_TRACE(std::string(c.shuffle ? "Shuffle=1" : "Shuffle=0") +
                     " Transition=" + std::to_string(c.transition));
        std::filesystem::remove(historyFile);
        std::filesystem::remove(roundFile());
        writeFile(ini(), "[Wallpaper]\r\nShuffle=" + std::string(c.shuffle ? "1" : "0") +
                             "\r\nTransition=" + std::to_string(c.transition) + "\r\n");
        next();
        std::vector<std::unique_ptr<Program>> runs;
        for (int i = 0; i < 8; ++i)
            runs.push_back(std::make_unique<Program>(home, xvfb->display(), exe,
                                                     std::vector<std::string>{"--next"}));
        for (auto& p : runs) EXPECT_EQ(p->wait(120s), 0);
        const std::vector<std::string> entries = historyEntries(readFile(historyFile));
        ASSERT_EQ(entries.size(), 9u) << readFile(historyFile);
        for (std::size_t i = 1; i < entries.size(); ++i)
            EXPECT_NE(entries[i], entries[i - 1])
                << "record " << i << " shows again " << entries[i];
        if (c.shuffle) {
            const std::set<std::string> round(entries.begin(), entries.begin() + 8);
            EXPECT_EQ(round, std::set<std::string>(all.begin(), all.end()));
        }
    }
}

// Mid-round the list loses two pictures not shown yet and one shown, and gains three: the
// rest of the round is what was left and the new ones, each once; the one removed after it
// was shown comes back as new when listed again.
TEST_F(ShuffleTest, AListChangedMidRoundKeepsTheRound) {
    const std::vector<std::string> all = pictures(10, "p");
    const std::vector<std::string> added = pictures(3, "n", 10);
    list(all);
    std::vector<std::string> shown;
    for (int run = 0; run < 4; ++run) shown.push_back(next());
    std::set<std::string> left;
    for (const std::string& p : all)
        if (std::find(shown.begin(), shown.end(), p) == shown.end()) left.insert(p);
    ASSERT_EQ(left.size(), 6u);
    const std::string dropped1 = *left.begin(), dropped2 = *std::next(left.begin());
    left.erase(dropped1);
    left.erase(dropped2);
    std::vector<std::string> changed;
    for (const std::string& p : all)
        if (p != dropped1 && p != dropped2 && p != shown.front()) changed.push_back(p);
    changed.insert(changed.end(), added.begin(), added.end());
    list(changed);
    left.insert(added.begin(), added.end());
    ASSERT_EQ(left.size(), 7u);
    // Six of the seven left; the seventh with the first one shown listed again.
    std::set<std::string> rest;
    for (int run = 0; run < 6; ++run) {
        const std::string p = next();
        EXPECT_TRUE(left.count(p)) << p << " was shown this round already or is not listed";
        EXPECT_TRUE(rest.insert(p).second) << p;
    }
    changed.push_back(shown.front());
    list(changed);
    for (const std::string& p : rest) left.erase(p);
    left.insert(shown.front());
    std::set<std::string> last;
    for (int run = 0; run < 2; ++run) {
        const std::string p = next();
        EXPECT_TRUE(left.count(p)) << p;
        last.insert(p);
    }
    EXPECT_EQ(last, left);
}

// -random_and_quit selects nothing in the list: over two pictures, each run still shows the
// other one, the history telling which is shown when a round begins.
TEST_F(ShuffleTest, TheUnattendedSwitchNeverShowsTheOneShownNow) {
    list(pictures(2, "p"));
    std::string before = next({"-random_and_quit"});
    for (int run = 0; run < 8; ++run) {
        const std::string shown = next({"-random_and_quit"});
        EXPECT_NE(shown, before) << "run " << run;
        before = shown;
    }
}

// With the switch off no round is kept: "--next" and -random_and_quit write no round file.
TEST_F(ShuffleTest, OffKeepsNoRound) {
    writeFile(ini(), "[Wallpaper]\r\nShuffle=0\r\n");
    list(pictures(3, "p"));
    for (int run = 0; run < 3; ++run) next();
    EXPECT_EQ(command({"-random_and_quit"}), 0);
    EXPECT_FALSE(std::filesystem::exists(roundFile()));
    writeFile(ini(), "[Wallpaper]\r\nShuffle=1\r\n");
    next();
    EXPECT_TRUE(std::filesystem::exists(roundFile()));
}

namespace {

// Favourites and bans given on the command line, each command a run of its own.
class MarksTest : public ShuffleTest {
  protected:
    void SetUp() override {
        ShuffleTest::SetUp();
        if (IsSkipped()) return;
        writeFile(ini(), "[Wallpaper]\r\n");
    }
};

}  // namespace

// "--ban" bans the picture shown: thirty "--next" after it, each read back from the root,
// never show it and show every other. "--favourite" and "Только избранное" then keep the
// picks to the two favourites, -random_and_quit too; banning both leaves nothing to pick:
// status 2 and the cause on standard error.
TEST_F(MarksTest, ABannedPictureIsNeverShownAndFavouritesOnlyPicksFavourites) {
    const std::vector<std::string> all = pictures(4, "p");
    list(all);
    ASSERT_EQ(next({"--set", all[0]}), all[0]);
    std::string err;
    ASSERT_EQ(command({"--ban"}, &err), 0) << err;
    EXPECT_EQ(readFile(home.path() + "/.local/state/murivex/marks"),
              "murivex marks 1\nB\t" + all[0] + "\n");
    std::map<std::string, int> shown;
    for (int run = 0; run < 30; ++run) ++shown[next()];
    EXPECT_EQ(shown.count(all[0]), 0u) << "the banned picture was shown";
    EXPECT_EQ(shown.size(), 3u);

    ASSERT_EQ(next({"--set", all[1]}), all[1]);
    ASSERT_EQ(command({"--favourite"}), 0);
    ASSERT_EQ(next({"--set", all[2]}), all[2]);
    ASSERT_EQ(command({"--favourite"}), 0);
    writeFile(ini(), "[Wallpaper]\r\nOnlyFavourites=1\r\n");
    std::string before = all[2];
    for (int run = 0; run < 8; ++run) {
        // -random_and_quit selects nothing, so it may show the same again, as always.
        const bool unattended = run % 2 == 1;
        const std::string p = next(unattended ? std::vector<std::string>{"-random_and_quit"}
                                              : std::vector<std::string>{"--next"});
        EXPECT_TRUE(p == all[1] || p == all[2]) << p;
        if (!unattended) {
            EXPECT_NE(p, before);  // two favourites: never the one shown
        }
        before = p;
    }
    ASSERT_EQ(command({"--ban"}), 0);
    ASSERT_EQ(next({"--set", all[1] == before ? all[2] : all[1]}),
              all[1] == before ? all[2] : all[1]);
    ASSERT_EQ(command({"--ban"}), 0);
    EXPECT_EQ(command({"--next"}, &err), 2);
    EXPECT_NE(err.find("none is a favourite"), std::string::npos) << err;
    writeFile(ini(), "[Wallpaper]\r\n");
    EXPECT_EQ(next(), all[3]);  // the one left that is not banned
    EXPECT_EQ(command({"--ban", "--monitor", "x"}, &err), 1);
    EXPECT_NE(err.find("--monitor needs"), std::string::npos) << err;
    EXPECT_EQ(command({"--next", "--monitor", "0"}, &err), 1);
}

namespace {

// The window with the commands on one display with a window manager.
class MarksWindowTest : public SingleInstanceTest {
  protected:
    QColor centre() { return rootPixel(xvfb->display(), 640, 400, pics.file("root.png")); }
    int run(const std::vector<std::string>& args) {
        Program p(home, xvfb->display(), exe, args);
        return p.wait(60s);
    }
    std::string startWindow(std::unique_ptr<Program>& window, const std::string& log) {
        window = std::make_unique<Program>(home, xvfb->display(), exe, std::vector<std::string>{},
                                           std::vector<std::string>{}, log);
        return waitForWindow(xvfb->display(), "^Murivex v\\. 5\\.5$", 20s);
    }
};

}  // namespace

// A ban given to the running window over a monitored folder survives the window's end and
// the rescan of its next start (with a picture added meanwhile): "--next", carried out by
// the window, never shows it again.
TEST_F(MarksWindowTest, ABanSurvivesARestartAndARescan) {
    TempDir folder;
    solidBitmap(folder.file("a-red.bmp"), kRed);
    solidBitmap(folder.file("b-blue.bmp"), kBlue);
    std::filesystem::create_directories(home.path() + "/.config");
    writeFile(ini(), "[Monitoring]\r\nEnabled=1\r\nDir0=" + folder.path() + "\r\n");
    std::unique_ptr<Program> window;
    ASSERT_FALSE(startWindow(window, home.file("window.txt")).empty());
    ASSERT_EQ(run({"--set", folder.file("a-red.bmp")}), 0);
    ASSERT_EQ(run({"--ban"}), 0);
    EXPECT_NE(readFile(home.file("window.txt")).find("carrying out --ban"), std::string::npos);
    window->signal(SIGTERM);
    ASSERT_EQ(window->wait(20s), 0);

    solidJpeg(folder.file("c-green.jpg"), kGreen);
    ASSERT_FALSE(startWindow(window, home.file("window2.txt")).empty());
    std::set<std::string> seen;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(run({"--next"}), 0);
        const QColor c = centre();
        EXPECT_FALSE(colourNear(c, kRed, kWallpaperTolerance)) << "run " << i;
        if (colourNear(c, kBlue, kWallpaperTolerance)) seen.insert("blue");
        if (colourNear(c, kGreen, kJpegTolerance)) seen.insert("green");
    }
    EXPECT_EQ(seen, (std::set<std::string>{"blue", "green"}));
    EXPECT_NE(readFile(home.file("window2.txt")).find("carrying out --next"), std::string::npos);
}

// The marks drawn in the window's list, as the X server shows it: a mark before a
// favourite (its row's text reaches further right than an unmarked row of the same
// length), and a banned row's text greyed (never as dark as an unmarked row's).
TEST_F(MarksWindowTest, TheListShowsTheMarks) {
    writeFile(listFile(), "/p/aaaa.bmp\r\n/p/bbbb.bmp\r\n/p/cccc.bmp\r\n");
    std::filesystem::create_directories(home.path() + "/.local/state/murivex");
    writeFile(home.path() + "/.local/state/murivex/marks",
              "murivex marks 1\nF\t/p/aaaa.bmp\nB\t/p/cccc.bmp\n");
    std::unique_ptr<Program> window;
    const std::string id = startWindow(window, home.file("window.txt"));
    ASSERT_FALSE(id.empty());
    waitUntil([] { return false; }, 500ms);  // drawn
    const std::string shot = pics.file("window.png");
    ASSERT_EQ(runProcess({"import", "-display", xvfb->display(), "-window", id, shot}, {}, 15000),
              0);
    const QImage img(QString::fromStdString(shot));
    ASSERT_FALSE(img.isNull());
    // The list is left of the 125-pixel panel; each row is 17 pixels from the top.
    struct Ink {
        int right = -1;
        int darkest = 255 * 3;
    };
    std::vector<Ink> rows(3);
    for (int row = 0; row < 3; ++row)
        for (int y = 2 + 17 * row; y < 2 + 17 * (row + 1); ++y)
            for (int x = 2; x < img.width() - 140; ++x) {
                const QColor c = img.pixelColor(x, y);
                const int sum = c.red() + c.green() + c.blue();
                if (sum < 3 * 160) rows[row].right = std::max(rows[row].right, x);
                rows[row].darkest = std::min(rows[row].darkest, sum);
            }
    EXPECT_GT(rows[1].right, 10) << "the unmarked row shows no text";
    EXPECT_GT(rows[0].right, rows[1].right + 6) << "no mark before the favourite";
    EXPECT_GT(rows[2].darkest, rows[1].darkest + 60) << "the banned row is not greyed";
}

// Commands that reach the window during its start-up scan (which lets events in) wait for
// the start-up to end and then run in the order they came: the first is answered only once
// the scan is over, and the last one given is the picture shown.
TEST_F(MarksWindowTest, CommandsDuringTheStartUpScanWaitAndRunInOrder) {
    TempDir tree;
    constexpr int kTop = 150, kSub = 80;
    for (int i = 0; i < kTop; ++i)
        for (int j = 0; j < kSub; ++j) {
            const std::string folder =
                tree.path() + "/d" + std::to_string(i) + "/e" + std::to_string(j);
            std::filesystem::create_directories(folder);
            writeFile(folder + "/p.jpg", "");
        }
    solidBitmap(pics.file("red.bmp"), kRed);
    solidBitmap(pics.file("blue.bmp"), kBlue);
    std::filesystem::create_directories(home.path() + "/.config");
    writeFile(ini(), "[Monitoring]\r\nEnabled=1\r\nRecursive=1\r\nDir0=" + tree.path() + "\r\n");
    const std::string log = home.file("window.txt");
    Program window(home, xvfb->display(), exe, {}, {}, log);
    const std::string fdFolder = "/proc/" + std::to_string(window.pid()) + "/fd";
    const auto scanning = [&] {
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator(fdFolder, ec))
            if (std::filesystem::read_symlink(fd.path(), ec)
                    .string()
                    .rfind(tree.path() + "/d", 0) == 0)
                return true;
        return false;
    };
    // The socket is there before the scan begins; the commands are given once it runs.
    bool seen = false;
    waitUntil([&] { return (seen = scanning()) || !window.running(); }, 30s, 1ms);
    ASSERT_TRUE(seen) << "the scan was never seen";
    Program first(home, xvfb->display(), exe, {"--set", pics.file("red.bmp")});
    waitUntil([] { return false; }, 50ms);
    Program second(home, xvfb->display(), exe, {"--set", pics.file("blue.bmp")});
    ASSERT_EQ(first.wait(60s), 0);
    // Still scanning after the first answer (a folder of the tree open at some moment of
    // the next 300 ms) would mean the command ran inside the scan.
    bool scanAfterAnswer = false;
    waitUntil([&] { return scanAfterAnswer = scanAfterAnswer || scanning(); }, 300ms, 1ms);
    EXPECT_FALSE(scanAfterAnswer) << "the command ran inside the start-up scan";
    EXPECT_EQ(second.wait(60s), 0);
    EXPECT_TRUE(colourNear(rootPixel(xvfb->display(), 640, 400, pics.file("r.png")), kBlue,
                           kWallpaperTolerance));
    const std::string history = readFile(home.path() + "/.local/state/murivex/history");
    EXPECT_EQ(historyEntries(history),
              (std::vector<std::string>{pics.file("red.bmp"), pics.file("blue.bmp")}));
    const std::string said = readFile(log);
    EXPECT_NE(said.find("carrying out --set"), std::string::npos) << said;
    EXPECT_TRUE(window.running());
}

namespace {

// The window under openbox on a screen that starts at 1280 x 720 and can grow to 1600 x 900.
class MonitorChangeTest : public HistoryCommandsTest {
  protected:
    bool withWindowManager() const override { return true; }
    std::string screen() const override { return "1600x900x24"; }
    int xrandr(std::vector<std::string> args) {
        args.insert(args.begin(), "xrandr");
        return runProcess(args, {"DISPLAY=" + xvfb->display()}, 10000);
    }
    QColor pixel(int x, int y) { return rootPixel(xvfb->display(), x, y, pics.file("p.png")); }
    // Whether the root shows `colour` at (x, y) within 10 s.
    bool shows(int x, int y, QColor colour) {
        return waitUntil([&] { return colourNear(pixel(x, y), colour, kWallpaperTolerance); }, 10s,
                         100ms);
    }
};

// Three upright bands, red, green and blue, twice as wide as high.
void bandsBitmap(const std::string& path) {
    QImage img(96, 48, QImage::Format_RGB888);
    img.fill(kRed);
    for (int y = 0; y < 48; ++y)
        for (int x = 32; x < 96; ++x) img.setPixelColor(x, y, x < 64 ? kGreen : kBlue);
    ASSERT_TRUE(img.save(QString::fromStdString(path), "BMP"));
}

}  // namespace

// While the window runs, the screen grown and then split into two monitors gets the picture
// the history says is shown again, scaled to fill each monitor as it is now, with no new
// change recorded. Filled, the bands show red, green and blue across one 16:9 screen, and
// only green on a monitor half as wide.
TEST_F(MonitorChangeTest, AGrownScreenAndNewMonitorsGetThePictureAgain) {
    bandsBitmap(pics.file("bands.bmp"));
    writeFile(listFile(), pics.file("bands.bmp") + "\r\n");
    ASSERT_EQ(xrandr({"--newmode", "1280x720", "74.25", "1280", "1390", "1430", "1650", "720",
                      "725", "730", "750"}),
              0);
    ASSERT_EQ(xrandr({"--addmode", "screen", "1280x720"}), 0);
    ASSERT_EQ(xrandr({"--output", "screen", "--mode", "1280x720", "--fb", "1280x720"}), 0);
    ASSERT_EQ(command({"--set", pics.file("bands.bmp")}), 0);
    ASSERT_TRUE(colourNear(pixel(1200, 360), kBlue, kWallpaperTolerance));
    const std::string history = readFile(home.path() + "/.local/state/murivex/history");

    const std::string windowLog = home.file("window.txt");
    Program window(home, xvfb->display(), exe, {}, {"QT_LOGGING_RULES=murivex.wallpaper.info=true"},
                   windowLog);
    ASSERT_FALSE(waitForWindow(xvfb->display(), "Murivex v. 5.5", 20s).empty());

    // Grown: the server tiles the old pixmap, which shows its red left band at x 1500.
    ASSERT_EQ(xrandr({"--output", "screen", "--mode", "1600x900", "--fb", "1600x900"}), 0);
    EXPECT_TRUE(shows(1500, 450, kBlue)) << readFile(windowLog);
    EXPECT_TRUE(colourNear(pixel(100, 450), kRed, kWallpaperTolerance));
    EXPECT_TRUE(colourNear(pixel(800, 450), kGreen, kWallpaperTolerance));

    // Two monitors of 800 x 900 set by a client, which the server sends no event for.
    ASSERT_EQ(xrandr({"--setmonitor", "LEFT", "800/212x900/238+0+0", "screen"}), 0);
    ASSERT_EQ(xrandr({"--setmonitor", "RIGHT", "800/212x900/238+800+0", "none"}), 0);
    // Their centres: red and blue on the screen as one.
    EXPECT_TRUE(shows(400, 450, kGreen)) << readFile(windowLog);
    EXPECT_TRUE(shows(1200, 450, kGreen)) << readFile(windowLog);

    EXPECT_EQ(readFile(home.path() + "/.local/state/murivex/history"), history)
        << "showing it again is no change";
    EXPECT_TRUE(window.running());
    const std::string said = readFile(windowLog);
    EXPECT_NE(said.find("the monitors changed: showing " + pics.file("bands.bmp") + " again"),
              std::string::npos)
        << said;
}

namespace {

// The window under openbox with "Значок в трее" stored on, and (when started) trayer, an
// XEmbed tray, at the top right of the screen.
class TrayTest : public SingleInstanceTest {
  protected:
    void SetUp() override {
        SingleInstanceTest::SetUp();
        if (IsSkipped()) return;
        solidBitmap(pics.file("red.bmp"), kRed);
        solidBitmap(pics.file("green.bmp"), kGreen);
        solidBitmap(pics.file("blue.bmp"), kBlue);
        writeFile(listFile(), pics.file("red.bmp") + "\r\n" + pics.file("green.bmp") + "\r\n" +
                                  pics.file("blue.bmp") + "\r\n");
        std::filesystem::create_directories(home.path() + "/.config");
        writeFile(ini(), "[Window]\r\nTray=1\r\n");
    }
    // Starts trayer; false when it did not show its panel.
    bool startTray() {
        tray_ = std::make_unique<testsupport::BackgroundProcess>(
            std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                     "pixel", "--width", "200", "--height", "32"},
            std::vector<std::string>{"DISPLAY=" + xvfb->display()});
        return waitUntil([&] { return !trayPanel().empty(); }, 10s, 50ms);
    }
    // trayer's panel window, as xwininfo names it ("0x400003"); "" when there is none.
    std::string trayPanel() {
        std::string tree;
        runProcess({"xwininfo", "-root", "-tree"}, {"DISPLAY=" + xvfb->display()}, 5000, &tree);
        const std::size_t at = tree.find("(\"panel\" \"trayer\")");
        if (at == std::string::npos) return "";
        const std::size_t line = tree.rfind('\n', at) + 1;
        const std::size_t id = tree.find("0x", line);
        return tree.substr(id, tree.find(' ', id) - id);
    }
    // Whether a window of ours (class "murivex") sits in trayer's panel: the docked icon.
    bool iconDocked() {
        const std::string panel = trayPanel();
        if (panel.empty()) return false;
        std::string tree;
        runProcess({"xwininfo", "-tree", "-id", panel}, {"DISPLAY=" + xvfb->display()}, 5000,
                   &tree);
        return tree.find("(\"murivex\" \"murivex\")") != std::string::npos;
    }
    // The icon's place on the screen, from the docked window's absolute position.
    std::pair<int, int> iconCentre() {
        std::string tree;
        runProcess({"xwininfo", "-tree", "-id", trayPanel()}, {"DISPLAY=" + xvfb->display()}, 5000,
                   &tree);
        const std::size_t at = tree.find("(\"murivex\" \"murivex\")");
        int w = 0, h = 0, x = 0, y = 0, ax = 0, ay = 0;
        std::sscanf(tree.c_str() + at + 21, " %dx%d+%d+%d +%d+%d", &w, &h, &x, &y, &ax, &ay);
        return {ax + w / 2, ay + h / 2};
    }
    std::string mapState(const std::string& id) {
        std::string out;
        runProcess({"xwininfo", "-id", id}, {"DISPLAY=" + xvfb->display()}, 5000, &out);
        const std::size_t at = out.find("Map State: ");
        return at == std::string::npos ? "" : out.substr(at + 11, out.find('\n', at) - at - 11);
    }
    void closeButton(const std::string& id) {
        xdotool(xvfb->display(), {"windowactivate", "--sync", id});
        xdotool(xvfb->display(), {"key", "alt+F4"});  // openbox: WM_DELETE_WINDOW
    }
    void clickAt(const std::string& id, int x, int y) {
        xdotool(xvfb->display(), {"mousemove", "--sync", "--window", id, std::to_string(x),
                                  std::to_string(y), "click", "1"});
    }
    int windowWidth(const std::string& id) {
        std::string out = xdotool(xvfb->display(), {"getwindowgeometry", id});
        auto at = out.find("Geometry: ");
        return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 10);
    }
    int windowHeight(const std::string& id) {
        std::string out = xdotool(xvfb->display(), {"getwindowgeometry", id});
        auto at = out.find("Geometry: ");
        return at == std::string::npos ? 0 : std::atoi(out.c_str() + out.find('x', at) + 1);
    }
    QColor centre() { return rootPixel(xvfb->display(), 640, 400, pics.file("c.png")); }
    bool rootShows(QColor colour, std::chrono::milliseconds limit) {
        return waitUntil([&] { return colourNear(centre(), colour, kWallpaperTolerance); }, limit,
                         100ms);
    }

    std::unique_ptr<testsupport::BackgroundProcess> tray_;
};

}  // namespace

// With a tray: the icon docks in it; the window's close button only hides the window and
// the slideshow goes on (its last slide reaches the root while the window is unmapped); a
// click on the icon maps it again, the icon's menu's "Следующая" changes the picture; and
// "Выход" closes as ever, saving the list, status 0.
TEST_F(TrayTest, TheCloseButtonHidesTheWindowAndTheSlideshowGoesOn) {
    ASSERT_TRUE(startTray()) << "trayer";
    Program window(home, xvfb->display(), exe, {}, {"DBUS_SESSION_BUS_ADDRESS="});
    const std::string main = waitForWindow(xvfb->display(), "^Murivex v\\. 5\\.5$", 20s);
    ASSERT_FALSE(main.empty());
    ASSERT_TRUE(waitUntil([&] { return iconDocked(); }, 10s, 50ms)) << "no icon in the tray";

    // The slideshow every 2 s: red, green, blue, then it stops.
    const int panel = windowWidth(main) - 123;
    ASSERT_GT(panel, 0);
    clickAt(main, panel + 3 + 66 + 12, 217 + 36 + 9);  // the interval field
    xdotool(xvfb->display(), {"key", "End", "BackSpace", "2"});
    clickAt(main, panel + 3 + 6 + 52, 217 + 15 + 9);  // "начать"
    closeButton(main);
    EXPECT_TRUE(waitUntil([&] { return mapState(main) == "IsUnMapped"; }, 5s, 50ms));
    EXPECT_TRUE(rootShows(kBlue, 15s)) << "the slideshow went on";
    EXPECT_TRUE(window.running());
    EXPECT_EQ(mapState(main), "IsUnMapped");
    EXPECT_TRUE(iconDocked());

    // The icon's menu: "Следующая", its first item, shows another picture than blue.
    const auto [x, y] = iconCentre();
    xdotool(xvfb->display(),
            {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "3"});
    ASSERT_FALSE(waitForWindow(xvfb->display(), ".", 2s).empty());
    std::this_thread::sleep_for(300ms);
    xdotool(xvfb->display(), {"key", "Down", "Return"});
    EXPECT_TRUE(
        waitUntil([&] { return !colourNear(centre(), kBlue, kWallpaperTolerance); }, 10s, 100ms))
        << "Следующая";

    // A click on the icon brings the window back.
    xdotool(xvfb->display(),
            {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1"});
    EXPECT_TRUE(waitUntil([&] { return mapState(main) == "IsViewable"; }, 5s, 50ms));

    std::filesystem::remove(listFile());
    clickAt(main, panel + 60, windowHeight(main) - 15);  // "Выход"
    EXPECT_EQ(window.wait(20s), 0);
    EXPECT_EQ(readFile(listFile()), pics.file("red.bmp") + "\r\n" + pics.file("green.bmp") +
                                        "\r\n" + pics.file("blue.bmp") + "\r\n");
    EXPECT_NE(readFile(ini()).find("Tray=1"), std::string::npos);
}

// Without a tray the switch on changes nothing: the close button closes and saves as
// always.
TEST_F(TrayTest, WithoutATrayTheCloseButtonClosesAsEver) {
    Program window(home, xvfb->display(), exe, {}, {"DBUS_SESSION_BUS_ADDRESS="});
    const std::string main = waitForWindow(xvfb->display(), "^Murivex v\\. 5\\.5$", 20s);
    ASSERT_FALSE(main.empty());
    std::filesystem::remove(listFile());
    closeButton(main);
    EXPECT_EQ(window.wait(20s), 0);
    EXPECT_FALSE(readFile(listFile()).empty()) << "saved as always";
}

// On a desktop with a StatusNotifierWatcher (the panels of Plasma's kind; a stand-in on a
// bus of the test's own), the icon registers with it as a StatusNotifierItem; the close
// button hides the window, the item's Activate brings it back, and a SIGTERM closes it as
// ever.
TEST_F(TrayTest, AStatusNotifierWatcherGetsTheItem) {
    TempDir bus;
    const std::string address = "unix:path=" + bus.file("bus");
    testsupport::BackgroundProcess daemon(
        {"dbus-daemon", "--session", "--nofork", "--address=" + address}, {});
    ASSERT_TRUE(waitUntil([&] { return testsupport::fileExists(bus.file("bus")); }, 10s, 20ms));
    const std::vector<std::string> onBus = {"DBUS_SESSION_BUS_ADDRESS=" + address};
    const std::string record = bus.file("items");
    testsupport::BackgroundProcess watcher({FAKE_SNI_WATCHER, record}, onBus);
    ASSERT_TRUE(waitUntil(
        [&] {
            std::string out;
            runProcess({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                        "--object-path", "/org/freedesktop/DBus", "--method",
                        "org.freedesktop.DBus.NameHasOwner", "org.kde.StatusNotifierWatcher"},
                       onBus, 5000, &out);
            return out.find("true") != std::string::npos;
        },
        10s, 50ms));

    Program window(home, xvfb->display(), exe, {}, onBus);
    const std::string main = waitForWindow(xvfb->display(), "^Murivex v\\. 5\\.5$", 20s);
    ASSERT_FALSE(main.empty());
    ASSERT_TRUE(waitUntil(
        [&] { return testsupport::fileExists(record) && !readFile(record).empty(); }, 10s, 50ms))
        << "no item registered";
    std::string item = readFile(record);
    item = item.substr(0, item.find('\n'));

    closeButton(main);
    EXPECT_TRUE(waitUntil([&] { return mapState(main) == "IsUnMapped"; }, 5s, 50ms));
    EXPECT_TRUE(window.running());
    // A second start brings the hidden window back, as it raises a shown one.
    bool secondShown = false;
    EXPECT_EQ(startAgain(onBus, &secondShown), 0);
    EXPECT_FALSE(secondShown);
    EXPECT_TRUE(waitUntil([&] { return mapState(main) == "IsViewable"; }, 5s, 50ms));
    closeButton(main);
    EXPECT_TRUE(waitUntil([&] { return mapState(main) == "IsUnMapped"; }, 5s, 50ms));
    EXPECT_EQ(runProcess({"gdbus", "call", "--session", "--dest", item, "--object-path",
                          "/StatusNotifierItem", "--method", "org.kde.StatusNotifierItem.Activate",
                          "0", "0"},
                         onBus, 5000),
              0)
        << item;
    EXPECT_TRUE(waitUntil([&] { return mapState(main) == "IsViewable"; }, 5s, 50ms));
    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(20s), 0);
}

namespace {

// A session bus of the test's own, its socket in `folder`.
class TestBus {
  public:
    explicit TestBus(const std::string& folder)
        : address_("unix:path=" + folder + "/test-bus"),
          daemon_({"dbus-daemon", "--session", "--nofork", "--address=" + address_}, {}) {
        waitUntil([&] { return testsupport::fileExists(folder + "/test-bus"); }, 10s, 10ms);
    }
    const std::string& address() const { return address_; }

  private:
    std::string address_;
    testsupport::BackgroundProcess daemon_;
};

// The stand-in portal (stand_in_portal.cpp) on a bus, telling `value` as color-scheme; each
// change() is sent as the portal's SettingChanged.
class StandInPortal {
  public:
    StandInPortal(const std::string& busAddress, unsigned value, bool readOne = true) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        std::string bus = "DBUS_SESSION_BUS_ADDRESS=" + busAddress;
        std::string portal = MURIVEX_TEST_PORTAL, v = std::to_string(value), old = "--no-read-one";
        std::vector<char*> argv{portal.data(), v.data()};
        if (!readOne) argv.push_back(old.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environmentWith({bus, "QT_QPA_PLATFORM="});
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            execve(portal.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        std::string said;
        waitUntil(
            [&] {
                char buffer[64];
                const ssize_t n = read(out[0], buffer, sizeof buffer);
                if (n > 0) said.append(buffer, static_cast<std::size_t>(n));
                return n <= 0 || said.find("ready\n") != std::string::npos;
            },
            10s, 10ms);
        close(out[0]);
        ready_ = said.find("ready\n") != std::string::npos;
    }
    ~StandInPortal() {
        if (input_ >= 0) close(input_);  // its end of input ends it
        if (pid_ > 0) testsupport::stopProcess(pid_, 2000);
    }
    bool ready() const { return ready_; }
    void change(unsigned value) {
        const std::string line = std::to_string(value) + "\n";
        ASSERT_EQ(write(input_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    bool ready_ = false;
};

const QColor kLightSky(230, 210, 110), kDarkSky(20, 30, 100);

class LightDarkTest : public HistoryCommandsTest {
  protected:
    void SetUp() override {
        HistoryCommandsTest::SetUp();
        if (IsSkipped()) return;
        solidBitmap(pics.file("sky-l.bmp"), kLightSky);
        solidBitmap(pics.file("sky-d.bmp"), kDarkSky);
        writeFile(listFile(), pics.file("sky-l.bmp") + "\r\n");
        bus = std::make_unique<TestBus>(home.path());
    }
    // A run of the program's own on the test bus, GNOME's settings in a key file of the home.
    std::vector<std::string> busEnv() const {
        return {"DBUS_SESSION_BUS_ADDRESS=" + bus->address(), "GSETTINGS_BACKEND=keyfile"};
    }
    int set(const std::string& file, const std::vector<std::string>& extra = {},
            std::string* err = nullptr) {
        std::vector<std::string> env = busEnv();
        env.insert(env.end(), extra.begin(), extra.end());
        const std::string errFile = home.file("stderr.txt");
        Program p(home, xvfb->display(), exe, {"--set", file}, env, errFile);
        const int status = p.wait(60s);
        if (err) *err = readFile(errFile);
        return status;
    }
    void settings(const std::string& text) {
        std::filesystem::create_directories(home.path() + "/.config");
        writeFile(ini(), text);
    }
    std::unique_ptr<TestBus> bus;
};

}  // namespace

// The variant of a pair the desktop's style calls for, on the X11 root: the portal's
// color-scheme (ReadOne, and Read of a portal before ReadOne), else GNOME's own key; either
// entry of the pair stands for it. Off, each entry is its own picture whatever the style.
TEST_F(LightDarkTest, TheDesktopsStylePicksTheVariant) {
    struct Case {
        const char* name;
        const char* settings;
        std::optional<unsigned> portal;  // none: no portal runs
        bool readOne;
        const char* gnomeScheme;  // GNOME's color-scheme, or none
        const char* entry;
        QColor shown;
    } cases[] = {
        {"dark", "LightDark=1", 1, true, nullptr, "sky-l.bmp", kDarkSky},
        {"light", "LightDark=1", 2, true, nullptr, "sky-d.bmp", kLightSky},
        {"no preference", "LightDark=1", 0, true, "prefer-dark", "sky-d.bmp", kLightSky},
        {"an older portal", "LightDark=1", 1, false, nullptr, "sky-l.bmp", kDarkSky},
        {"no portal, GNOME's key", "LightDark=1", std::nullopt, true, "prefer-dark", "sky-l.bmp",
         kDarkSky},
        {"no portal, no key", "LightDark=1", std::nullopt, true, nullptr, "sky-d.bmp", kLightSky},
        {"switched off", "", 1, true, nullptr, "sky-l.bmp", kLightSky},
        {"switched off, the dark entry", "LightDark=0", 2, true, nullptr, "sky-d.bmp", kDarkSky},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings(std::string("[Wallpaper]\r\n") + c.settings + "\r\n");
        std::filesystem::remove_all(home.path() + "/.config/glib-2.0");
        if (c.gnomeScheme) {
            ASSERT_EQ(runProcess({"gsettings", "set", "org.gnome.desktop.interface", "color-scheme",
                                  c.gnomeScheme},
                                 {"XDG_CONFIG_HOME=" + home.path() + "/.config",
                                  "GSETTINGS_BACKEND=keyfile"},
                                 10000),
                      0);
        }
        std::optional<StandInPortal> portal;
        if (c.portal) {
            portal.emplace(bus->address(), *c.portal, c.readOne);
            ASSERT_TRUE(portal->ready());
        }
        std::string err;
        ASSERT_EQ(set(pics.file(c.entry), {}, &err), 0) << err;
        EXPECT_TRUE(colourNear(centre(), c.shown, kWallpaperTolerance));
        // The list's entry, as it was given, is what the history records.
        EXPECT_EQ(current(), pics.file(c.entry) + "\n");
    }
}

// Qt D-Bus is loaded for a pair alone: with the switch on, an entry that is no pair is
// shown as ever, without it.
TEST_F(LightDarkTest, OnlyAPairLoadsTheDbusPart) {
    settings("[Wallpaper]\r\nLightDark=1\r\n");
    StandInPortal portal(bus->address(), 1);
    ASSERT_TRUE(portal.ready());
    solidBitmap(pics.file("plain.bmp"), kRed);
    for (const auto& [entry, loads] :
         {std::pair{pics.file("plain.bmp"), false}, std::pair{pics.file("sky-l.bmp"), true}}) {
        SCOPED_TRACE(entry);
        std::string err;
        ASSERT_EQ(set(entry, {"LD_DEBUG=files"}, &err), 0);
        ASSERT_NE(err.find("file=libQt6Core.so"), std::string::npos) << "no loader log";
        EXPECT_EQ(dbusLoaded(err), loads);
        EXPECT_FALSE(widgetsLoaded(err));
    }
    EXPECT_TRUE(colourNear(centre(), kDarkSky, kWallpaperTolerance));
}

// While the window runs, each change of the portal's color-scheme shows the pair's other
// variant, as the same picture again (no new change in the history).
TEST_F(LightDarkTest, TheWindowFollowsAChangeOfStyle) {
    settings("[Wallpaper]\r\nLightDark=1\r\n");
    StandInPortal portal(bus->address(), 2);
    ASSERT_TRUE(portal.ready());
    Program window(home, xvfb->display(), exe, {}, busEnv(), home.file("window.txt"));
    ASSERT_FALSE(waitForWindow(xvfb->display(), "Murivex v. 5.5", 20s).empty());
    // Handed to the window, which shows it and keeps watching.
    ASSERT_EQ(set(pics.file("sky-l.bmp")), 0);
    EXPECT_TRUE(colourNear(centre(), kLightSky, kWallpaperTolerance));
    portal.change(1);
    EXPECT_TRUE(waitUntil([&] { return bool(colourNear(centre(), kDarkSky, kWallpaperTolerance)); },
                          15s, 100ms))
        << readFile(home.file("window.txt"));
    portal.change(2);
    EXPECT_TRUE(waitUntil(
        [&] { return bool(colourNear(centre(), kLightSky, kWallpaperTolerance)); }, 15s, 100ms));
    // The same picture again is no change: the history holds the one --set.
    const std::string history = readFile(home.path() + "/.local/state/murivex/history");
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 1) << history;
    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(20s), 0);
}

namespace {

// A timed background XML of a day (from 2027-01-01 00:00 in the zone the runs are given):
// morning (red) 6 h, a 1 h transition to the day (blue) 10 h, the night (green) 7 h. Its
// pictures are named relative to it.
class TimedBackgroundTest : public HistoryCommandsTest {
  protected:
    void SetUp() override {
        HistoryCommandsTest::SetUp();
        if (IsSkipped()) return;
        if (!testsupport::fileExists(kFaketime)) GTEST_SKIP() << "no libfaketime";
        solidBitmap(pics.file("morning.bmp"), kRed);
        solidBitmap(pics.file("day.bmp"), kBlue);
        solidBitmap(pics.file("night.bmp"), kGreen);
        writeFile(xml(),
                  "<background><starttime><year>2027</year><month>1</month><day>1</day>"
                  "<hour>0</hour><minute>0</minute><second>0</second></starttime>\n"
                  "<static><duration>21600.0</duration><file>morning.bmp</file></static>\n"
                  "<transition type=\"overlay\"><duration>3600.0</duration>"
                  "<from>morning.bmp</from><to>day.bmp</to></transition>\n"
                  "<static><duration>36000.0</duration><file>" +
                      pics.file("day.bmp") +
                      "</file></static>\n"
                      "<static><duration>25200.0</duration><file>night.bmp</file></static>\n"
                      "</background>\n");
        writeFile(listFile(), xml() + "\r\n");
    }
    std::string xml() const { return pics.file("a day.xml"); }
    // The program's environment for a clock that starts at `when` (UTC) and runs on
    // (libfaketime in the program itself, so that it is our child and its end is its own).
    static std::vector<std::string> clockAt(const std::string& when,
                                            const std::vector<std::string>& env = {}) {
        // Under AddressSanitizer its runtime must come first among the loaded libraries, or
        // it stops the program: libfaketime, which replaces no allocation, may go before it.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::vector<std::string> out = {
            "TZ=UTC", std::string("LD_PRELOAD=") + kFaketime, "FAKETIME=@" + when,
            "ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
        out.insert(out.end(), env.begin(), env.end());
        return out;
    }
    int at(const std::string& when, const std::vector<std::string>& args,
           const std::vector<std::string>& env = {}) {
        Program p(home, xvfb->display(), exe, args, clockAt(when, env), home.file("stderr.txt"));
        return p.wait(60s);
    }
    static constexpr const char* kFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
};

}  // namespace

// On the X11 root the picture of the moment, read back at several times of a day; the
// entry itself is what the history holds.
TEST_F(TimedBackgroundTest, TheRootShowsThePictureOfTheMoment) {
    struct Case {
        const char* when;
        QColor shown;
    } cases[] = {
        {"2027-01-03 03:00:00", kRed},   {"2027-01-03 06:20:00", kRed},
        {"2027-01-03 06:40:00", kBlue},  {"2027-01-05 12:00:00", kBlue},
        {"2027-01-03 20:00:00", kGreen}, {"2026-12-31 20:00:00", kRed},  // before its start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        ASSERT_EQ(at(c.when, {"--set", xml()}), 0) << readFile(home.file("stderr.txt"));
        EXPECT_TRUE(colourNear(centre(), c.shown, kWallpaperTolerance));
        EXPECT_EQ(current(), xml() + "\n");
    }
    // -random_and_quit, as at a log-on, the same way.
    ASSERT_EQ(at("2027-01-03 21:00:00", {"-random_and_quit"}), 0);
    EXPECT_TRUE(colourNear(centre(), kGreen, kWallpaperTolerance));
}

// While the window runs, the next picture comes at its time: a few seconds before the
// transition's middle the morning shows, then the day, with no new change in the history.
TEST_F(TimedBackgroundTest, TheWindowShowsTheNextPictureWhenItsTimeComes) {
    Program window(home, xvfb->display(), exe, {}, clockAt("2027-01-03 06:29:56"),
                   home.file("window.txt"));
    ASSERT_FALSE(waitForWindow(xvfb->display(), "Murivex v. 5.5", 20s).empty());
    ASSERT_EQ(command({"--set", xml()}), 0);
    EXPECT_TRUE(colourNear(centre(), kRed, kWallpaperTolerance));
    EXPECT_TRUE(waitUntil([&] { return bool(colourNear(centre(), kBlue, kWallpaperTolerance)); },
                          20s, 200ms))
        << readFile(home.file("window.txt"));
    const std::string history = readFile(home.path() + "/.local/state/murivex/history");
    EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 1) << history;
    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(20s), 0);
}

// GNOME plays the slideshow itself: it gets the file as it is, for both styles. An XML that
// is no slideshow is refused, and GNOME keeps what it had.
TEST_F(TimedBackgroundTest, GnomeGetsTheFileAsItIs) {
    ASSERT_EQ(at("2027-01-03 12:00:00", {"--set", xml()},
                 {"MURIVEX_WALLPAPER_BACKEND=gnome", "GSETTINGS_BACKEND=keyfile"}),
              0)
        << readFile(home.file("stderr.txt"));
    for (const char* key : {"picture-uri", "picture-uri-dark"}) {
        std::string out;
        ASSERT_EQ(
            runProcess({"gsettings", "get", "org.gnome.desktop.background", key},
                       {"XDG_CONFIG_HOME=" + home.path() + "/.config", "GSETTINGS_BACKEND=keyfile"},
                       10000, &out),
            0);
        EXPECT_EQ(out, "'file://" +
                           QByteArray::fromStdString(xml()).toPercentEncoding("/").toStdString() +
                           "'\n")
            << key;
    }
    const std::string broken = pics.file("broken.xml");
    writeFile(broken, "<background><starttime><year>2027</year></starttime></background>");
    EXPECT_EQ(at("2027-01-03 12:00:00", {"--set", broken},
                 {"MURIVEX_WALLPAPER_BACKEND=gnome", "GSETTINGS_BACKEND=keyfile"}),
              3);
    EXPECT_NE(readFile(home.file("stderr.txt")).find("is no timed background: no slide"),
              std::string::npos)
        << readFile(home.file("stderr.txt"));
    std::string out;
    runProcess({"gsettings", "get", "org.gnome.desktop.background", "picture-uri"},
               {"XDG_CONFIG_HOME=" + home.path() + "/.config", "GSETTINGS_BACKEND=keyfile"}, 10000,
               &out);
    EXPECT_NE(out.find("a%20day.xml"), std::string::npos) << out;
}

// A folder of the parts of the day as the entry, the sun's times from the location typed
// into the settings (Berlin, reckoned in UTC here: sunrise 02:43, sunset 19:33 at the summer
// solstice): at 03:00 the morning (fixed hours would show the night) and at 17:50 the
// evening from 17:33 (fixed hours: the day until 18:00), read back from the root.
TEST_F(TimedBackgroundTest, AFolderOfThePartsOfTheDayFollowsTheSun) {
    const std::string folder = pics.file("my day");
    std::filesystem::create_directories(folder);
    solidBitmap(folder + "/morning.bmp", kRed);
    solidBitmap(folder + "/day.bmp", kBlue);
    solidBitmap(folder + "/evening.bmp", kGreen);
    solidBitmap(folder + "/night.bmp", QColor(90, 90, 90));
    std::filesystem::create_directories(home.path() + "/.config");
    writeFile(ini(), "[Wallpaper]\r\nLatitude=52.52\r\nLongitude=13.405\r\n");
    for (const auto& [when, shown] :
         {std::pair{"2027-06-21 03:00:00", kRed}, std::pair{"2027-06-21 17:50:00", kGreen}}) {
        SCOPED_TRACE(when);
        ASSERT_EQ(at(when, {"--set", folder}), 0) << readFile(home.file("stderr.txt"));
        EXPECT_TRUE(colourNear(centre(), shown, kWallpaperTolerance));
        EXPECT_EQ(current(), folder + "\n");
    }
    // Without the location, fixed hours: the night at 03:00.
    writeFile(ini(), "");
    ASSERT_EQ(at("2027-06-21 03:00:00", {"--set", folder}), 0);
    EXPECT_TRUE(colourNear(centre(), QColor(90, 90, 90), kWallpaperTolerance));
}
