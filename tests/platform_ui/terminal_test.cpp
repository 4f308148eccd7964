// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line and message lines on standard error.
#include "platform/terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace qm::ui {
namespace {

// Everything readable on `fd` right now.
std::string Drain(int fd) {
  std::string out;
  char buf[256];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// A pseudo-terminal whose output arrives byte for byte (no newline
// translation), as a terminal emulator would receive it.
struct PseudoTerminal {
  int master = -1, slave = -1;
  PseudoTerminal() {
    termios raw{};
    cfmakeraw(&raw);
    EXPECT_EQ(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
  }
  ~PseudoTerminal() {
    ::close(master);
    ::close(slave);
  }
};

TEST(TerminalOutput, ProgressIsRedrawnInPlaceAndErasedBeforeALine) {
  PseudoTerminal tty;
  TTerminalOutput out(tty.slave);
  ASSERT_TRUE(out.IsTerminal());
  out.ShowProgress("Velmora");
  out.ShowProgress("42% conversion Velmora");
  out.ShowProgress("7% x");  // shorter: the tail of the previous text is cleared
  out.WriteLine("velmora: a.wav: Erreur");
  out.WriteLine("second");  // no progress showing: no empty line
  out.EndProgressLine();    // nothing to end
  EXPECT_EQ(Drain(tty.master),
            "\rVelmora\033[K\r42% conversion Velmora\033[K\r7% x\033[K\r\033[K"
            "velmora: a.wav: Erreur\nsecond\n");
}

// Nothing of the progress stays on the screen once the program ends.
TEST(TerminalOutput, EndingProgressErasesItOnce) {
  PseudoTerminal tty;
  TTerminalOutput out(tty.slave);
  out.ShowProgress("100% conversion Velmora");
  out.EndProgressLine();
  out.EndProgressLine();
  EXPECT_EQ(Drain(tty.master), "\r100% conversion Velmora\033[K\r\033[K");
}

TEST(TerminalOutput, NoProgressWhenNotATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    TTerminalOutput out(fds[1]);
    EXPECT_FALSE(out.IsTerminal());
    out.ShowProgress("42% conversion Velmora");
    out.WriteLine("tarnwell: b.wav: Erreur");
    out.EndProgressLine();
  }
  ::close(fds[1]);
  EXPECT_EQ(Drain(fds[0]), "tarnwell: b.wav: Erreur\n");
  ::close(fds[0]);
}

TEST(TerminalOutput, MessageLineNamesProgramAndSubject) {
  struct Case {
    const char* subject;
    const char* expected;
  } cases[] = {
      {"song.wav", "velmora: song.wav: Erreur : fichier introuvable !?"},
      {"", "velmora: Erreur : fichier introuvable !?"},  // nothing to name: no empty field
      {"dir/a b.wav", "velmora: dir/a b.wav: Erreur : fichier introuvable !?"},
      // A name that holds a line break still gives one line.
      {"a\r\nb.wav", "velmora: a\\r\\nb.wav: Erreur : fichier introuvable !?"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MessageLine("velmora", c.subject, "Erreur : fichier introuvable !?"), c.expected) << c.subject;
}

}  // namespace
}  // namespace qm::ui
