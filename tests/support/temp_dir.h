// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under $TMPDIR, removed with everything in it when destroyed.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

  private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// The names in a folder, sorted, without "." and ".."; none when it cannot be read.
std::vector<std::string> listFolder(const std::string& folder);
// The permission bits of a file (07777), or 0xFFFFFFFF when there is none.
unsigned fileMode(const std::string& path);

// Marks a file or folder immutable (chattr +i), which stops writes even by root;
// the mark is taken off again when the guard goes. ok() is false where the file
// system or the user's rights do not allow it.
class Immutable {
  public:
    explicit Immutable(std::string path);
    ~Immutable();
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool ok() const { return ok_; }

  private:
    std::string path_;
    bool ok_ = false;
};

}  // namespace testsupport
