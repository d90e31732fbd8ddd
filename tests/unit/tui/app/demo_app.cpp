// A small program on the terminal runtime, driven by the pty tests: it shows
// the last key, counts clicks on a button, runs a child process with the
// terminal released, and can crash on request. It asks for focus reports.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tui/program.h"
#include "tui/style.h"
#include "tui/zone.h"

namespace {

using namespace zelvo::tui;

struct ChildDoneMsg {
  int status;
};

class DemoModel : public Model {
 public:
  // Its own window title, which the user's replaces again on the way out.
  Cmd Init() override { return WriteToTerminal("\x1b]2;demo\x1b\\"); }

  Cmd Update(const Msg& msg) override {
    if (const auto* k = std::any_cast<KeyMsg>(&msg)) {
      if (k->key == "q" || k->key == "ctrl+c") return Quit();
      if (k->key == "!") std::abort();
      if (k->key == "r") {
        // The child reads a line from the terminal itself and echoes it.
        return WithTerminalReleased([] {
          const int st =
              std::system("printf 'child: type a line\\n'; read line; echo \"got:$line\"");
          return Msg(ChildDoneMsg{st});
        });
      }
      last_key_ = k->key;
    } else if (const auto* m = std::any_cast<MouseMsg>(&msg)) {
      if (m->IsClick() && zone::InBounds("button", *m)) ++clicks_;
      if (m->IsWheel()) last_key_ = m->button == MouseButton::WheelUp ? "wheel up" : "wheel down";
    } else if (const auto* s = std::any_cast<WindowSizeMsg>(&msg)) {
      width_ = s->width;
      height_ = s->height;
    } else if (const auto* p = std::any_cast<PasteMsg>(&msg)) {
      last_key_ = "paste of " + std::to_string(p->text.size()) + " bytes";
    } else if (const auto* c = std::any_cast<ChildDoneMsg>(&msg)) {
      child_ = c->status == 0 ? "ok" : "failed";
    }
    return nullptr;
  }

  std::string View() const override {
    const Style title = Style().Bold().Foreground("#3ecf9a");
    const Style button = Style().Border(RoundedBorder()).Padding(0, 1);
    std::string body = JoinVertical(
        kLeft, title.Render("demo " + std::to_string(width_) + "x" + std::to_string(height_)),
        "last key: " + last_key_, "clicks: " + std::to_string(clicks_), "child: " + child_,
        zone::Mark("button", button.Render("click me")));
    return zone::Scan(body);
  }

 private:
  int width_ = 0, height_ = 0;
  int clicks_ = 0;
  std::string last_key_ = "none";
  std::string child_ = "none";
};

}  // namespace

int main() {
  Program program(std::make_unique<DemoModel>(), ProgramOptions{.alt_screen = true,
                                                                .mouse_cell_motion = true,
                                                                .save_title = true,
                                                                .focus_reporting = true});
  if (zelvo::Status st = program.Run(); !st) {
    std::fprintf(stderr, "error: %s\n", st.error().Message().c_str());
    return 1;
  }
  return 0;
}
