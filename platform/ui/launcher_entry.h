#pragma once
// Task-bar progress where the desktop offers it: the docks and task
// managers of KDE and GNOME read a program's progress from the launcher
// entry signal on the session bus. Without a session bus nothing is sent.
//
// Never blocks the caller: the bus is joined on a thread of its own, and
// progress reported before it is joined is simply not shown. Main thread.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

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

  // True when a session bus can be reached without starting one.
  static bool SessionBusNamed();

 private:
  struct TBus;  // shared with the thread that joins the bus
  void Send(int percent, bool visible);

  std::string appUri_;
  std::shared_ptr<TBus> bus_;
  std::thread joiner_;
  int shownPercent_ = -1;
  bool visible_ = false;
};

}  // namespace qm::ui
