// SPDX-License-Identifier: MIT
#include "app/scan_pump.h"

#include <algorithm>
#include <chrono>

#include "app/main_view.h"
#include "core/picture_list_model.h"
#include "core/scanner.h"
#include "core/texts.h"
#include "settings/program_settings.h"

namespace murivex {

void ScanPump::scanFolder(const std::string& folder) {
    // After the entries of a subfolder listing the scan hands over to the window: the
    // entries found so far join the list (in one insertion), the caption names the
    // entry reached, and pending events run, so the window stays responsive and a
    // command started meanwhile runs on the list as it stands. That round costs far
    // more than reading an entry (an idle round of events alone costs about as much
    // as listing twenty files, and the view lays the whole list out again after an
    // insertion), so it comes at most once a screen refresh, never sooner than the
    // user could see it, and further apart while the rounds themselves grow slow with
    // a long list (at most a fifth of the time goes to them). The last caption, the
    // plain one, is always shown at the end.
    using Clock = std::chrono::steady_clock;
    PictureList found;
    auto flush = [&] {
        if (found.empty()) return;
        model_.appendAll(found);
        found.clearKeepingMemory();
    };
    const Clock::duration frame = view_ ? view_->frameInterval() : Clock::duration::zero();
    Clock::time_point nextRound = Clock::now() + frame;
    ScanHooks hooks;
    hooks.append = [&](const std::string& e) { found.append(e); };
    hooks.progress = [&](const ScanProgress& progress) {
        if (!view_) return;
        const Clock::time_point start = Clock::now();
        if (start < nextRound) return;
        flush();
        view_->setCaption(progress.caption());
        view_->processEvents();
        const Clock::time_point end = Clock::now();
        nextRound = std::max(start + frame, end + 4 * (end - start));
    };
    hooks.stop = [this] { return stopped_; };
    const bool recursive = readMonitoringRecursive(settings_);
    const bool allFormats = readMonitoringAllFormats(settings_);
    murivex::scanFolder(folder, recursive, hooks, allFormats);
    flush();
    if (view_) view_->setCaption(kWindowCaption);
}

}  // namespace murivex
