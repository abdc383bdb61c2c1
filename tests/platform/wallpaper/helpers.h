// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>
#include <QImage>
#include <string>
#include <vector>

namespace wallpapertest {

// A private D-Bus session daemon, stopped when destroyed. Its environment gets the
// extra "NAME=value" entries (services it starts inherit them).
class SessionBus {
  public:
    explicit SessionBus(const std::vector<std::string>& env = {});
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    bool available() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

  private:
    pid_t pid_ = -1;
    std::string address_;
};

// Starts argv in the background with extra environment entries; returns its pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env);

// The text of a GVariant string as `gsettings get` prints it ('...' or "...").
std::string parseGVariantString(const std::string& printed);
// A file URI back to its path bytes.
std::string pathFromFileUri(const std::string& uri);
// Saves an image as a BMP file at `path`, whatever the extension.
void saveBmp(const QImage& image, const std::string& path);

}  // namespace wallpapertest
