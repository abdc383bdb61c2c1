#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/messenger.h"
#include "platform/wallpaper.h"

namespace testsupport {

// Records every message the program shows and answers the ones that ask.
class RecordingMessenger : public murivex::Messenger {
  public:
    struct Shown {
        std::string kind;  // "plain", "information", "confirm", "input", "error"
        std::string text;
    };
    std::vector<Shown> shown;
    std::deque<bool> confirmAnswers;  // empty: answer No
    std::deque<std::optional<std::string>> inputAnswers;

    void plain(const std::string& text) override { shown.push_back({"plain", text}); }
    void information(const std::string& text) override { shown.push_back({"information", text}); }
    bool confirm(const std::string& text) override {
        shown.push_back({"confirm", text});
        if (confirmAnswers.empty()) return false;
        bool a = confirmAnswers.front();
        confirmAnswers.pop_front();
        return a;
    }
    std::optional<std::string> input(const std::string& caption, const std::string& prompt,
                                     const std::string& initial) override {
        shown.push_back({"input", caption + "|" + prompt + "|" + initial});
        if (inputAnswers.empty()) return std::nullopt;
        auto a = inputAnswers.front();
        inputAnswers.pop_front();
        return a;
    }
    void platformError(const std::string& message) override { shown.push_back({"error", message}); }
};

// A wallpaper service that records the paths it is given and answers `accept`.
class RecordingWallpaper : public murivex::WallpaperBackend {
  public:
    std::vector<std::string> paths;
    bool accept = true;
    std::string name() const override { return "recording"; }
    bool setWallpaper(const std::string& path) override {
        paths.push_back(path);
        return accept;
    }
};

}  // namespace testsupport
