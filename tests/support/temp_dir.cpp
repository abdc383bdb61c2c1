// SPDX-License-Identifier: MIT
#include "temp_dir.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "xvfb.h"

namespace testsupport {

// Gives tests scratch folders and small helpers to write, read, list and inspect files. A folder
// lives as long as its TempDir: the constructor creates it and the destructor deletes the tree.
// Immutable sets and clears the immutable flag by running chattr through runProcess, so a guard
// has to go before the TempDir that holds its path, because an immutable entry cannot be deleted.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X in this buffer, so tmpl holds
    // the real name afterwards.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/murivex-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Give back write permission that a test may have taken away, then remove.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Never through a symbolic link: it may name /dev/zero or a file of someone else.
        if (!it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    }
    // The walk visits only what is inside the folder, and entries can be unlinked only from a
    // folder that is writable.
    chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const {
    return path_ + "/" + name;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         it != std::filesystem::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned fileMode(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so the mode is the target's, and a dangling link counts as no
    // file.
    if (::stat(path.c_str(), &st) != 0) return 0xFFFFFFFFu;
    return st.st_mode & 07777;
}

Immutable::Immutable(std::string path) : path_(std::move(path)) {
    ok_ = runProcess({"chattr", "+i", path_}, {}, 10000) == 0;
}

Immutable::~Immutable() {
    // Clears the flag only if this guard managed to set it.
    if (ok_) runProcess({"chattr", "-i", path_}, {}, 10000);
}

}  // namespace testsupport
