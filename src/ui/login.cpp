#include "ui/login.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <utility>
#include <vector>

#include "tui/layout.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/actions.h"
#include "ui/msgs.h"
#include "ui/styles/error_banner.h"
#include "ui/styles/logo.h"
#include "ui/styles/theme.h"
#include "util/context.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kPollTimeout = std::chrono::seconds(15);
constexpr int64_t kDefaultInterval = 5;
constexpr int64_t kSlowDownStep = 5;
constexpr int kMinLayoutWidth = 40;
constexpr int kMaxCardWidth = 72;
// Narrow enough for the one-line logo.
constexpr int kCompactLogoWidth = 40;

}  // namespace

loginModel newLoginModel(std::shared_ptr<Session> session, Clock clock, int width, int height) {
  loginModel m;
  m.session = std::move(session);
  m.spinner.SetStyle(styles::Accent);
  m.width = width;
  m.height = height;
  m.interval = kDefaultInterval;
  m.clock = std::move(clock);
  return m;
}

tui::Cmd loginModel::Init() { return tui::Batch(turnSpinner(), startLogin()); }

tui::Cmd loginModel::startLogin() {
  origin = Origin::Next("login");
  return [session = session, o = origin]() -> tui::Msg {
    const Context ctx = Context::Background().WithTimeout(kStartTimeout);
    auto code = session->Client().StartDeviceCode(ctx, kDeviceName);
    if (!code) return errMsg{code.error(), o.tag};
    return loginStartedMsg{*std::move(code), o.gen};
  };
}

tui::Cmd loginModel::poll() {
  const int64_t every = interval > 0 ? interval : kDefaultInterval;
  pollEvery = every;
  return tui::Tick(std::chrono::seconds(every),
                   [every, g = origin.gen](std::chrono::system_clock::time_point) {
                     return tui::Msg(loginPollMsg{every, g});
                   });
}

bool loginModel::spinnerShown() const { return polling || (!started && err.empty()); }

tui::Cmd loginModel::turnSpinner() { return spinner.Start(); }

tui::Msg pollResultMsg(const api::PollDeviceResult& result, int64_t interval,
                       const Origin& origin) {
  const uint64_t gen = origin.gen;
  if (result.Err) {
    if (const auto* api_err = As<api::APIError>(*result.Err)) {
      const std::string& state = api_err->Message;
      if (state == "expired_token")
        return errMsg{Error(std::string(kDeviceCodeExpired)), origin.tag};
      if (state == "authorization_pending") {
        return loginPendingMsg{api_err->Interval >= 1 ? api_err->Interval : interval, gen};
      }
      if (state == "slow_down") {
        return loginPendingMsg{
            api_err->Interval >= 1 ? api_err->Interval : interval + kSlowDownStep, gen};
      }
    }
    return errMsg{*result.Err, origin.tag};
  }
  if (result.Response && !result.Response->AccessToken.empty()) {
    return loginApprovedMsg{*result.Response, gen};
  }
  return loginPendingMsg{interval, gen};
}

tui::Cmd loginModel::Update(const tui::Msg& msg) {
  if (const auto* m = std::any_cast<loginStartedMsg>(&msg)) {
    if (!origin.Mine(m->gen)) return {};
    const api::DeviceCodeResponse& code = m->code;
    polling = true;
    started = true;
    err.clear();
    userCode = StripControlOneLine(code.UserCode);
    url = StripControlOneLine(code.VerificationURIComplete.empty() ? code.VerificationURI
                                                                   : code.VerificationURIComplete);
    device = code.DeviceCode;
    interval = code.Interval < 1 ? kDefaultInterval : code.Interval;
    expires = clock() + std::chrono::seconds(code.ExpiresIn);
    return tui::Batch(poll(), turnSpinner());
  }
  if (const auto* m = std::any_cast<loginPendingMsg>(&msg)) {
    if (!origin.Mine(m->gen) || !polling) return {};
    if (m->interval > 0) interval = m->interval;
    if (clock() > expires) {
      err = kDeviceCodeExpired;
      polling = false;
      return {};
    }
    return poll();
  }
  if (const auto* m = std::any_cast<loginApprovedMsg>(&msg)) {
    if (!origin.Mine(m->gen) || !polling) return {};
    polling = false;
    // The tokens are stored (and their file written) off the interface
    // thread; the splash follows once they are.
    return [session = session, t = m->tokens, o = origin.tag]() -> tui::Msg {
      if (Status st = session->OnTokens(t.AccessToken, t.RefreshToken, t.ExpiresIn, t.Scope); !st) {
        return errMsg{st.error(), o};
      }
      return navigateMsg{ScreenSplash};
    };
  }
  if (const auto* m = std::any_cast<loginPollMsg>(&msg)) {
    if (!origin.Mine(m->gen) || !polling) return {};
    return [session = session, device = device, every = m->every, o = origin]() -> tui::Msg {
      const Context ctx = Context::Background().WithTimeout(kPollTimeout);
      return pollResultMsg(session->Client().PollDevice(ctx, device), every, o);
    };
  }
  if (std::any_cast<tui::SpinnerTickMsg>(&msg) != nullptr) {
    // The spinner turns only while it is drawn (a code requested, or the
    // approval awaited): on the error banner nothing moves, and nothing is
    // drawn again. A restart turns it again.
    return spinner.Update(msg, spinnerShown());
  }
  if (const auto* m = std::any_cast<errMsg>(&msg)) {
    // Only this screen's own requests report here; a late failure of a
    // screen left behind must not stop the login.
    if (!origin.Mine(*m)) return {};
    err = StripControlOneLine(m->Error());
    polling = false;
    return {};
  }
  if (const auto* key = std::any_cast<tui::KeyMsg>(&msg)) {
    const std::optional<LoginKey> act = LoginKeys().Find(key->key);
    if (act == LoginKey::kRestart) {
      err.clear();
      started = false;
      return tui::Batch(startLogin(), turnSpinner());
    }
    if (act == LoginKey::kQuit) return tui::Quit();
    return {};
  }
  if (const auto* mouse = std::any_cast<tui::MouseMsg>(&msg)) {
    if (mouse->IsClick() && tui::zone::InBounds("login-restart", *mouse)) {
      err.clear();
      return startLogin();
    }
    return {};
  }
  return spinner.Update(msg);
}

int loginCardWidth(int width) {
  return std::min(std::max(width, kMinLayoutWidth) - 4, kMaxCardWidth);
}

namespace {

// How much of the screen the login may take, from the roomiest form down:
// the logo (block letters where the width allows them, or one line, or
// none), the card's frame and blank rows, and the sentence under the heading.
// The first form that fits the height is drawn.
struct loginLayout {
  int logoWidth;  // the width Logo is asked for; 0: no logo
  bool roomy;     // the card's blank rows and padding, the code badge's margin
  bool sentence;  // "Approve this device …" in the card
};
constexpr loginLayout kLayouts[] = {
    {-1, true, true},  // the logo for the width
    {kCompactLogoWidth, true, true},
    {kCompactLogoWidth, false, true},
    {0, false, false},
};

// `text` cut to at most `n` code points, with "…" where it was cut.
std::string cutRunes(const std::string& text, size_t n) {
  if (RuneCount(text) <= n) return text;
  return n == 0 ? std::string() : FirstRunes(text, n - 1) + "\u2026";
}

}  // namespace

namespace {

// What the login screen draws in every layout, worked out once per frame.
struct LoginParts {
  int d = 0;  // the width laid out for: never less than the narrowest layout
  int cardWidth = 0;
  int inside = 0;      // the card's inside
  std::string status;  // the waiting line, or empty
  std::string address;
  std::string code;
  bool showCode = false;
  std::string restart;
  std::string help;
  std::string banner;
};

// The code, the address and the waiting line; while the code is still asked
// for, the request line in as many rows as the code will take.
std::string codeBody(const loginModel& m, const LoginParts& p, const loginLayout& l, bool worst) {
  const tui::Style badge = l.roomy ? styles::CodeBadge : styles::CodeBadge.Margin(0, 0);
  std::vector<std::string> rows;
  if (l.sentence) {
    rows = {styles::Muted.Render("enter this code"), badge.Render(p.code)};
    if (l.roomy) rows.emplace_back();
    rows.push_back(styles::Muted.Render("open"));
    rows.push_back(styles::Accent.Render(p.address));
    if (l.roomy) rows.emplace_back();
  } else {
    rows = {badge.Render(p.code), styles::Accent.Render(p.address)};
  }
  rows.push_back(p.status);
  std::string body = tui::JoinVertical(tui::kCenter, rows);
  if (p.showCode || worst) return body;
  const int height = tui::Height(body);
  std::vector<std::string> lines(static_cast<size_t>(height));
  lines[static_cast<size_t>((height - 1) / 2)] =
      m.spinner.View() + " " + styles::Muted.Render("requesting device code\u2026");
  return tui::JoinVertical(tui::kCenter, lines);
}

std::string loginCard(const loginModel& m, const LoginParts& p, const loginLayout& l, bool worst) {
  std::vector<std::string> rows = {styles::Heading.Render("Device login")};
  if (l.roomy) rows.emplace_back();
  if (l.sentence) {
    // Wrapped to the card's inside beforehand, so no line is wider than
    // the card and none is cut by it.
    for (const std::string& line : styles::WrapPlain(
             "Approve this device in your browser. Your password never enters the TUI.",
             p.inside)) {
      rows.push_back(styles::Muted.Render(line));
    }
    rows.emplace_back();
  }
  rows.push_back(codeBody(m, p, l, worst));
  const tui::Style frame = l.roomy ? styles::Modal : styles::Modal.Padding(0, 3);
  return frame.Width(p.cardWidth).Align(tui::kCenter).Render(tui::JoinVertical(tui::kCenter, rows));
}

// The screen in one layout; `worst` draws it as tall as it gets (a code
// shown and an error banner), which decides the layout, so that the logo
// and the card keep their form when the code or an error arrives.
std::string loginScreen(const loginModel& m, const LoginParts& p, const loginLayout& l,
                        bool worst) {
  std::string banner = p.banner;
  if (worst && banner.empty()) banner = styles::ErrorBanner("x", p.cardWidth + 2);
  std::vector<std::string> column;
  if (l.logoWidth != 0) {
    column.push_back(styles::Logo(l.logoWidth < 0 ? p.d : l.logoWidth));
    column.emplace_back();
  }
  column.push_back(loginCard(m, p, l, worst));
  if (l.logoWidth != 0) column.emplace_back();
  column.push_back(banner);
  if (!m.notice.empty()) {
    column.push_back(styles::Muted.Render(tui::Truncate(m.notice, std::max(p.d - 2, 1))));
  }
  column.push_back(p.restart);
  if (l.logoWidth != 0) column.emplace_back();
  column.push_back(p.help);
  return tui::JoinVertical(tui::kCenter, column);
}

}  // namespace

const KeyMap<LoginKey>& LoginKeys() {
  static const KeyMap<LoginKey> keys({
      {LoginKey::kRestart, {"r", "R"}, OnLine("r", "restart")},
      {LoginKey::kQuit, {"q", "ctrl+c"}, OnLine("q", "quit")},
  });
  return keys;
}

std::string loginModel::View() const {
  LoginParts p;
  p.d = std::max(width, kMinLayoutWidth);
  p.cardWidth = loginCardWidth(width);
  p.inside = p.cardWidth - styles::Modal.GetHorizontalPadding();
  // The status line: the longest wording that fits the card's inside, so
  // the card's column never wraps.
  if (polling) {
    const std::string left = formatRemaining(expires - clock());
    for (const std::string& text : {"waiting for approval \u00b7 expires in " + left,
                                    "waiting \u00b7 expires in " + left, "expires in " + left}) {
      p.status = spinner.View() + " " + styles::Muted.Render(text);
      if (tui::Width(p.status) <= p.inside) break;
    }
  }
  // The address stays on one line of the card: at most as long as the
  // card's inside, which is narrower than the terminal width less 8.
  p.address = cutRunes(url, static_cast<size_t>(std::min(p.d - 8, p.inside)));
  p.code = cutRunes(userCode, static_cast<size_t>(std::max(1, p.inside - 4)));
  p.showCode = started || !err.empty();
  p.restart =
      tui::zone::Mark("login-restart", HotkeyBracket("restart login", U'r', false, styles::Muted));
  p.help = styles::HelpBar.Render(LoginKeys().HelpLine());
  p.banner = err.empty() ? "" : styles::ErrorBanner(err, p.cardWidth + 2);

  const int statusWidth = tui::Width(p.status);
  if (layoutChosen.width != width || layoutChosen.height != height || layoutChosen.code != p.code ||
      layoutChosen.address != p.address || layoutChosen.statusWidth != statusWidth) {
    size_t form = std::size(kLayouts) - 1;
    if (height <= 0) {
      form = 0;
    } else {
      for (size_t i = 0; i < std::size(kLayouts); ++i) {
        if (tui::Height(loginScreen(*this, p, kLayouts[i], true)) <= height) {
          form = i;
          break;
        }
      }
    }
    layoutChosen = layoutChoice{width, height, p.code, p.address, statusWidth, form};
  }
  return tui::Place(width, height, tui::kCenter, tui::kCenter,
                    loginScreen(*this, p, kLayouts[layoutChosen.form], false));
}

std::string formatRemaining(std::chrono::nanoseconds d) {
  constexpr int64_t kSecond = 1'000'000'000;
  int64_t secs = d.count() / kSecond;
  const int64_t rest = d.count() % kSecond;
  if (rest >= kSecond / 2) ++secs;
  if (rest <= -kSecond / 2) --secs;

  std::string out = secs < 0 ? "-" : "";
  const uint64_t total = secs < 0 ? 0 - static_cast<uint64_t>(secs) : static_cast<uint64_t>(secs);
  const uint64_t h = total / 3600;
  const uint64_t m = total % 3600 / 60;
  const uint64_t s = total % 60;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  out += std::to_string(s) + "s";
  return out;
}

}  // namespace zelvo::ui
