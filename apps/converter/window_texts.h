// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a converter's window shows, kept apart from what its conversion
// does: the run never reads it, and only the window module does.

#include <string>

namespace qm {

struct TWindowTexts {
  std::string StartTitle;  // application title before the conversion
  std::string Caption;     // window caption
  std::string LabelCaption;
  int LabelWidth = 0;
  std::string ProgressTitle;  // follows the percentage in the title
  // The window's completion handler that the program's output is wired to.
  enum class TDoneHandler { VorbisOut1Done, MP3Out1Done };
  TDoneHandler DoneHandler = TDoneHandler::VorbisOut1Done;
};

}  // namespace qm
