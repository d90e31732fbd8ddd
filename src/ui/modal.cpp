/*
 * Decides whether the GnuPG dialog is due, draws it centred in the terminal and turns keys and
 * clicks into commands. The dialog changes only its own focus; its two ways out are messages,
 * navigateMsg and dismissGPGMissingMsg, which are handled elsewhere. Update finds a clicked button
 * by the zone ids that View marks, so the ids in both must stay the same.
 */
#include "ui/modal.h"

#include <algorithm>

#include "tui/layout.h"
#include "tui/zone.h"
#include "ui/msgs.h"
#include "ui/styles/theme.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

#if defined(_WIN32)
constexpr std::string_view kOSName = "Windows";
constexpr std::string_view kDownloadURL = "https://gpg4win.org/download.html";
#elif defined(__APPLE__)
constexpr std::string_view kOSName = "macOS";
constexpr std::string_view kDownloadURL = "https://gpgtools.org/";
#else
// Any system that is neither Windows nor macOS takes this name and address.
constexpr std::string_view kOSName = "Linux";
constexpr std::string_view kDownloadURL = "https://gnupg.org/download/";
#endif

tui::Cmd toSettings() { return navigateCmd(ScreenSettings); }

tui::Cmd dismiss() {
  return [] { return tui::Msg(dismissGPGMissingMsg{}); };
}

// Both forms of a button are equally wide, so the row never shifts.
std::string button(std::string_view label, bool focused) {
  // Either form adds two columns on each side, so "dismiss" takes 11 columns with or without the
  // focus. The arrow is one column but three bytes, so byte lengths differ.
  std::string text = focused ? "\u25b8 " : "[ ";
  text += label;
  text += focused ? "  " : " ]";
  return text;
}

}  // namespace

bool needsGPGInstallPrompt(Session& session) {
  // An empty optional means that no answer is known yet, and then the dialog stays away rather
  // than appear before the search for gpg has ended.
  const std::optional<bool> found = session.GPGFound();
  return found.has_value() && !*found && TrimSpace(session.Cfg().SecretKeyFile).empty();
}

tui::Cmd gpgMissingModal::Update(const tui::Msg& msg) {
  if (const auto* mouse = std::any_cast<tui::MouseMsg>(&msg)) {
    if (!mouse->IsClick()) return {};
    if (tui::zone::InBounds("gpg-modal-settings", *mouse)) return toSettings();
    if (tui::zone::InBounds("gpg-modal-dismiss", *mouse)) return dismiss();
    return {};
  }
  const auto* key = std::any_cast<tui::KeyMsg>(&msg);
  if (key == nullptr) return {};
  const std::string& k = key->key;
  if (k == "tab" || k == "left" || k == "right" || k == "h" || k == "l") {
    // With two buttons every direction is the same swap, 0 to 1 and 1 to 0, so focus must hold one
    // of these values.
    focus = 1 - focus;
    return {};
  }
  if (k == "s") return toSettings();
  if (k == "esc") return dismiss();
  if (k == "enter") return focus == 1 ? dismiss() : toSettings();
  return {};
}

std::string gpgMissingModal::View() const {
  using styles::Muted;
  const std::string buttons = tui::JoinHorizontal(
      tui::kTop,
      tui::zone::Mark("gpg-modal-settings",
                      styles::Warn.Render(button("open settings", focus == 0))),
      "   ", tui::zone::Mark("gpg-modal-dismiss", Muted.Render(button("dismiss", focus == 1))));
  std::string install = "Download / install for ";
  install += kOSName;
  install += ":";
  const std::string body = tui::JoinVertical(
      tui::kLeft,
      std::vector<std::string>{
          styles::Strong.Render("GnuPG required"),
          "",
          Muted.Render("This app decrypts messages with your local OpenPGP secret key."),
          Muted.Render("It integrates with GnuPG (gpg) on your machine \u2014 keys stay in"),
          Muted.Render("your system keyring and are never uploaded."),
          "",
          styles::Warn.Render("gpg was not found on your PATH."),
          "",
          Muted.Render(install),
          styles::Accent.Render(kDownloadURL),
          "",
          Muted.Render("Prefer not to install GnuPG? Export an armored secret key"),
          Muted.Render("(.asc) and set its path in Settings instead."),
          "",
          buttons,
          "",
          styles::HelpBar.Render(styles::HelpPair("\u23ce/s", "settings") +
                                 styles::HelpPair("esc", "dismiss")),
      });
  // A terminal 70 wide gives a box of 62; from 80 on it stays at 72, and at 56 or less it is 48.
  const int box = std::clamp(width - 8, 48, 72);
  return tui::Place(width, height, tui::kCenter, tui::kCenter,
                    styles::Modal.Width(box).Render(body));
}

}  // namespace zelvo::ui
