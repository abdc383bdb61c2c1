/*
 * Lists a folder one entry at a time and classifies each as directory, regular file or something
 * else. The reader holds one open directory stream from constructor to destructor, and next()
 * advances it until it returns false. The "." and ".." entries come through as well, marked
 * hidden, so callers must skip them before descending.
 */
#include "platform/file_enum.h"

#include <strings.h>
#include <sys/stat.h>
#include <cstring>

namespace murivex {

FolderReader::FolderReader(const std::string& folder) : folder_(folder) {
    dir_ = ::opendir(folder.empty() ? "." : folder.c_str());
}

FolderReader::~FolderReader() {
    if (dir_) ::closedir(dir_);
}

bool FolderReader::next(FolderEntry& entry) {
    if (!dir_) return false;
    while (dirent* d = ::readdir(dir_)) {
        entry.name = d->d_name;
        entry.hidden = entry.name[0] == '.';
        unsigned char type = d->d_type;
        struct stat st;
        bool haveStat = false;
        // Directories need the stat too, for their device and inode; these two fields are written
        // only on this path and otherwise keep the caller's earlier values.
        if (type == DT_UNKNOWN || type == DT_LNK || type == DT_DIR) {
            // Follow links: a link to a folder is a folder, a dangling link is nothing.
            haveStat = ::fstatat(dirfd(dir_), d->d_name, &st, 0) == 0;
            if (!haveStat) {
                entry.directory = false;
                entry.system = true;
                return true;
            }
            entry.directory = S_ISDIR(st.st_mode);
            entry.system = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
            entry.device = st.st_dev;
            entry.inode = st.st_ino;
        } else {
            entry.directory = false;
            entry.system = type != DT_REG;
        }
        return true;
    }
    return false;
}

bool nameHasExtension(const std::string& name, const char* dotExtension) {
    std::size_t n = std::strlen(dotExtension);
    // A plain suffix test: ".bmp" matches "A.BMP" and also a name that is just ".bmp".
    return name.size() >= n && ::strcasecmp(name.c_str() + name.size() - n, dotExtension) == 0;
}

bool folderIdentity(const std::string& folder, dev_t* device, ino_t* inode) {
    struct stat st;
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

}  // namespace murivex
