// SPDX-License-Identifier: MIT
#pragma once

class QCoreApplication;

namespace murivex {

// What every application object of the program gets, the core one of an unattended run
// and the GUI one alike: its name and its translations.
void prepareApplication(QCoreApplication& app);

}  // namespace murivex
