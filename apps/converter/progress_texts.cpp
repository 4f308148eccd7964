// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/progress_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "apps/converter/converter_texts.h"

namespace qm {

using namespace form_messages;

namespace {

// French decimals: "2,9 Mo", "4,1 s".
std::string Decimal(double value, const char* unit) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %s", value, unit);
  std::string text = buf;
  // snprintf writes the point of the C locale; 2.94 with "Mo" goes from "2.9 Mo" to "2,9 Mo".
  if (size_t dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
  return text;
}

std::string Bytes(int64_t n) {
  // Decimal units: 2 949 000 bytes give "2,9 Mo", while 300 000 stay below the limit and give "300
  // ko".
  if (n >= 1000 * 1000) return Decimal(static_cast<double>(n) / 1e6, "Mo");
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f ko", static_cast<double>(n) / 1e3);
  return buf;
}

}  // namespace

std::string Clock(double seconds) {
  // Rounding comes before the split into fields, so 59.6 s becomes 60 and prints "1:00", not
  // "0:60". Negative times count as zero.
  long s = std::lround(std::max(0.0, seconds));
  char buf[32];
  // 3723 s: 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, so "1:02:03".
  if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

std::string SummaryLine(const std::string& input, const std::string& output, bool stopped, double secondsDelivered,
                        double secondsAnnounced, int64_t outputBytes, double wallSeconds) {
  const std::string wall = Decimal(wallSeconds, "s");
  if (stopped)
    return Say(kSummaryStopped, input.c_str(), output.c_str(), Clock(secondsDelivered).c_str(),
               Clock(secondsAnnounced).c_str(), Bytes(outputBytes).c_str(), wall.c_str());
  return Say(kSummaryDone, input.c_str(), output.c_str(), Clock(secondsDelivered).c_str(), Bytes(outputBytes).c_str(),
             wall.c_str());
}

}  // namespace qm
