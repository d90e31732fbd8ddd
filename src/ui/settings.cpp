#include "ui/settings.h"

#include <algorithm>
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
#include "ui/styles/error_banner.h"
#include "ui/styles/theme.h"
#include "ui/unlock.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

constexpr int kMinInputWidth = 24;
constexpr int kMinPanelWidth = 40;
constexpr int kShortTail = 8;
constexpr int kButtons = 3;
// Errors of the logout command carry this origin: they belong in the banner
// only, not in the GnuPG panel.

#if defined(_WIN32)
constexpr std::string_view kInstallGnuPG = "https://gpg4win.org/download.html";
#elif defined(__APPLE__)
constexpr std::string_view kInstallGnuPG = "https://gpgtools.org/";
#else
constexpr std::string_view kInstallGnuPG =
    "sudo apt install gnupg (or your distribution's gnupg package)";
#endif

constexpr std::array<std::string_view, 3> kPrivacy = {
    "\u2022 Server never sees plaintext or your private key.",
    "\u2022 GnuPG keys stay in ~/.gnupg; the TUI asks gpg-agent / pinentry when needed.",
    "\u2022 OS keychain/keyring only caches your passphrase for gpg \u2014 it does not store the "
    "OpenPGP key.",
};

// The name after `current` in `names`, round; the first for a name not there.
template <size_t N>
std::string nextOf(const std::array<std::string_view, N>& names, std::string_view current) {
  const auto* at = std::find(names.begin(), names.end(), current);
  const size_t next = at == names.end() ? 0 : (static_cast<size_t>(at - names.begin()) + 1) % N;
  return std::string(names[next]);
}

// How much of the designed layout a terminal has room for. The view tries
// each in turn, from the full layout down, and takes the first that fits.
struct Layout {
  bool spaced;            // blank rows between parts and inside panels
  bool padded;            // panels with a blank row above and below their content
  bool framed;            // the text fields in frames
  bool privacyPanel;      // the privacy notes in a panel
  bool privacy;           // the privacy notes at all
  bool dirBesideActions;  // the configuration directory on the buttons' row, when it fits
};
constexpr std::array<Layout, 7> kLayouts = {{
    {true, true, true, true, true, false},
    {false, true, true, true, true, false},
    {false, false, true, true, true, false},
    {false, false, false, true, true, false},
    {false, false, false, false, true, false},
    {false, false, false, false, true, true},
    {false, false, false, false, false, true},
}};

// A panel as PanelBlock draws it, or, unpadded, without its blank rows.
std::string panel(int width, const std::vector<std::string>& blocks, bool padded) {
  if (padded) return styles::PanelBlock(width, blocks);
  const int inner = std::max(width, 10) - 4;
  std::vector<std::string> placed;
  placed.reserve(blocks.size());
  for (const std::string& block : blocks) {
    placed.push_back(
        tui::Place(inner, tui::Height(block), tui::kLeft, tui::kTop, block, styles::ColorSurface));
  }
  const tui::Style tight = tui::Style()
                               .Background(styles::ColorSurface)
                               .Padding(0, 2)
                               .Border(tui::RoundedBorder())
                               .BorderForeground(styles::ColorBorder);
  return tight.Render(placed.empty() ? std::string() : tui::JoinVertical(tui::kLeft, placed));
}

// `text` wrapped to `width` columns, each line in `style`: a narrow terminal
// gets more lines rather than text past the panel's edge.
void addWrapped(std::vector<std::string>& blocks, const tui::Style& style, std::string_view text,
                int width) {
  if (tui::Width(text) <= width) {
    blocks.push_back(style.Render(text));
    return;
  }
  for (const std::string& line : styles::WrapPlain(text, width)) {
    blocks.push_back(style.Render(line));
  }
}

}  // namespace

bool fingerprintMatches(std::string_view listed, std::string_view configured) {
  if (listed.empty() || configured.empty()) return false;
  if (listed == configured) return true;
  return listed.size() >= kShortTail && configured.size() >= kShortTail &&
         listed.substr(listed.size() - kShortTail) ==
             configured.substr(configured.size() - kShortTail);
}

std::string sourceTag(bool active, std::string_view label) {
  const std::string text = "[" + std::string(label) + "]";
  return active ? styles::Accent.Render(text) : styles::Muted.Render(text);
}

settingsModel newSettingsModel(std::shared_ptr<Session> session) {
  settingsModel m;
  m.session = std::move(session);
  m.origin = Origin::Next("settings");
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

tui::Cmd settingsStartCmd(std::shared_ptr<Session> session, std::string origin) {
  return [session = std::move(session), origin = std::move(origin)]() -> tui::Msg {
    settingsStartMsg m;
    m.cfg = session->Cfg();
    m.gpgFound = crypto::GPGAvailable();
    if (auto dir = config::Dir()) m.configDir = *dir;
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

tui::Cmd settingsModel::runAction() {
  if (cursor.Index == 0) return save();
  if (cursor.Index == 1) return logout();
  return navigateCmd(ScreenInbox);
}

tui::Cmd settingsModel::save() {
  const std::string base_url = inputs[0].Value();
  const std::string key_file = inputs[1].Value();
  const bool selected = gpgIdx >= 0 && gpgIdx < static_cast<int>(gpgKeys.size());
  const std::string fingerprint = selected ? gpgKeys[static_cast<size_t>(gpgIdx)].Fingerprint : "";
  std::string saved = "saved \u00b7 source=" + source;
  if (!fingerprint.empty()) saved += " \u00b7 gpg=" + crypto::ShortFingerprint(fingerprint);
  if (theme != cfgTheme) saved += " \u00b7 theme=" + theme + " from the next start";
  if (notify != cfgNotify) saved += " \u00b7 notify=" + notify;
  return [session = session, base_url, key_file, fingerprint, src = source, thm = theme,
          ntf = notify, saved]() -> tui::Msg {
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
    if (Status st = session->Logout(); !st) return errMsg{st.error(), o};
    return navigateMsg{ScreenLogin};
  };
}

tui::Cmd settingsModel::Update(const tui::Msg& msg) {
  auto passOn = [&]() -> tui::Cmd {
    if (mode != 0) return {};
    return inputs[static_cast<size_t>(focus)].Update(msg);
  };

  if (const auto* m = std::any_cast<settingsStartMsg>(&msg)) {
    loaded = true;
    gpgFound = m->gpgFound;
    configDir = m->configDir;
    takeSettings(m->cfg);
    if (!m->outcome.has_value()) return {};
    return Update(m->outcome);
  }
  if (const auto* m = std::any_cast<gpgKeysMsg>(&msg)) {
    gpgKeys = m->keys;
    gpgErr.clear();
    gpgIdx = -1;
    for (size_t i = 0; i < gpgKeys.size(); ++i) {
      if (fingerprintMatches(gpgKeys[i].Fingerprint, cfgFingerprint)) {
        gpgIdx = static_cast<int>(i);
        break;
      }
    }
    if (gpgIdx == -1 && gpgKeys.size() == 1) gpgIdx = 0;
    return {};
  }
  if (const auto* m = std::any_cast<statusMsg>(&msg)) {
    status = m->text;
    return {};
  }
  if (const auto* m = std::any_cast<errMsg>(&msg)) {
    const bool loggingOut = logoutOrigin.Mine(*m);
    if (!origin.Mine(*m) && !loggingOut) return {};
    generating = false;
    // gpg's and the service's words: drawn only cleaned.
    err = StripControlOneLine(m->Error());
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
    for (size_t i = 0; i < gpgKeys.size(); ++i) {
      if (tui::zone::InBounds("gpg-" + std::to_string(i), *mouse)) {
        for (tui::TextInput& in : inputs) in.Blur();
        gpgIdx = static_cast<int>(i);
        mode = 1;
        status = "selected " + crypto::ShortFingerprint(gpgKeys[i].Fingerprint);
        return {};
      }
    }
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
  if (const auto* key = std::any_cast<tui::KeyMsg>(&msg)) {
    if (generating) return {};
    const std::string& k = key->key;
    // A field takes every printable key: "1", "q" and "n" are text there.
    if (mode == 0 && tui::textedit::IsTextKey(k)) return passOn();
    if (k == "1") {
      source = "auto";
      status = "key source: auto (prefer GnuPG)";
      return {};
    }
    if (k == "2") {
      source = "gpg";
      status = "key source: GnuPG keyring";
      return {};
    }
    if (k == "3") {
      source = "file";
      status = "key source: key file";
      return {};
    }
    if (k == "t") {
      cycleTheme();
      return {};
    }
    if (k == "o") {
      cycleNotify();
      return {};
    }
    if (k == "q" || k == "ctrl+c") return tui::Quit();
    // "ctrl+n" generates from a field too, where "n" is text.
    if ((k == "g" || k == "n" || k == "ctrl+n") && gpgFound && gpgKeys.empty()) {
      return startGenerating();
    }
    const int n = static_cast<int>(gpgKeys.size());
    if ((k == "k" || k == "up") && mode == 1 && n > 0) {
      gpgIdx = gpgIdx <= 0 ? 0 : gpgIdx - 1;
      return {};
    }
    if ((k == "j" || k == "down") && mode == 1 && n > 0) {
      if (gpgIdx == -1) {
        gpgIdx = 0;
      } else if (gpgIdx + 1 < n) {
        ++gpgIdx;
      }
      return {};
    }
    if ((k == "h" || k == "left") && mode == 2) {
      cursor.Move(-1, kButtons, kButtons);
      return {};
    }
    if ((k == "l" || k == "right") && mode == 2) {
      cursor.Move(1, kButtons, kButtons);
      return {};
    }
    if (k == "enter") {
      if (mode == 2) return runAction();
      if (mode == 1 && gpgIdx >= 0 && gpgIdx < n) {
        status = "selected " +
                 crypto::ShortFingerprint(gpgKeys[static_cast<size_t>(gpgIdx)].Fingerprint);
        return {};
      }
      cycleFocus(1);
      return {};
    }
    if (k == "tab" || k == "shift+tab") {
      cycleFocus(k == "tab" ? 1 : -1);
      return {};
    }
    if (k == "ctrl+s") return save();
    if (k == "esc") return navigateCmd(ScreenInbox);
    return passOn();
  }
  return passOn();
}

std::string settingsModel::View() const {
  const int p = std::max(kMinPanelWidth, width - 2);
  const int f = p - 6;
  const int inner = p - 4;

  const std::string header = styles::Title.Render("ZELVO") + styles::Subtitle.Render("  settings");

  auto field = [&](int i, bool framed) {
    const std::string view = inputs[static_cast<size_t>(i)].View();
    const std::string drawn = framed ? styles::InputFrame.Width(f).Render(view) : view;
    return tui::zone::Mark("set-input-" + std::to_string(i), drawn);
  };
  const std::string tags = sourceTag(source == "auto", "1 auto") + " " +
                           sourceTag(source == "gpg", "2 gpg") + " " +
                           sourceTag(source == "file", "3 file");
  std::string source_line = styles::Muted.Render("key source  ") + tags;
  // A narrow panel takes the tags on a line of their own.
  if (tui::Width(source_line) > inner)
    source_line = styles::Muted.Render("key source") + "\n" + tags;
  // "label  [a] [b] [c]", the chosen one lit; a name from the settings file
  // that this version does not know is named, with what it acts as.
  auto choiceLine = [&](std::string_view label, const auto& names, const std::string& chosen,
                        bool known, std::string_view fallback) {
    std::string line = styles::Muted.Render(std::string(label) + "  ");
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) line += " ";
      line += sourceTag(chosen == names[i], names[i]);
    }
    if (!known) {
      const std::string note =
          styles::Muted.Render("\"" + shortenText(StripControlOneLine(chosen), 12) +
                               "\" is unknown: " + std::string(fallback));
      line += tui::Width(line) + 2 + tui::Width(note) > inner ? "\n" + note : "  " + note;
    }
    return line;
  };
  const std::string theme_line =
      choiceLine("theme", config::kThemes, theme, config::KnownTheme(theme), config::kDefaultTheme);
  const std::string notify_line = choiceLine("notify", config::kNotifyModes, notify,
                                             config::KnownNotify(notify), config::kDefaultNotify);

  auto gnupgBlocks = [&](bool spaced) {
    std::vector<std::string> b = {styles::Strong.Render("GnuPG secret keys")};
    if (!loaded) {
      b.push_back(styles::Muted.Render("looking for GnuPG keys\u2026"));
    } else if (!gpgFound) {
      addWrapped(b, styles::Warn, "gpg not found on PATH \u2014 using key file mode.", inner);
      addWrapped(b, styles::Muted, "Install: " + std::string(kInstallGnuPG), inner);
      addWrapped(b, styles::Muted, "Or set an armored .asc secret key path in the field above.",
                 inner);
      if (spaced) b.emplace_back();
      addWrapped(b, styles::Warn, "After installing GnuPG, restart this terminal (and the app)",
                 inner);
      addWrapped(b, styles::Warn, "so PATH updates and your keys appear here.", inner);
    } else if (!gpgErr.empty()) {
      addWrapped(b, styles::Error, gpgErr, inner);
    } else if (!gpgKeys.empty()) {
      for (size_t i = 0; i < gpgKeys.size(); ++i) {
        const crypto::SecretKeyInfo& key = gpgKeys[i];
        const bool selected = static_cast<int>(i) == gpgIdx;
        const std::string text = std::string(selected ? "\u25b8 " : "  ") +
                                 crypto::ShortFingerprint(key.Fingerprint) + "  " +
                                 shortenText(StripControlOneLine(key.DisplayName()), p - 22);
        const tui::Style& style = selected ? styles::ListRowSelected : styles::ListRow;
        b.push_back(tui::zone::Mark("gpg-" + std::to_string(i), style.Width(f).Render(text)));
      }
      if (spaced) b.emplace_back();
      b.push_back(styles::Muted.Render("j/k or click to select \u00b7 ^s to save"));
    } else if (generating) {
      b.push_back(styles::Muted.Render("Generating RSA-4096 key with placeholder identity\u2026"));
    } else {
      addWrapped(b, styles::Muted, "No secret keys in your GnuPG keyring yet.", inner);
      addWrapped(b, styles::Muted,
                 "Generate one with anonymous placeholder name/email (no prompts).", inner);
      if (spaced) b.emplace_back();
      const std::string button = tui::zone::Mark(
          "gpg-generate", HotkeyBracket("generate new key", U'n', false, styles::Muted));
      const std::string hint =
          styles::HelpBar.Render(styles::HelpPair(mode == 0 ? "^n" : "n", "generate"));
      if (spaced) {
        b.push_back(button);
        b.push_back(hint);
      } else {
        b.push_back(button + " " + hint);
      }
    }
    return b;
  };

  // In its panel the notes wrap at the panel's inside, outside it at the
  // screen's width (WrapPlain counts bytes, never fewer than columns).
  auto privacyLines = [&](int wrap) {
    std::vector<std::string> lines;
    for (std::string_view bullet : kPrivacy) {
      for (const std::string& line : styles::WrapPlain(bullet, wrap)) {
        lines.push_back(styles::Muted.Render(line));
      }
    }
    return lines;
  };

  const std::string banner = err.empty() ? "" : styles::ErrorBanner(err, p + 2);
  auto button = [&](int i, std::string_view label, char32_t hotkey, const tui::Style& style,
                    std::string_view zone) {
    return tui::zone::Mark(zone,
                           HotkeyBracket(label, hotkey, mode == 2 && cursor.Index == i, style));
  };
  const std::string actions =
      tui::JoinHorizontal(tui::kTop, button(0, "save", U's', styles::Muted, "set-save"), "  ",
                          button(1, "logout", U'l', styles::Error, "set-logout"), "  ",
                          button(2, "back", U'b', styles::Muted, "set-back"));
  std::string help;
  if (mode == 0) {
    // In a field the digits and letters are text; they act once tab leaves it.
    help = styles::HelpPair("tab", "next") + styles::HelpPair("1/2/3", "source, after tab") +
           styles::HelpPair("^s", "save") + styles::HelpPair("esc", "back") +
           styles::HelpPair("^c", "quit");
  } else {
    help = styles::HelpPair("1/2/3", "source") + styles::HelpPair("t", "theme") +
           styles::HelpPair("o", "notify") + styles::HelpPair("tab", "next") +
           styles::HelpPair("\u2190/\u2192", "actions") + styles::HelpPair("^s", "save") +
           styles::HelpPair("esc", "back") + styles::HelpPair("q", "quit");
  }
  help = styles::HelpBar.Render(help);

  auto build = [&](const Layout& l) {
    std::vector<std::string> rows = {header};
    if (l.spaced) rows.emplace_back();
    std::vector<std::string> conn = {styles::Muted.Render("base URL"), field(0, l.framed)};
    if (l.spaced) conn.emplace_back();
    // A short terminal puts the choices side by side where there is room:
    // each line joins the row before it when the row stays one line and fits.
    std::vector<std::string> choices;
    for (const std::string& line : {source_line, theme_line, notify_line}) {
      const std::string joined = choices.empty() ? "" : choices.back() + "   " + line;
      if (!l.spaced && !choices.empty() && tui::Height(joined) == 1 &&
          tui::Width(joined) <= inner) {
        choices.back() = joined;
      } else {
        choices.push_back(line);
      }
    }
    conn.insert(conn.end(), choices.begin(), choices.end());
    if (l.spaced) conn.emplace_back();
    addWrapped(conn, styles::Muted, "optional key file fallback (only needed for source=file)",
               inner);
    conn.push_back(field(1, l.framed));
    rows.push_back(panel(p, conn, l.padded));
    if (l.spaced) rows.emplace_back();
    rows.push_back(panel(p, gnupgBlocks(l.spaced), l.padded));
    const std::string dir = styles::Muted.Render("config dir: " + StripControlOneLine(configDir));
    const std::string actions_and_dir = actions + "   " + dir;
    const bool dir_beside = l.dirBesideActions && tui::Width(actions_and_dir) <= std::max(p, width);
    if (!dir_beside) rows.push_back(dir);
    if (l.privacy) {
      if (l.spaced) rows.emplace_back();
      // Outside its panel the notes speak for themselves, without a title.
      std::vector<std::string> priv;
      if (l.privacyPanel) priv.push_back(styles::Strong.Render("Privacy"));
      const std::vector<std::string> lines = privacyLines(l.privacyPanel ? f : std::max(p, width));
      priv.insert(priv.end(), lines.begin(), lines.end());
      rows.push_back(l.privacyPanel ? panel(p, priv, l.padded)
                                    : tui::JoinVertical(tui::kLeft, priv));
    }
    if (l.spaced) rows.emplace_back();
    // Without an error the banner's row is blank, and a short terminal skips it.
    if (l.spaced || !banner.empty()) rows.push_back(banner);
    rows.push_back(dir_beside ? actions_and_dir : actions);
    rows.push_back(help);
    rows.push_back(styles::Muted.Render(status));
    return tui::JoinVertical(tui::kLeft, rows);
  };
  std::string screen;
  for (const Layout& l : kLayouts) {
    screen = build(l);
    if (height <= 0 || tui::Height(screen) <= height) break;
  }
  return screen;
}

}  // namespace zelvo::ui
