// SPDX-License-Identifier: MIT
#include "app/app_logic.h"

namespace murivex {

// Members are built in their declared order and the later ones are given the earlier, so that
// order must stay as it is.
AppLogic::AppLogic(const AppEnvironment& env)
    : keeper_(env, model_),
      scan_(model_, *env.settings),
      commands_(env, model_, keeper_, scan_),
      session_(env, model_, keeper_, commands_, scan_) {}

void AppLogic::setView(MainView* view) {
    scan_.setView(view);
    commands_.setView(view);
    session_.setView(view);
}

}  // namespace murivex
