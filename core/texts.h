#pragma once

namespace murivex {

// The main window's caption; the folder scan shows its progress after it.
inline constexpr const char* kWindowCaption = "Murivex v. 5.5";
inline constexpr const char* kSearchingCaption = "Murivex v. 5.5: searching: ";

}  // namespace murivex
