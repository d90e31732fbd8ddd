// Runs a program in a pseudo-terminal and shows what it drew on a headless
// terminal, for tests of whole programs.
//
//   PtyScreen pty(80, 24);
//   ASSERT_TRUE(pty.Start({binary}, {"TERM=xterm-256color"}).ok());
//   ASSERT_TRUE(pty.WaitForText("ready")) << pty.Text();
//   pty.Send("q");
//   auto status = pty.WaitExit();   // a waitpid status
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/headless_terminal.h"
#include "util/result.h"

namespace zelvo::testutil {

class PtyScreen {
 public:
  PtyScreen(int cols, int rows);
  // Kills the program if it still runs (SIGKILL) and reaps it.
  ~PtyScreen();
  PtyScreen(const PtyScreen&) = delete;
  PtyScreen& operator=(const PtyScreen&) = delete;

  // Starts argv[0] (a path) with exactly `env`, in a new session whose
  // controlling terminal is the pty.
  Status Start(const std::vector<std::string>& argv, const std::vector<std::string>& env);

  // Types bytes into the terminal.
  void Send(std::string_view bytes);
  // A left click (SGR press and release) on a 0-based cell.
  void Click(int x, int y);
  // Changes the window size (the program gets SIGWINCH).
  void Resize(int cols, int rows);
  // Sends a signal to the program.
  void Signal(int sig);

  // Reads what the program wrote, waiting up to `wait` for the first bytes.
  void Pump(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // Pumps until `ready()` holds or the deadline passes; returns ready().
  bool WaitFor(const std::function<bool()>& ready,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));
  bool WaitForText(std::string_view text,
                   std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // Waits for the program to end; its waitpid status, or nullopt on time-out.
  // Everything it wrote before ending has been read when this returns.
  std::optional<int> WaitExit(std::chrono::milliseconds deadline = std::chrono::seconds(10));

  const HeadlessTerminal& screen() const { return term_; }
  std::vector<std::string> Lines() const { return term_.Lines(); }
  std::string Text() const { return term_.Text(); }
  // Every byte the program wrote so far.
  const std::string& Output() const { return output_; }
  // The modes of the terminal as the program left them.
  termios Modes() const;
  pid_t pid() const { return pid_; }

 private:
  int master_ = -1;
  int slave_ = -1;  // kept open to read the terminal's modes after the program ends
  pid_t pid_ = -1;
  std::optional<int> status_;
  HeadlessTerminal term_;
  std::string output_;
  int cols_, rows_;
};

}  // namespace zelvo::testutil
