// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts that tell a person how a run goes: the summary line of each
// file and the clock of times and durations, in French decimals.

#include <cstdint>
#include <string>

namespace qm {

// "song.wav -> song.OGG (3:12 d'audio, 2,9 Mo, 4,1 s)", or for a stopped
// one "song.wav -> song.OGG arrêté à 2:55 sur 10:00 (2,7 Mo, 3,9 s)".
std::string SummaryLine(const std::string& input, const std::string& output, bool stopped, double secondsDelivered,
                        double secondsAnnounced, int64_t outputBytes, double wallSeconds);

// 75.4 s -> "1:15"; an hour or more -> "1:02:03".
std::string Clock(double seconds);

}  // namespace qm
