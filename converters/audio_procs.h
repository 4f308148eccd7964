// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Window functions and the windowed-sinc low-pass kernel used by the rate
// converter. Plain functions, no state; safe on any thread.

#include <cstdint>
#include <span>

namespace qm {

enum TFilterWindowType : int32_t { fwHamming = 0, fwHann = 1, fwBlackman = 2 };

// Fill W with the window of length W.size(). Symmetric windows divide by
// n - 1 (both ends at the window's edge value); periodic ones by n.
void FillHammingWindow(std::span<double> W, bool Symmetric);
void FillHannWindow(std::span<double> W, bool Symmetric);
void FillBlackmanWindow(std::span<double> W, bool Symmetric);

// Fill K with a periodic-windowed sinc low-pass kernel centred on tap
// K.size() / 2, normalised so that its coefficients add up to 1 (unit gain
// at 0 Hz). Cutoff is in cycles per sample (0 < Cutoff < 0.5).
void MakeLowPassKernel(std::span<double> K, TFilterWindowType Window, double Cutoff);

}  // namespace qm
