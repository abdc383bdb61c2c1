#pragma once

class QWidget;

namespace murivex {

// Moves a window so that the whole of it, frame included, sits in the middle of the
// available area of its owner's screen (the primary screen for a window without an
// owner); an odd pixel left over goes to the right and below. The frame counts once
// the window manager has put one around the window; until then the owner's frame
// (drawn by the same manager) stands in for it.
void moveToScreenCentre(QWidget& window);

}  // namespace murivex
