// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which window system the program starts on. A display that is named but
// cannot be opened (a DISPLAY left over from an ended ssh session, a
// compositor that has gone) counts as no display: the program then runs as
// it does without one instead of aborting inside Qt.

#include <string>

namespace qm::ui {

struct TDisplayChoice {
  // The Qt platform to start: "offscreen", "xcb" or "wayland"; empty leaves
  // the choice to Qt (the user chose with QT_QPA_PLATFORM, or both window
  // systems answer).
  std::string Platform;
  // What was named and could not be opened ("DISPLAY=:55"), empty when
  // nothing failed.
  std::string Unreachable;
};

// Reads DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM and tries to connect
// to each display named (a quick connect and disconnect). `waylandUsable`:
// the window library has a Wayland platform (a separate package); a caller
// that has not loaded it yet assumes so.
TDisplayChoice ChooseDisplay(bool waylandUsable = true);

// The value of QT_QPA_PLATFORM for Qt's start: the window system chosen, or
// the user's own `userChoice`, or with both answering the one the session
// (`sessionType`, XDG_SESSION_TYPE) prefers first; then "offscreen". Qt
// tries them in turn, so a display that cannot be opened when Qt starts
// (gone since ChooseDisplay asked, or named by the user and not there)
// gives a run without a window instead of an abort inside Qt.
std::string QtPlatforms(const TDisplayChoice& choice, const std::string& userChoice, const std::string& sessionType);

// The displays the environment names ("DISPLAY=:0 ou WAYLAND_DISPLAY=..."),
// for the line that says none could be opened; empty when none is named.
std::string NamedDisplays();

}  // namespace qm::ui
