// SPDX-License-Identifier: MIT
// Apart from list_commands.cpp: only the window copies, and the clipboard needs Qt Gui,
// which a run without the window does not load.
#include "app/list_commands.h"
#include "core/picture_list_model.h"
#include "platform/system/desktop_services.h"

namespace murivex {

void ListCommands::copySelectedPath() {
    std::string entry;
    if (model_.selectedEntry(&entry)) setClipboardText(entry);
}

}  // namespace murivex
