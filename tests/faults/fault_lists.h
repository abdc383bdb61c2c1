// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "core/picture_list.h"

namespace faulttest {

// Two lists of different lengths and entries: any mix of the two is told apart.
murivex::PictureList listA();
murivex::PictureList listB();
std::string listFileBytes(const murivex::PictureList& list);

// Two values of one setting, and a settings file holding much else around it.
std::string settingValue(int which);
std::string settingsFileWith(int which);

}  // namespace faulttest
