// SPDX-License-Identifier: MIT
#pragma once

#include <QLoggingCategory>
#include <string>

#include "platform/wallpaper/job.h"
#include "support/log_capture.h"

namespace wallpapertest {

// The change of a picture that is converted first: `entry` decoded into `bitmap`.
inline murivex::WallpaperJob conversionJob(const std::string& entry, const std::string& bitmap) {
    murivex::WallpaperJob job(entry);
    job.bitmap = bitmap;
    return job;
}

// Whether the X11 backend showed the rows it collected while a picture was decoded,
// instead of reading the bitmap back: its debug log says so.
class RowsTaken {
  public:
    RowsTaken() { QLoggingCategory::setFilterRules("murivex.wallpaper.debug=true"); }
    ~RowsTaken() { QLoggingCategory::setFilterRules({}); }
    bool said() const {
        for (const auto& line : log_.lines())
            if (line.text.find("took the rows collected while decoding") != std::string::npos)
                return true;
        return false;
    }

  private:
    testsupport::LogCapture log_;
};

}  // namespace wallpapertest
