#pragma once

#include <optional>
#include <string>

namespace settingstest {

// Sets (or with nullopt unsets) an environment variable; the old value comes back
// when the guard goes.
class EnvGuard {
  public:
    EnvGuard(const char* name, const std::optional<std::string>& value);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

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

// Names in a folder, sorted, without "." and "..".
std::string listFolder(const std::string& folder);
unsigned fileMode(const std::string& path);

}  // namespace settingstest
