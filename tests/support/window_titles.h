// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The titles a display's top-level windows show, as a task bar sees them
// (_NET_WM_NAME while the window is mapped), learnt from the X server's own
// events: each new window is watched from the moment it exists, and each
// change of its title or its mapping arrives as an event, so a title shown
// for a moment is seen however loaded the machine is. No polling, no tool
// started per look.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace qm::test {

class TWindowTitles {
 public:
  // Connects to `display` (":N") and watches its root for new windows.
  explicit TWindowTitles(const std::string& display);
  ~TWindowTitles();
  TWindowTitles(const TWindowTitles&) = delete;
  TWindowTitles& operator=(const TWindowTitles&) = delete;

  bool Connected() const;
  // The connection's descriptor: readable when events arrive (for TEventWait).
  int Descriptor() const;
  // Handles every event that has arrived; never waits for one.
  void Take();
  // Every title seen on a window whose WM_CLASS instance is `instance`.
  std::set<std::string> Titles(const std::string& instance) const;

 private:
  void Look(uint32_t window, bool isNew);

  struct TConnection;
  std::unique_ptr<TConnection> x_;
  std::map<uint32_t, std::set<std::string>> titles_;
  std::map<uint32_t, std::string> instances_;
  std::set<uint32_t> mapped_;
};

}  // namespace qm::test
