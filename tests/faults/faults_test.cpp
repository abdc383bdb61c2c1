// SPDX-License-Identifier: MIT
// Faults while the program writes its files: killed at any moment, a full disk, two
// writers at once. The list file and the settings file are always whole, old or new.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "core/list_file.h"
#include "fault_lists.h"
#include "platform/decode/picture_decoder.h"
#include "platform/files/profile_file.h"
#include "platform/system/error.h"
#include "platform/system/spawn.h"
#include "platform/system/unique_fd.h"
#include "support/temp_dir.h"

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Starts the writer; returns once it is ready to write.
pid_t startWriter(const std::string& mode, const std::string& path, int count) {
    murivex::UniqueFd readyIn, readyOut;
    if (!murivex::openPipe(readyIn, readyOut)) return -1;
    murivex::SpawnSetup setup;
    setup.out = readyOut.get();
    setup.err = STDERR_FILENO;
    const pid_t pid =
        murivex::spawnProgram({FAULT_WRITER, mode, path, std::to_string(count)}, setup);
    readyOut.reset();
    char c;
    while (pid > 0 && read(readyIn.get(), &c, 1) == 1 && c != '\n') {
    }
    return pid;
}

// A folder for the kill tests: on a tmpfs where there is one, so that a save takes
// milliseconds (no fsync to a disk) and the kills land in every part of it. A kill
// ends a process, not the machine: what it tests is the same on any file system.
std::string fastFolder(const TempDir& fallback) {
    struct stat st;
    if (stat("/dev/shm", &st) != 0 || !S_ISDIR(st.st_mode)) return fallback.path();
    std::string tmpl = "/dev/shm/murivex-faults-XXXXXX";
    return mkdtemp(tmpl.data()) ? tmpl : fallback.path();
}

int reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Which of the two expected contents the file holds: 0, 1, or -1 for anything else.
int whichOf(const std::string& bytes, const std::string& a, const std::string& b) {
    return bytes == a ? 0 : bytes == b ? 1 : -1;
}

struct KillCase {
    const char* name;
    std::string file;
    std::string contents[2];
    // Writes content 0 or 1 to the file.
    std::function<void(const std::string& path, int which)> write;
};

// Forks a writer that saves content 1, 0, 1, ... until it is killed.
pid_t startKillableWriter(const KillCase& c, const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        for (int i = 1;; ++i) c.write(path, i % 2);
    }
    return pid;
}

// A few hundred SIGKILLs at random moments of a writer that saves the two contents in
// turn: afterwards the file always holds one of them whole, and the killed writers
// leave few temporary files behind.
TEST(Faults, KilledAtRandomMomentsTheFileIsWholeOldOrNew) {
    const murivex::PictureList lists[2] = {faulttest::listA(), faulttest::listB()};
    const KillCase cases[] = {
        {"list file",
         "Fons.txt",
         {faulttest::listFileBytes(lists[0]), faulttest::listFileBytes(lists[1])},
         [&lists](const std::string& path, int which) {
             try {
                 murivex::saveListFile(path, lists[which]);
             } catch (const murivex::PlatformError&) {
                 _exit(1);
             }
         }},
        {"settings file",
         "murivex.INI",
         {faulttest::settingsFileWith(0), faulttest::settingsFileWith(1)},
         [](const std::string& path, int which) {
             if (!murivex::profile::writeString(path, "Dirs", "SelDirDlgDir",
                                                faulttest::settingValue(which)))
                 _exit(1);
         }},
    };
    std::mt19937 random(20261214);
    for (const KillCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fallback;
        const std::string folder = fastFolder(fallback);
        const std::string path = folder + "/" + c.file;
        // How long one write takes here: the kills land anywhere in the first few (a
        // forked writer may need a while to get going on a busy machine).
        writeFile(path, c.contents[0]);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 4; ++i) c.write(path, i % 2);
        const int writeMicroseconds =
            static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count() /
                             4);
        writeFile(path, c.contents[0]);
        int seen[2] = {0, 0};
        constexpr int kKills = 150;
        for (int i = 0; i < kKills; ++i) {
            pid_t writer = startKillableWriter(c, path);
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(
                    0, std::max(3 * writeMicroseconds, 30000))(random)));
            kill(writer, SIGKILL);
            reap(writer);
            const int which = whichOf(readFile(path), c.contents[0], c.contents[1]);
            ASSERT_NE(which, -1) << "after kill " << i << " the file is neither old nor new";
            ++seen[which];
        }
        // The kills did land while both contents were being written.
        EXPECT_GT(seen[0], 0);
        EXPECT_GT(seen[1], 0);
        const auto left = namesIn(folder);
        // Only a kill in the instant between naming the new file and the rename leaves one
        // (on a tmpfs that instant is a good part of a save; on a disk, far less).
        EXPECT_LE(left.size(), 1u + kKills / 5)
            << "temporary files left by killed writers: " << ::testing::PrintToString(left);
        if (folder != fallback.path()) std::filesystem::remove_all(folder);
    }
}

// Two writers saving different lists into one file at the same moment, a reader
// looking meanwhile: every read and the end result are one whole list.
TEST(Faults, TwoWritersAtOnceLeaveOneWholeList) {
    TempDir dir;
    const std::string path = dir.file("Fons.txt");
    const std::string a = faulttest::listFileBytes(faulttest::listA());
    const std::string b = faulttest::listFileBytes(faulttest::listB());
    writeFile(path, a);
    pid_t first = startWriter("list", path, 40);
    pid_t second = startWriter("list-b", path, 40);
    int reads = 0;
    bool running = true;
    while (running) {
        ASSERT_NE(whichOf(readFile(path), a, b), -1) << "a read saw a mix, read " << reads;
        ++reads;
        running = waitpid(first, nullptr, WNOHANG) == 0 || waitpid(second, nullptr, WNOHANG) == 0;
    }
    reap(first);
    reap(second);
    EXPECT_NE(whichOf(readFile(path), a, b), -1);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"Fons.txt"});
    EXPECT_GT(reads, 10);
}

// A small disk: a tmpfs where this test may mount one, else a file-size limit.
class SmallDisk {
  public:
    explicit SmallDisk(const std::string& folder) : folder_(folder) {
        mounted_ = mount("murivex-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                         "size=1m,mode=0700") == 0;
    }
    ~SmallDisk() {
        stopLimit();
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // From here on the disk is full: what is on it stays, nothing of 100 KB more fits.
    void fill() {
        if (mounted_) {
            // Leave about 100 KB free.
            std::string filler(1024 * 1024 - 100 * 1024 - usedBytes(), 'x');
            writeFile(folder_ + "/filler", filler);
            return;
        }
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = 100 * 1024;
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        limited_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    void stopLimit() {
        if (!limited_) return;
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
        limited_ = false;
    }

  private:
    std::size_t usedBytes() const {
        std::size_t used = 0;
        for (const auto& n : namesIn(folder_)) used += readFile(folder_ + "/" + n).size() + 4096;
        return used;
    }
    std::string folder_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

TEST(Faults, FullDiskReportsAndKeepsThePreviousFiles) {
    TempDir dir;
    SmallDisk disk(dir.path());
    RecordProperty("small_disk", disk.mounted() ? "tmpfs" : "file-size limit");
    const std::string list = dir.file("Fons.txt");
    const std::string ini = dir.file("murivex.INI");
    const std::string bitmap = dir.file("bitmap.bmp_mv");
    // The previous files: 150 KB and 120 KB.
    murivex::PictureList old;
    for (int i = 0; i < 5000; ++i) old.append("/pics/old/" + std::to_string(i) + ".jpg");
    const std::string oldList = faulttest::listFileBytes(old);
    std::string oldIni = "[Dirs]\r\nSelDirDlgDir=/old\r\n";
    while (oldIni.size() < 120 * 1024) oldIni += "; keep me\r\n";
    writeFile(list, oldList);
    writeFile(ini, oldIni);
    // A JPEG whose bitmap (600 x 400 x 3 bytes) is larger than the room left.
    const std::string jpeg = MURIVEX_SOURCE_DIR "/tests/faults/data/colour-600x400.jpg";

    disk.fill();
    std::string listError, bitmapError;
    try {
        murivex::saveListFile(list, faulttest::listA());
    } catch (const murivex::PlatformError& e) {
        listError = e.what();
    }
    const bool written = murivex::profile::writeString(ini, "Dirs", "SelDirDlgDir", "/new");
    try {
        murivex::DecodeRequest request;
        request.picture = jpeg;
        request.bitmap = bitmap;
        request.jpegOnly = true;
        murivex::decodePicture(request);
    } catch (const murivex::PlatformError& e) {
        bitmapError = e.what();
    }
    disk.stopLimit();

    EXPECT_EQ(listError, "Cannot create file " + list);
    EXPECT_FALSE(written);
    EXPECT_EQ(bitmapError, "Cannot create file " + bitmap);
    EXPECT_EQ(readFile(list), oldList);
    EXPECT_EQ(readFile(ini), oldIni);
    EXPECT_FALSE(testsupport::fileExists(bitmap));
    auto names = namesIn(dir.path());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"Fons.txt", "murivex.INI"};
    if (disk.mounted()) expected.push_back("filler");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << "temporary files were left behind";
}

}  // namespace
