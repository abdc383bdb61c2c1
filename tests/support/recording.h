// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/messenger.h"
#include "platform/wallpaper/wallpaper.h"

namespace testsupport {

// One message the program showed.
struct Shown {
    std::string kind;  // "plain", "information", "confirm", "input", "error"
    std::string text;  // an input box: "caption|prompt|initial text"
    bool operator==(const Shown&) const = default;
};

inline void PrintTo(const Shown& shown, std::ostream* os) {
    *os << shown.kind << ": " << shown.text;
}

// Records every message the program shows and answers the ones that ask.
class RecordingMessenger : public murivex::Messenger {
  public:
    std::vector<Shown> shown;
    std::deque<bool> confirmAnswers;                      // empty: answer No
    std::deque<std::optional<std::string>> inputAnswers;  // empty: Cancel
    // Runs while a message is open, as the window's event loop would run (only for the
    // outermost one, so that a message opened inside it cannot recurse).
    std::function<void()> whileOpen;
    // When set, gets "box <kind>" as a message opens and "answered" as it closes.
    std::vector<std::string>* log = nullptr;

    // The texts shown as messages of one kind, in order.
    std::vector<std::string> texts(const std::string& kind) const {
        std::vector<std::string> out;
        for (const Shown& s : shown)
            if (s.kind == kind) out.push_back(s.text);
        return out;
    }

    void plain(const std::string& text) override { show("plain", text); }
    void information(const std::string& text) override { show("information", text); }
    bool confirm(const std::string& text) override {
        show("confirm", text);
        return answer(confirmAnswers).value_or(false);
    }
    // The three-button question: answered from choiceAnswers while it holds any (shown
    // as "confirmOr" with "|" and its third button); else asked as confirm is.
    std::deque<Choice> choiceAnswers;
    Choice confirmOr(const std::string& text, const std::string& other) override {
        if (choiceAnswers.empty()) return Messenger::confirmOr(text, other);
        show("confirmOr", text + "|" + other);
        return *answer(choiceAnswers);
    }
    std::optional<std::string> input(const std::string& caption, const std::string& prompt,
                                     const std::string& initial) override {
        show("input", caption + "|" + prompt + "|" + initial);
        return answer(inputAnswers).value_or(std::nullopt);
    }
    void platformError(const std::string& message) override { show("error", message); }

  private:
    template <class T>
    static std::optional<T> answer(std::deque<T>& answers) {
        if (answers.empty()) return std::nullopt;
        T a = std::move(answers.front());
        answers.pop_front();
        return a;
    }

    void show(const std::string& kind, const std::string& text) {
        shown.push_back({kind, text});
        if (log) log->push_back("box " + kind);
        if (whileOpen && depth_ == 0) {
            ++depth_;
            whileOpen();
            --depth_;
        }
        if (log) log->push_back("answered");
    }
    int depth_ = 0;
};

// A wallpaper service that records the paths it is given and answers `accept`.
class RecordingWallpaper : public murivex::WallpaperBackend {
  public:
    std::vector<std::string> paths;
    std::vector<murivex::Placement> placements;  // the placement each path was set with
    std::vector<int> transitions;                // and the transition
    bool accept = true;
    std::string name() const override { return "recording"; }
    // The monitors it reports, and each set of per-monitor paths it was given.
    std::vector<murivex::WallpaperMonitor> monitorList;
    std::vector<std::vector<std::string>> perMonitor;
    std::vector<murivex::WallpaperMonitor> monitors() override { return monitorList; }

  protected:
    bool setPictures(const std::vector<std::string>& list) override {
        perMonitor.push_back(list);
        placements.push_back(placement());
        return accept;
    }
    bool setPicture(const std::string& path) override {
        paths.push_back(path);
        placements.push_back(placement());
        transitions.push_back(transition());
        return accept;
    }
};

}  // namespace testsupport
