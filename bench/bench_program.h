// SPDX-License-Identifier: MIT
#pragma once
// The program's components, built as the program builds them, with stand-ins for what a
// benchmark does not measure: no message box (errors go to standard error) and no
// wallpaper service.

#include <cstdio>
#include <optional>
#include <string>

#include "core/messenger.h"
#include "platform/wallpaper/wallpaper.h"
#include "program/program.h"

namespace benchprogram {

class SilentMessenger : public murivex::Messenger {
  public:
    void plain(const std::string&) override {}
    void information(const std::string&) override {}
    bool confirm(const std::string&) override { return false; }
    std::optional<std::string> input(const std::string&, const std::string&,
                                     const std::string&) override {
        return std::nullopt;
    }
    void platformError(const std::string& m) override {
        std::fprintf(stderr, "error: %s\n", m.c_str());
    }
};

class NoWallpaper : public murivex::WallpaperBackend {
  public:
    std::string name() const override { return "none"; }

  protected:
    bool setPicture(const std::string&) override { return true; }
};

// The settings file murivex.INI (made after XDG_CONFIG_HOME is set) and the stand-ins,
// with the components' environment over them.
struct StandIns {
    murivex::Settings settings{"murivex.INI"};
    SilentMessenger messenger;
    NoWallpaper wallpaper;

    murivex::AppEnvironment environment(const std::string& programDirectory) {
        murivex::AppEnvironment env;
        env.settings = &settings;
        env.messenger = &messenger;
        env.wallpaper = &wallpaper;
        env.programDirectory = programDirectory;
        return env;
    }
};

}  // namespace benchprogram
