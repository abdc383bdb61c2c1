// SPDX-License-Identifier: MIT
#pragma once

#include <QShowEvent>

class QWidget;

namespace murivex {

// Moves a window so that the whole of it, frame included, sits in the middle of the
// available area of its owner's screen (the primary screen for a window without an
// owner); an odd pixel left over goes to the right and below. The frame counts once
// the window manager has put one around the window; until then the owner's frame, or
// any other shown window's (drawn by the same manager), stands in for it.
void moveToScreenCentre(QWidget& window);

// A dialog that centres itself as it shows: after its own show handling (a message box
// works out its final size there) and before the window is mapped, so it never appears
// elsewhere first.
template <class Dialog>
class ScreenCentred : public Dialog {
  public:
    using Dialog::Dialog;

  protected:
    void showEvent(QShowEvent* event) override {
        Dialog::showEvent(event);
        moveToScreenCentre(*this);
    }
};

}  // namespace murivex
