// The device login screen: asks the service for a device code, shows the
// user code and the address where it is approved, and polls until the user
// has approved this device in a browser. No password is ever typed here.
//
// Every request of the screen belongs to a generation; a restart begins a
// new one, and answers of older generations (a poll chain of a previous
// device code, a slow start request) are dropped when they arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "api/client.h"
#include "tui/msg.h"
#include "tui/widgets/spinner.h"
#include "ui/clock.h"
#include "ui/key_map.h"
#include "ui/origin.h"
#include "ui/session.h"

namespace zelvo::ui {

// What the login screen's keys do.
enum class LoginKey { kRestart, kQuit };
const KeyMap<LoginKey>& LoginKeys();

// The device name the service shows for this client.
inline constexpr std::string_view kDeviceName = "zelvo-host-tui";
// The text shown when the device code has run out.
inline constexpr std::string_view kDeviceCodeExpired =
    "device code expired \u2014 press r to restart";

struct loginModel {
  std::shared_ptr<Session> session;
  tui::Spinner spinner;
  int width = 0;
  int height = 0;
  std::string userCode;                           // the code the user confirms in the browser
  std::string url;                                // the verification address shown
  std::string device;                             // the device code polled with
  int64_t interval = 5;                           // seconds between polls
  std::chrono::system_clock::time_point expires;  // when the device code runs out
  std::string err;                                // the error banner; empty when none
  // Why the login is shown when the saved session could not be renewed at
  // start (a muted line under the card; the login goes on).
  std::string notice;
  bool polling = false;  // a poll chain is running
  bool started = false;  // a device code arrived since the last keyboard restart

  Origin origin;          // of the current request chain
  int64_t pollEvery = 0;  // the interval the last scheduled poll waits
  Clock clock = SystemClock();

  // The form the view last chose and what the choice depends on: the size,
  // the code and address shown and the width of the status line (the rest of
  // the tallest form is fixed). Finding a form means drawing the tallest
  // screen, which a spinner tick or a key press need not do again.
  struct layoutChoice {
    int width = -1;
    int height = -1;
    std::string code;
    std::string address;
    int statusWidth = -1;
    size_t form = 0;
  };
  mutable layoutChoice layoutChosen;

  void SetSize(int w, int h) {
    width = w;
    height = h;
  }
  // The spinner's first tick and the device-code request.
  tui::Cmd Init();
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

  // Begins a new generation and asks for a device code (20 seconds at most).
  tui::Cmd startLogin();
  // After `interval` seconds (5 when not positive), a loginPollMsg; the poll
  // itself (15 seconds at most) is the command that message leads to.
  tui::Cmd poll();
  // Whether the view draws the spinner: while a code is requested and while
  // the approval is awaited.
  bool spinnerShown() const;
  // The spinner's next tick, unless one is on its way.
  tui::Cmd turnSpinner();
};

// A fresh login screen: spinner turning, interval 5, nothing requested yet.
loginModel newLoginModel(std::shared_ptr<Session> session, Clock clock, int width, int height);

// The width set on the login card for a terminal `width` wide: that width,
// but at least 40, less 4, and at most 72.
int loginCardWidth(int width);

// What one poll answer means for the screen: loginApprovedMsg,
// loginPendingMsg (with the interval the service asked for, or `interval`
// (+5 for "slow_down")), or errMsg.
tui::Msg pollResultMsg(const api::PollDeviceResult& result, int64_t interval, const Origin& origin);

// A duration as hours, minutes and seconds without leading zero units, after
// rounding to whole seconds (halves away from zero): "14m59s", "59s",
// "1h0m5s", "0s", "-2s".
std::string formatRemaining(std::chrono::nanoseconds d);

}  // namespace zelvo::ui
