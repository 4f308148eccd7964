// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Task-bar progress where the desktop offers it: the docks and task
// managers of KDE and GNOME read a program's progress from the launcher
// entry signal on the session bus. Without a session bus nothing is sent.
//
// Never holds the caller for long and leaves no thread behind: before the
// bus library joins the bus (a call that waits for the bus's answer), the
// bus is asked for its greeting with a bounded wait; a bus that does not
// answer in time counts as absent. Main thread.

#include <string>

namespace qm::ui {

class TLauncherEntry {
 public:
  // `desktopEntry`: the desktop file id the dock knows the program by
  // ("org.quillmoor.Velmora"; ".desktop" is added).
  explicit TLauncherEntry(const std::string& desktopEntry);
  ~TLauncherEntry();
  TLauncherEntry(const TLauncherEntry&) = delete;
  TLauncherEntry& operator=(const TLauncherEntry&) = delete;

  // Shows `percent` (0..100) on the entry; repeated values are not resent.
  void SetProgress(int percent);
  // Takes the progress off the entry.
  void HideProgress();

  // True once the session bus is joined and progress can be shown.
  bool Joined() const;

  // The socket path of the session bus ("\0name" for an abstract one),
  // empty when none is named; never starts a bus.
  static std::string SessionBusSocket();

 private:
  void Send(int percent, bool visible);

  std::string appUri_;
  bool joined_ = false;
  int shownPercent_ = -1;
  bool visible_ = false;
};

}  // namespace qm::ui
