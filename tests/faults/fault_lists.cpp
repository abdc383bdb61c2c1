// SPDX-License-Identifier: MIT
#include "fault_lists.h"

namespace faulttest {

// At about 290 KB of non-ASCII paths, this also exceeds the 100 KB left in the full-disk test.
murivex::PictureList listA() {
    murivex::PictureList list;
    for (int i = 0; i < 8000; ++i) list.append("/home/u/Картинки/a/" + std::to_string(i) + ".jpg");
    return list;
}

murivex::PictureList listB() {
    murivex::PictureList list;
    for (int i = 0; i < 11000; ++i) list.append("/srv/photos/bb/" + std::to_string(i) + ".BMP");
    return list;
}

// Tests compare saved files with this byte for byte, so the last entry ends in CRLF too; an empty
// list gives no bytes.
std::string listFileBytes(const murivex::PictureList& list) {
    std::string bytes;
    for (std::size_t i = 0; i < list.size(); ++i) bytes.append(list.at(i)).append("\r\n");
    return bytes;
}

// The values take 28 and 21 bytes in UTF-8, so switching them shifts everything after the setting
// by 7 bytes.
std::string settingValue(int which) {
    return which == 0 ? "/home/u/Картинки/old" : "/mnt/other/new folder";
}

// A settings file of about 250 KB: a write takes long enough to be cut anywhere.
std::string settingsFileWith(int which) {
    std::string text =
        "[Form1_poz]\r\nLeft=10\r\nTop=20\r\n[Dirs]\r\nSelDirDlgDir=" + settingValue(which) +
        "\r\n";
    for (int i = 0; i < 5000; ++i)
        text += "; padding line " + std::to_string(i) + " ..........................\r\n";
    return text;
}

}  // namespace faulttest
