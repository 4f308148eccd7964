// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way a report travels in a converter: whoever changes state (an
// output's worker, the driver) only tells its listener that something
// changed; the listener wakes its own thread, which then reads the state.
// Reports may be merged: one wake-up after several changes reads them all.

namespace qm {

class TChangeListener {
 public:
  // Any thread. Must return at once: it only wakes the listener's thread.
  virtual void Changed() = 0;

 protected:
  ~TChangeListener() = default;
};

}  // namespace qm
