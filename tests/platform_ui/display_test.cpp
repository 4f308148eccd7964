// SPDX-License-Identifier: GPL-3.0-or-later
// A display that is named but cannot be opened is no display: the program
// says so in one line and runs as it does without one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/terminal/ui_texts.h"
#include "tests/support/test_support.h"

namespace qm::ui {
namespace {

using test::BuiltProgram;
using test::RunOptions;
using test::TempDir;

std::string NotOpenedLine(const std::string& named) {
  char text[256];
  std::snprintf(text, sizeof text, kDisplayNotOpened, named.c_str());
  return std::string("velmora: ") + text + "\n";
}

TEST(LostDisplay, ConvertsAsWithoutDisplayAfterOneLine) {
  struct Case {
    const char* why;
    std::map<std::string, std::string> env;
    const char* named;
  } cases[] = {
      {"no X server on :55 (tmux after the ssh session ended)", {{"DISPLAY", ":55"}}, "DISPLAY=:55"},
      {"a compositor socket that does not exist",
       {{"WAYLAND_DISPLAY", "quillmoor-gone-0"}},
       "WAYLAND_DISPLAY=quillmoor-gone-0"},
      {"both named, neither there",
       {{"DISPLAY", ":55"}, {"WAYLAND_DISPLAY", "quillmoor-gone-0"}},
       "DISPLAY=:55 ou WAYLAND_DISPLAY=quillmoor-gone-0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    test::WriteFile(dir / "song.wav", test::MakePcmWav(2, 44100, 16, test::SineS16(2, 44100, 4410)));
    RunOptions options;
    options.env = c.env;
    options.unsetEnv = {"QT_QPA_PLATFORM"};  // the program chooses, as a user's would
    options.timeoutSeconds = 30;
    test::RunResult r = test::Run({BuiltProgram("velmora"), dir / "song.wav"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, NotOpenedLine(c.named));
    EXPECT_GT(test::ReadFile(dir / "song.OGG").size(), 0u);
  }
}

// The platform the user names, or the display the check found, may still
// fail when the window library starts (a display that went between the two):
// the program goes on without a window instead of aborting (status 134).
TEST(LostDisplay, AWindowSystemThatCannotStartFallsBackToNoWindow) {
  TempDir dir;
  test::WriteFile(dir / "song.wav", test::MakePcmWav(2, 44100, 16, test::SineS16(2, 44100, 4410)));
  RunOptions options;
  options.env = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":55"}};
  options.unsetEnv = {"WAYLAND_DISPLAY"};
  options.timeoutSeconds = 30;
  options.cwd = dir.Path();
  test::RunResult r = test::Run({BuiltProgram("velmora"), dir / "song.wav"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, NotOpenedLine("DISPLAY=:55"));
  EXPECT_GT(test::ReadFile(dir / "song.OGG").size(), 0u);
  // No manifest anywhere: nothing to update, after the wait.
  r = test::Run({BuiltProgram("updater"), "nothere.xml"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "updater: " + NotOpenedLine("DISPLAY=:55").substr(std::string("velmora: ").size()));
}

}  // namespace
}  // namespace qm::ui
