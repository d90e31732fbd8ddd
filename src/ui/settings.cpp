/*
 * Turns keys, clicks and command results into changes to one settings form, and hands slow work to
 * commands that run in the background. The start command gathers the settings and the GnuPG key
 * list into one message, and Update copies the settings in before it handles the key outcome,
 * since choosing a key needs the configured fingerprint. From then on keys go through handleKey
 * and clicks through Update, and both end in the same save, logout and generate methods. Commands
 * capture copies of the form's values and report back through messages, so they never touch the
 * model itself.
 */
#include "ui/settings.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "config/config.h"
#include "crypto/fingerprint.h"
#include "crypto/gpg_path.h"
#include "crypto/keyring.h"
#include "tui/layout.h"
#include "tui/widgets/text_edit.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/actions.h"
#include "ui/progress.h"
#include "ui/styles/error_banner.h"
#include "ui/styles/theme.h"
#include "ui/unlock.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

// Floor for the inputs' width: a screen 80 columns wide gives 80 - 14 = 66, one of 30 would give
// 16 and gets 24 instead.
constexpr int kMinInputWidth = 24;
constexpr int kShortTail = 8;
constexpr int kButtons = 3;

// The name after `current` in `names`, round; the first for a name not there.
template <size_t N>
std::string nextOf(const std::array<std::string_view, N>& names, std::string_view current) {
  // A name that is not in the list leaves `at` at the end, which becomes index 0. Otherwise the
  // modulo closes the ring: with three names, index 2 goes to (2 + 1) % 3 = 0.
  const auto* at = std::find(names.begin(), names.end(), current);
  const size_t next = at == names.end() ? 0 : (static_cast<size_t>(at - names.begin()) + 1) % N;
  return std::string(names[next]);
}

// `text` wrapped to `width` columns, each line in `style`: a narrow terminal
// gets more lines rather than text past the panel's edge.
}  // namespace

// Lets a short key ID in the settings stand for the full fingerprint gpg lists: a configured
// "89ABCDEF" matches a listed fingerprint ending in those 8 characters. Anything shorter than 8
// must be equal as a whole. The comparison is case-sensitive. Two empty strings do not match, so
// having no key configured selects nothing here.
bool fingerprintMatches(std::string_view listed, std::string_view configured) {
  if (listed.empty() || configured.empty()) return false;
  if (listed == configured) return true;
  return listed.size() >= kShortTail && configured.size() >= kShortTail &&
         listed.substr(listed.size() - kShortTail) ==
             configured.substr(configured.size() - kShortTail);
}

settingsModel newSettingsModel(std::shared_ptr<Session> session) {
  settingsModel m;
  m.session = std::move(session);
  m.origin = Origin::Next("settings");
  // A tag apart from `origin`, so Update can tell a failed logout from a failed gpg call and leave
  // the key panel alone.
  m.logoutOrigin = Origin::Next("settings-logout");
  m.inputs[0].SetPlaceholder(config::kDefaultBaseURL);
  m.inputs[1].SetPlaceholder(kKeyFilePlaceholder);
  (void)m.inputs[0].Focus();  // Init starts the blinking
  m.source = std::string(config::kDefaultKeySource);
  m.theme = std::string(config::kDefaultTheme);
  m.notify = std::string(config::kDefaultNotify);
  return m;
}

void settingsModel::SetSize(int w, int h) {
  width = w;
  height = h;
  for (tui::TextInput& in : inputs) in.SetWidth(std::max(kMinInputWidth, w - 14));
}

// The returned function does the waiting, so building it is cheap. It holds its own share of the
// session and touches no model. Settings and key outcome travel in one message, which fixes the
// order in which Update applies them.
tui::Cmd settingsStartCmd(std::shared_ptr<Session> session, std::string origin) {
  return [session = std::move(session), origin = std::move(origin)]() -> tui::Msg {
    settingsStartMsg m;
    m.cfg = session->Cfg();
    m.gpgFound = crypto::GPGAvailable();
    if (auto dir = config::Dir()) m.configDir = *dir;
    // An unset variable leaves gnupgHome empty, which the privacy notes show as ~/.gnupg.
    if (const char* home = std::getenv("GNUPGHOME"); home != nullptr) {
      m.gnupgHome = StripControlOneLine(home);
    }
    // A missing gpg counts as an empty key list, not an error; gpgFound is what tells the two
    // apart on screen. `keys` stays in scope in the last branch, where its error is read and
    // tagged so that this screen accepts it.
    if (!m.gpgFound) {
      m.outcome = gpgKeysMsg{};
    } else if (auto keys = crypto::ListGPGSecretKeys()) {
      m.outcome = gpgKeysMsg{*std::move(keys)};
    } else {
      m.outcome = errMsg{keys.error(), origin};
    }
    return m;
  };
}

tui::Cmd settingsModel::Init() {
  return tui::Batch(inputs[static_cast<size_t>(focus)].Focus(),
                    settingsStartCmd(session, origin.tag));
}

// Empty settings become their defaults here, while unknown names are kept as read. cfgTheme and
// cfgNotify are taken after that step, so a setting that was merely empty does not count as
// changed when save compares.
void settingsModel::takeSettings(const config::Config& cfg) {
  inputs[0].SetValue(cfg.BaseURL);
  inputs[1].SetValue(cfg.SecretKeyFile);
  source = cfg.KeySource.empty() ? std::string(config::kDefaultKeySource) : cfg.KeySource;
  cfgFingerprint = cfg.GPGFingerprint;
  theme = cfg.Theme.empty() ? std::string(config::kDefaultTheme) : cfg.Theme;
  cfgTheme = theme;
  notify = cfg.Notify.empty() ? std::string(config::kDefaultNotify) : cfg.Notify;
  cfgNotify = notify;
}

void settingsModel::cycleTheme() {
  theme = nextOf(config::kThemes, theme);
  // The palette is chosen once, before the first screen is drawn.
  status = "theme: " + theme + " (from the next start)";
}

void settingsModel::cycleNotify() {
  notify = nextOf(config::kNotifyModes, notify);
  status = "notify: " + notify;
  if (notify == "desktop") status += " (while the terminal window is not focused)";
}

tui::Cmd settingsModel::startGenerating() {
  generating = true;
  err.clear();
  status = "generating OpenPGP key\u2026";
  return generateGPGKeyCmd(origin.tag);
}

// Forward the ring runs base URL, key file, key list, buttons and back to the base URL; backward
// it is reversed. Without keys the list is skipped both ways, so "shift+tab" from the buttons
// lands on the key file. Each move blurs both inputs first, so that at most one has the keyboard.
void settingsModel::cycleFocus(int direction) {
  auto blur = [&] {
    for (tui::TextInput& in : inputs) in.Blur();
  };
  auto toInput = [&](int i) {
    blur();
    mode = 0;
    focus = i;
    (void)inputs[static_cast<size_t>(i)].Focus();
  };
  auto toButtons = [&] {
    blur();
    mode = 2;
    // The buttons are entered at save from either direction, whichever one was used last.
    cursor.Jump(0, kButtons, kButtons);
  };
  auto toList = [&] {
    blur();
    mode = 1;
  };
  const bool has_keys = !gpgKeys.empty();
  if (direction > 0) {
    if (mode == 0 && focus == 0) {
      toInput(1);
    } else if (mode == 0) {
      if (has_keys) {
        toList();
        // Tabbing forward into a list with nothing chosen picks the first key, and a later save
        // stores that choice. Going backward leaves -1 in place until up or down is pressed.
        if (gpgIdx == -1) gpgIdx = 0;
      } else {
        toButtons();
      }
    } else if (mode == 1) {
      toButtons();
    } else {
      toInput(0);
    }
    return;
  }
  if (mode == 0 && focus == 0) {
    toButtons();
  } else if (mode == 0) {
    toInput(0);
  } else if (mode == 2 && has_keys) {
    toList();
  } else {
    toInput(1);  // from the list, or from the buttons when there is no list
  }
}

// The indexes follow the order in which the buttons are drawn; anything past logout means back.
tui::Cmd settingsModel::runAction() {
  if (cursor.Index == 0) return save();
  if (cursor.Index == 1) return logout();
  return navigateCmd(ScreenInbox);
}

// Takes the form's values now and writes them later, so edits made while the command runs do not
// slip into this save. The success text is also composed now, against the settings as loaded, but
// is shown only if the write succeeds.
tui::Cmd settingsModel::save() {
  const std::string base_url = inputs[0].Value();
  const std::string key_file = inputs[1].Value();
  const bool selected = gpgIdx >= 0 && gpgIdx < static_cast<int>(gpgKeys.size());
  // No selection stores an empty fingerprint. The range check also covers an index of -1, which
  // must not reach the cast to size_t.
  const std::string fingerprint = selected ? gpgKeys[static_cast<size_t>(gpgIdx)].Fingerprint : "";
  std::string saved = "saved \u00b7 source=" + source;
  if (!fingerprint.empty()) saved += " \u00b7 gpg=" + crypto::ShortFingerprint(fingerprint);
  if (theme != cfgTheme) saved += " \u00b7 theme=" + theme + " from the next start";
  if (notify != cfgNotify) saved += " \u00b7 notify=" + notify;
  return [session = session, base_url, key_file, fingerprint, src = source, thm = theme,
          ntf = notify, saved]() -> tui::Msg {
    // Capturing by reference is fine here because UpdateConfig runs the change before it returns.
    // An error does not mean that nothing changed: after a failed write the new settings are still
    // in force for this run.
    Status st = session->UpdateConfig([&](config::Config& cfg) {
      cfg.BaseURL = base_url;
      cfg.SecretKeyFile = key_file;
      cfg.KeySource = src;
      cfg.GPGFingerprint = fingerprint;
      cfg.Theme = thm;
      cfg.Notify = ntf;
    });
    if (!st) return configSavedMsg{st.error(), ""};
    return configSavedMsg{std::nullopt, saved};
  };
}

tui::Cmd settingsModel::logout() {
  return [session = session, o = logoutOrigin.tag]() -> tui::Msg {
    // The login screen follows only a successful logout; a failure stays on this screen as an
    // error under logoutOrigin.
    if (Status st = session->Logout(); !st) return errMsg{st.error(), o};
    return navigateMsg{ScreenLogin};
  };
}

tui::Cmd settingsModel::Update(const tui::Msg& msg) {
  // Messages not handled below, such as the cursor's blink, go to the focused input, and nowhere
  // when the list or the buttons have the keyboard.
  auto passOn = [&]() -> tui::Cmd {
    if (mode != 0) return {};
    return inputs[static_cast<size_t>(focus)].Update(msg);
  };

  if (const auto* m = std::any_cast<settingsStartMsg>(&msg)) {
    loaded = true;
    gpgFound = m->gpgFound;
    configDir = m->configDir;
    gnupgHome = m->gnupgHome;
    // Must come before the outcome is handled: the key list is matched against cfgFingerprint,
    // which is set here.
    takeSettings(m->cfg);
    if (!m->outcome.has_value()) return {};
    // The outcome is itself a message, a key list or an error, and takes the same branches below
    // as one that arrives alone.
    return Update(m->outcome);
  }
  if (const auto* m = std::any_cast<gpgKeysMsg>(&msg)) {
    gpgKeys = m->keys;
    gpgErr.clear();
    // A new list makes the old index meaningless, so the choice is worked out afresh and the first
    // matching key wins.
    gpgIdx = -1;
    for (size_t i = 0; i < gpgKeys.size(); ++i) {
      if (fingerprintMatches(gpgKeys[i].Fingerprint, cfgFingerprint)) {
        gpgIdx = static_cast<int>(i);
        break;
      }
    }
    // A sole key is chosen even when it does not match the configured one; with two or more and no
    // match, nothing is chosen.
    if (gpgIdx == -1 && gpgKeys.size() == 1) gpgIdx = 0;
    return {};
  }
  if (const auto* m = std::any_cast<statusMsg>(&msg)) {
    status = m->text;
    return {};
  }
  if (const auto* m = std::any_cast<errMsg>(&msg)) {
    const bool loggingOut = logoutOrigin.Mine(*m);
    // Errors tagged by other requests are ignored here, so they do not appear as this screen's
    // own.
    if (!origin.Mine(*m) && !loggingOut) return {};
    generating = false;
    DropProgress(status);
    // gpg's and the service's words: drawn only cleaned.
    err = StripControlOneLine(m->Error());
    // gpgErr replaces the key list in its panel, so a logout failure goes to the banner alone.
    if (!loggingOut) gpgErr = err;
    return {};
  }
  if (const auto* m = std::any_cast<configSavedMsg>(&msg)) {
    if (m->err) {
      err = StripControlOneLine(m->err->Message());
    } else {
      err.clear();
      status = m->status;
    }
    return {};
  }
  if (const auto* mouse = std::any_cast<tui::MouseMsg>(&msg)) {
    if (!mouse->IsClick()) return passOn();
    // Zone names carry the row's index, as the view marks them, so both must count over the same
    // gpgKeys.
    for (size_t i = 0; i < gpgKeys.size(); ++i) {
      if (tui::zone::InBounds("gpg-" + std::to_string(i), *mouse)) {
        for (tui::TextInput& in : inputs) in.Blur();
        gpgIdx = static_cast<int>(i);
        mode = 1;
        status = "selected " + crypto::ShortFingerprint(gpgKeys[i].Fingerprint);
        return {};
      }
    }
    // The offer to generate exists only when gpg is there and holds no keys; the "n" shortcut
    // checks the same two conditions.
    if (gpgFound && gpgKeys.empty() && !generating && tui::zone::InBounds("gpg-generate", *mouse)) {
      return startGenerating();
    }
    if (tui::zone::InBounds("set-save", *mouse)) return save();
    if (tui::zone::InBounds("set-logout", *mouse)) return logout();
    if (tui::zone::InBounds("set-back", *mouse)) return navigateCmd(ScreenInbox);
    // A click on a field puts the keyboard there.
    for (int i = 0; i < 2; ++i) {
      if (!generating && tui::zone::InBounds("set-input-" + std::to_string(i), *mouse)) {
        for (tui::TextInput& in : inputs) in.Blur();
        mode = 0;
        focus = i;
        return inputs[static_cast<size_t>(i)].Focus();
      }
    }
    return passOn();
  }
  if (const auto* key = std::any_cast<tui::KeyMsg>(&msg)) return handleKey(*key, msg);
  return passOn();
}

tui::Cmd settingsModel::handleKey(const tui::KeyMsg& key, const tui::Msg& msg) {
  if (generating) return {};
  // A field takes every printable key: "1", "q" and "n" are text there.
  if (mode == 0 && tui::textedit::IsTextKey(key.key)) {
    // Text keys go to the field before the key table is asked, so a shortcut letter cannot act
    // while someone is typing.
    return inputs[static_cast<size_t>(focus)].Update(msg);
  }
  // A key bound in neither way becomes kOther and falls through to the end, where a focused field
  // still gets it. That is how the arrow keys move within a field, whose table does not bind them.
  const std::optional<SettingsKey> act =
      (mode == 0 ? SettingsFieldKeys() : SettingsKeys()).Find(key.key);
  const int n = static_cast<int>(gpgKeys.size());
  switch (act.value_or(SettingsKey::kOther)) {
    case SettingsKey::kSourceAuto:
      source = "auto";
      status = "key source: auto (prefer GnuPG)";
      return {};
    case SettingsKey::kSourceGPG:
      source = "gpg";
      status = "key source: GnuPG keyring";
      return {};
    case SettingsKey::kSourceFile:
      source = "file";
      status = "key source: key file";
      return {};
    case SettingsKey::kTheme:
      cycleTheme();
      return {};
    case SettingsKey::kNotify:
      cycleNotify();
      return {};
    case SettingsKey::kQuit:
      return tui::Quit();
    case SettingsKey::kGenerate:
      if (gpgFound && gpgKeys.empty()) return startGenerating();
      // With gpg missing or keys already present the key is not used up: in a field it goes on to
      // the input.
      break;
    case SettingsKey::kUp:
      if (mode == 1 && n > 0) gpgIdx = gpgIdx <= 0 ? 0 : gpgIdx - 1;
      return {};
    case SettingsKey::kDown:
      // Stops at the ends and does not wrap: with three keys, -1 goes to 0, 1 to 2, and 2 stays at
      // 2.
      if (mode == 1 && n > 0) gpgIdx = gpgIdx == -1 ? 0 : std::min(gpgIdx + 1, n - 1);
      return {};
    case SettingsKey::kLeft:
    case SettingsKey::kRight:
      if (mode == 2) cursor.Move(act == SettingsKey::kLeft ? -1 : 1, kButtons, kButtons);
      return {};
    case SettingsKey::kEnter:
      return enter();
    case SettingsKey::kNext:
    case SettingsKey::kPrev:
      cycleFocus(act == SettingsKey::kNext ? 1 : -1);
      return {};
    case SettingsKey::kSave:
      return save();
    case SettingsKey::kBack:
      return navigateCmd(ScreenInbox);
    case SettingsKey::kSource:
    case SettingsKey::kOther:
      break;
  }
  if (mode != 0) return {};
  return inputs[static_cast<size_t>(focus)].Update(msg);
}

// In the list this only confirms the choice in the status line; the settings file changes on save.
// In a field, or in a list with nothing chosen, it moves on like "tab".
tui::Cmd settingsModel::enter() {
  if (mode == 2) return runAction();
  const int n = static_cast<int>(gpgKeys.size());
  if (mode == 1 && gpgIdx >= 0 && gpgIdx < n) {
    status =
        "selected " + crypto::ShortFingerprint(gpgKeys[static_cast<size_t>(gpgIdx)].Fingerprint);
    return {};
  }
  cycleFocus(1);
  return {};
}

// Built on the first call and kept for the run, so the returned reference stays valid. kSource has
// no key bound and is there for its help text. Quitting from a field takes "ctrl+c", since "q" is
// text.
const KeyMap<SettingsKey>& SettingsFieldKeys() {
  // In a field the digits and letters are text; they act once tab leaves it.
  static const KeyMap<SettingsKey> keys({
      {SettingsKey::kNext, {"tab"}, OnLine("tab", "next")},
      {SettingsKey::kPrev, {"shift+tab"}, Unlisted()},
      {SettingsKey::kSource, {}, OnLine("1/2/3", "source, after tab")},
      {SettingsKey::kSave, {"ctrl+s"}, OnLine("^s", "save")},
      {SettingsKey::kBack, {"esc"}, OnLine("esc", "back")},
      {SettingsKey::kQuit, {"ctrl+c"}, OnLine("^c", "quit")},
      // "n" is text here.
      {SettingsKey::kGenerate, {"ctrl+n"}, Unlisted()},
      {SettingsKey::kEnter, {"enter"}, Unlisted()},
  });
  return keys;
}

// The keys for the list and the buttons. Where several entries share one hint, as "1/2/3" do, the
// first carries it and the others are unlisted, so the help line shows it once.
const KeyMap<SettingsKey>& SettingsKeys() {
  static const KeyMap<SettingsKey> keys({
      {SettingsKey::kSourceAuto, {"1"}, OnLine("1/2/3", "source")},
      {SettingsKey::kSourceGPG, {"2"}, Unlisted()},
      {SettingsKey::kSourceFile, {"3"}, Unlisted()},
      {SettingsKey::kTheme, {"t"}, OnLine("t", "theme")},
      {SettingsKey::kNotify, {"o"}, OnLine("o", "notify")},
      {SettingsKey::kNext, {"tab"}, OnLine("tab", "next")},
      {SettingsKey::kPrev, {"shift+tab"}, Unlisted()},
      {SettingsKey::kLeft, {"h", "left"}, OnLine("\u2190/\u2192", "actions")},
      {SettingsKey::kRight, {"l", "right"}, Unlisted()},
      {SettingsKey::kSave, {"ctrl+s"}, OnLine("^s", "save")},
      {SettingsKey::kBack, {"esc"}, OnLine("esc", "back")},
      {SettingsKey::kQuit, {"q", "ctrl+c"}, OnLine("q", "quit")},
      {SettingsKey::kGenerate, {"g", "n", "ctrl+n"}, Unlisted()},
      {SettingsKey::kUp, {"k", "up"}, Unlisted()},
      {SettingsKey::kDown, {"j", "down"}, Unlisted()},
      {SettingsKey::kEnter, {"enter"}, Unlisted()},
  });
  return keys;
}

}  // namespace zelvo::ui
