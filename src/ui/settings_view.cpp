// The settings screen's drawing: its parts, and the layout that fits.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "crypto/fingerprint.h"
#include "tui/layout.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/actions.h"
#include "ui/settings.h"
#include "ui/styles/error_banner.h"
#include "ui/styles/theme.h"
#include "ui/unlock.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

constexpr int kMinPanelWidth = 38;

#if defined(_WIN32)
constexpr std::string_view kInstallGnuPG = "https://gpg4win.org/download.html";
#elif defined(__APPLE__)
constexpr std::string_view kInstallGnuPG = "https://gpgtools.org/";
#else
constexpr std::string_view kInstallGnuPG =
    "sudo apt install gnupg (or your distribution's gnupg package)";
#endif

// The notes; the GnuPG home named is the one gpg uses here.
std::array<std::string, 3> privacyNotes(const std::string& gnupgHome) {
  return {
      "\u2022 Server never sees plaintext or your private key.",
      "\u2022 GnuPG keys stay in " + (gnupgHome.empty() ? std::string("~/.gnupg") : gnupgHome) +
          "; the TUI asks gpg-agent / pinentry when needed.",
      "\u2022 OS keychain/keyring only caches your passphrase for gpg \u2014 it does not store "
      "the OpenPGP key.",
  };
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
  bool focusedOnly;       // only the panel that has the keyboard
};
constexpr std::array<Layout, 8> kLayouts = {{
    {true, true, true, true, true, false, false},
    {false, true, true, true, true, false, false},
    {false, false, true, true, true, false, false},
    {false, false, false, true, true, false, false},
    {false, false, false, false, true, false, false},
    {false, false, false, false, true, true, false},
    {false, false, false, false, false, true, false},
    {false, false, false, false, false, true, true},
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

// The panel's width, its fields' and its inside.
struct Frame {
  int p = 0;
  int f = 0;
  int inner = 0;
};

Frame frameFor(int width) {
  const int p = std::max(kMinPanelWidth, width - 2);
  return Frame{p, p - 6, p - 4};
}

// The area that has the keyboard is marked: its label lit, after a "▸".
std::string areaLabel(std::string_view text, bool focused) {
  return focused ? styles::Accent.Render("\u25b8 " + std::string(text))
                 : styles::Muted.Render(text);
}

std::string field(const settingsModel& m, const Frame& fr, int i, bool framed) {
  const std::string view = m.inputs[static_cast<size_t>(i)].View();
  const bool focused = m.mode == 0 && m.focus == i;
  const std::string drawn =
      framed ? (focused ? styles::InputFrame : styles::InputFrameDim).Width(fr.f).Render(view)
             : view;
  return tui::zone::Mark("set-input-" + std::to_string(i), drawn);
}

std::string sourceLine(const settingsModel& m, const Frame& fr) {
  const std::string tags = sourceTag(m.source == "auto", "1 auto") + " " +
                           sourceTag(m.source == "gpg", "2 gpg") + " " +
                           sourceTag(m.source == "file", "3 file");
  std::string line = styles::Muted.Render("key source  ") + tags;
  // A narrow panel takes the tags on a line of their own.
  if (tui::Width(line) > fr.inner) line = styles::Muted.Render("key source") + "\n" + tags;
  return line;
}

// "label  [a] [b] [c]", the chosen one lit; a name from the settings file
// that this version does not know is named, with what it acts as.
template <size_t N>
std::string choiceLine(std::string_view label, const std::array<std::string_view, N>& names,
                       const std::string& chosen, bool known, std::string_view fallback,
                       int inner) {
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
}

// The choices, side by side where a short terminal has room: each line joins
// the row before it when the row stays one line and fits.
std::vector<std::string> choiceRows(const settingsModel& m, const Frame& fr, bool spaced) {
  const std::string theme =
      choiceLine("theme", config::kThemes, m.theme, config::KnownTheme(m.theme),
                 config::kDefaultTheme, fr.inner);
  const std::string notify =
      choiceLine("notify", config::kNotifyModes, m.notify, config::KnownNotify(m.notify),
                 config::kDefaultNotify, fr.inner);
  std::vector<std::string> rows;
  for (const std::string& line : {sourceLine(m, fr), theme, notify}) {
    const std::string joined = rows.empty() ? "" : rows.back() + "   " + line;
    if (!spaced && !rows.empty() && tui::Height(joined) == 1 && tui::Width(joined) <= fr.inner) {
      rows.back() = joined;
    } else {
      rows.push_back(line);
    }
  }
  return rows;
}

std::string connectionPanel(const settingsModel& m, const Frame& fr, const Layout& l) {
  std::vector<std::string> rows = {areaLabel("base URL", m.mode == 0 && m.focus == 0),
                                   field(m, fr, 0, l.framed)};
  if (l.spaced) rows.emplace_back();
  const std::vector<std::string> choices = choiceRows(m, fr, l.spaced);
  rows.insert(rows.end(), choices.begin(), choices.end());
  if (l.spaced) rows.emplace_back();
  if (m.mode == 0 && m.focus == 1) {
    rows.push_back(areaLabel("key file (only needed for source=file)", true));
  } else {
    addWrapped(rows, styles::Muted, "optional key file fallback (only needed for source=file)",
               fr.inner);
  }
  rows.push_back(field(m, fr, 1, l.framed));
  return panel(fr.p, rows, l.padded);
}

void addGnuPGMissing(std::vector<std::string>& b, int inner, bool spaced) {
  addWrapped(b, styles::Warn, "gpg not found on PATH \u2014 using key file mode.", inner);
  addWrapped(b, styles::Muted, "Install: " + std::string(kInstallGnuPG), inner);
  addWrapped(b, styles::Muted, "Or set an armored .asc secret key path in the field above.", inner);
  if (spaced) b.emplace_back();
  addWrapped(b, styles::Warn, "After installing GnuPG, restart this terminal (and the app)", inner);
  addWrapped(b, styles::Warn, "so PATH updates and your keys appear here.", inner);
}

void addKeyList(std::vector<std::string>& b, const settingsModel& m, const Frame& fr, bool spaced) {
  for (size_t i = 0; i < m.gpgKeys.size(); ++i) {
    const crypto::SecretKeyInfo& key = m.gpgKeys[i];
    const bool selected = static_cast<int>(i) == m.gpgIdx;
    const std::string text = std::string(selected ? "\u25b8 " : "  ") +
                             crypto::ShortFingerprint(key.Fingerprint) + "  " +
                             shortenText(StripControlOneLine(key.DisplayName()), fr.p - 22);
    const tui::Style& style = selected ? styles::ListRowSelected : styles::ListRow;
    b.push_back(tui::zone::Mark("gpg-" + std::to_string(i), style.Width(fr.f).Render(text)));
  }
  if (spaced) b.emplace_back();
  b.push_back(styles::Muted.Render("j/k or click to select \u00b7 ^s to save"));
}

void addGenerateOffer(std::vector<std::string>& b, const settingsModel& m, int inner, bool spaced) {
  addWrapped(b, styles::Muted, "No secret keys in your GnuPG keyring yet.", inner);
  addWrapped(b, styles::Muted, "Generate one with anonymous placeholder name/email (no prompts).",
             inner);
  if (spaced) b.emplace_back();
  const std::string button = tui::zone::Mark(
      "gpg-generate", HotkeyBracket("generate new key", U'n', false, styles::Muted));
  const std::string hint =
      styles::HelpBar.Render(styles::HelpPair(m.mode == 0 ? "^n" : "n", "generate"));
  if (spaced) {
    b.push_back(button);
    b.push_back(hint);
  } else {
    b.push_back(button + " " + hint);
  }
}

std::string gnupgPanel(const settingsModel& m, const Frame& fr, const Layout& l) {
  std::vector<std::string> b = {m.mode == 1 ? areaLabel("GnuPG secret keys", true)
                                            : styles::Strong.Render("GnuPG secret keys")};
  if (!m.loaded) {
    b.push_back(styles::Muted.Render("looking for GnuPG keys\u2026"));
  } else if (!m.gpgFound) {
    addGnuPGMissing(b, fr.inner, l.spaced);
  } else if (!m.gpgErr.empty()) {
    addWrapped(b, styles::Error, m.gpgErr, fr.inner);
  } else if (!m.gpgKeys.empty()) {
    addKeyList(b, m, fr, l.spaced);
  } else if (m.generating) {
    b.push_back(styles::Muted.Render("Generating RSA-4096 key with placeholder identity\u2026"));
  } else {
    addGenerateOffer(b, m, fr.inner, l.spaced);
  }
  return panel(fr.p, b, l.padded);
}

// In its panel the notes wrap at the panel's inside, outside it at the
// screen's width (WrapPlain counts bytes, never fewer than columns); outside
// its panel they speak for themselves, without a title.
std::string privacyBlock(const settingsModel& m, const Frame& fr, const Layout& l) {
  std::vector<std::string> rows;
  if (l.privacyPanel) rows.push_back(styles::Strong.Render("Privacy"));
  const int wrap = l.privacyPanel ? fr.f : std::max(fr.p, m.width);
  for (const std::string& bullet : privacyNotes(m.gnupgHome)) {
    for (const std::string& line : styles::WrapPlain(bullet, wrap)) {
      rows.push_back(styles::Muted.Render(line));
    }
  }
  return l.privacyPanel ? panel(fr.p, rows, l.padded) : tui::JoinVertical(tui::kLeft, rows);
}

std::string actionsRow(const settingsModel& m) {
  auto button = [&m](int i, std::string_view label, char32_t hotkey, const tui::Style& style,
                     std::string_view zone) {
    return tui::zone::Mark(zone,
                           HotkeyBracket(label, hotkey, m.mode == 2 && m.cursor.Index == i, style));
  };
  return tui::JoinHorizontal(tui::kTop, button(0, "save", U's', styles::Muted, "set-save"), "  ",
                             button(1, "logout", U'l', styles::Error, "set-logout"), "  ",
                             button(2, "back", U'b', styles::Muted, "set-back"));
}

// The parts that look the same in every layout, drawn once.
struct Fixed {
  Frame fr;
  std::string header;
  std::string actions;
  std::string dir;
  std::string banner;
  std::string help;
  std::string status;
};

std::string compose(const settingsModel& m, const Fixed& x, const Layout& l) {
  std::vector<std::string> rows = {x.header};
  if (l.spaced) rows.emplace_back();
  if (!l.focusedOnly || m.mode == 0) rows.push_back(connectionPanel(m, x.fr, l));
  if (l.spaced) rows.emplace_back();
  if (!l.focusedOnly || m.mode == 1) rows.push_back(gnupgPanel(m, x.fr, l));
  const std::string actionsAndDir = x.actions + "   " + x.dir;
  const bool dirBeside =
      l.dirBesideActions && tui::Width(actionsAndDir) <= std::max(x.fr.p, m.width);
  if (!dirBeside) rows.push_back(x.dir);
  if (l.privacy) {
    if (l.spaced) rows.emplace_back();
    rows.push_back(privacyBlock(m, x.fr, l));
  }
  if (l.spaced) rows.emplace_back();
  // Without an error the banner's row is blank, and a short terminal skips it.
  if (l.spaced || !x.banner.empty()) rows.push_back(x.banner);
  rows.push_back(dirBeside ? actionsAndDir : x.actions);
  rows.push_back(x.help);
  rows.push_back(styles::Muted.Render(m.status));
  return tui::JoinVertical(tui::kLeft, rows);
}

}  // namespace

std::string sourceTag(bool active, std::string_view label) {
  const std::string text = "[" + std::string(label) + "]";
  return active ? styles::Accent.Render(text) : styles::Muted.Render(text);
}

std::string settingsModel::View() const {
  Fixed x;
  x.fr = frameFor(width);
  x.header = styles::Title.Render("ZELVO") + styles::Subtitle.Render("  settings");
  x.actions = actionsRow(*this);
  x.dir = styles::Muted.Render("config dir: " + StripControlOneLine(configDir));
  x.help = styles::HelpBar.Render((mode == 0 ? SettingsFieldKeys() : SettingsKeys()).HelpLine());
  // From the designed layout down, the first that fits; an error wraps to
  // three lines where one of them has the room, else it keeps to one.
  std::string screen;
  for (const int lines : {3, 1}) {
    x.banner = err.empty() ? "" : styles::ErrorBanner(err, x.fr.p + 2, /*fill=*/true, lines);
    for (const Layout& l : kLayouts) {
      screen = compose(*this, x, l);
      if (height <= 0 || tui::Height(screen) <= height) return screen;
    }
  }
  return screen;
}

}  // namespace zelvo::ui
