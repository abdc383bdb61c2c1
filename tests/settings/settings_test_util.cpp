/*
 * Gives tests temporary changes to the environment and to file protection, plus folder and mode
 * queries with plain results to compare. The guards change state in their constructors and undo it
 * in their destructors, so guards on the same variable must end in reverse order.
 */
#include "settings_test_util.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "support/xvfb.h"

namespace settingstest {

EnvGuard::EnvGuard(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The text is copied before the change, since setenv or unsetenv may invalidate the pointer
    // from getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

EnvGuard::~EnvGuard() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

Immutable::Immutable(std::string path) : path_(std::move(path)) {
    ok_ = testsupport::runProcess({"chattr", "+i", path_}, {}, 10000) == 0;
}

Immutable::~Immutable() {
    if (ok_) testsupport::runProcess({"chattr", "-i", path_}, {}, 10000);
}

std::string listFolder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // directory_iterator promises no order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}

unsigned fileMode(const std::string& path) {
    struct stat st;
    // Real results have at most twelve bits, so this value cannot be mistaken for a mode.
    if (::stat(path.c_str(), &st) != 0) return 0xFFFFFFFFu;
    return st.st_mode & 07777;
}

}  // namespace settingstest
