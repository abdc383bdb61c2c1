#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <string>

namespace murivex {

// One entry of a folder listing, with the attributes the scanner filters on.
struct FolderEntry {
    std::string name;
    bool hidden = false;     // the name begins with "."
    bool directory = false;  // a directory, or a symbolic link to one
    bool system = false;     // neither a regular file nor a directory (socket, FIFO, device)
    dev_t device = 0;        // of the directory itself, for loop detection
    ino_t inode = 0;
};

// Reads a folder in the order the file system gives. A folder that does not exist
// or cannot be read simply has no entries.
class FolderReader {
  public:
    explicit FolderReader(const std::string& folder);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    bool next(FolderEntry& entry);

  private:
    std::string folder_;
    DIR* dir_ = nullptr;
};

// Case-insensitive test of the text after the last "." of a name (".bmp", ".jpg").
bool nameHasExtension(const std::string& name, const char* dotExtension);

// The device and inode of a folder; false when it cannot be reached.
bool folderIdentity(const std::string& folder, dev_t* device, ino_t* inode);

}  // namespace murivex
