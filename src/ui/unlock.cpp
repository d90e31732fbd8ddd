/*
 * Takes the user from a locked secret key to the inbox. Init runs unlockStartCmd, whose answer
 * carries the key settings and an outcome; Update stores the settings first and then handles the
 * outcome as a message of its own. The key source and the listed GnuPG keys decide between a
 * passphrase field and a button that generates a key, and passphraseShown is the shared test for
 * drawing, key bindings and clicks. Work on the keyring runs inside commands, and its result comes
 * back as keyUnlockedMsg or as an errMsg with this screen's origin. View tries roomier layouts
 * first and drops space until one fits.
 */
#include "ui/unlock.h"

#include <algorithm>
#include <utility>

#include "crypto/fingerprint.h"
#include "crypto/gpg_path.h"
#include "crypto/keyring.h"
#include "tui/layout.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/actions.h"
#include "ui/progress.h"
#include "ui/screen_fit.h"
#include "ui/styles/error_banner.h"
#include "ui/styles/logo.h"
#include "ui/styles/theme.h"
#include "util/secure_bytes.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

constexpr int kMinPanelWidth = 38;
constexpr int kMaxPanelWidth = 72;
constexpr int kMinInputWidth = 20;
constexpr int kMaxInputWidth = 56;
constexpr int kInitialInputWidth = 48;
// Narrow enough for the one-line logo.
constexpr int kCompactLogoWidth = 40;

constexpr std::string_view kGenerating = "generating OpenPGP key\u2026";

// A source row: the label in eight muted columns, then the value.
std::string row(std::string_view label, const std::string& value) {
  // Padded before styling, because resize counts bytes and would count style sequences as well.
  // "key" gets five spaces; a label over eight bytes would be cut.
  std::string padded(label);
  padded.resize(8, ' ');
  return styles::Muted.Render(padded) + value;
}

}  // namespace

std::string shortenText(std::string_view text, int n) {
  // The ellipsis takes one of the `n` characters: "abcdef" with n = 4 becomes "abc…". Zero or less
  // counts as 1, which leaves just "…" of a longer text. Characters are counted here, not screen
  // columns.
  if (n < 1) n = 1;
  if (RuneCount(text) <= static_cast<size_t>(n)) return std::string(text);
  return FirstRunes(text, static_cast<size_t>(n - 1)) + "\u2026";
}

std::string unlockInfo(std::string_view source, std::string_view key_file, bool gpg_found) {
  // The source is tested first, so a GnuPG user gets this text whether or not gpg was found. With
  // a key file set there is no hint, as the panel shows its path.
  if (source == crypto::kKeySourceGPG) {
    return "Using your GnuPG keyring. Leave passphrase empty to unlock via pinentry / agent.";
  }
  if (!key_file.empty()) return "";
  if (gpg_found) return "No key configured. Open Settings to pick a GnuPG key or a key file.";
  return "gpg not installed. Set a secret key file in Settings, or install GnuPG.";
}

std::string unlockKeysInfo(const std::vector<crypto::SecretKeyInfo>& keys,
                           std::string_view cfg_fingerprint, std::string_view keyring_fingerprint) {
  if (keys.empty()) return "No secret keys in GnuPG. Press n to generate one, or open Settings.";
  // With a configured fingerprint or a single key it is clear which one is meant. Two keys and no
  // configured fingerprint fall through to "Found 2 GnuPG keys".
  if (!cfg_fingerprint.empty() || keys.size() == 1) {
    std::string fp(keyring_fingerprint);
    // The listed key steps in only when it is the sole one, since with several the first would be
    // an arbitrary pick.
    if (fp.empty() && keys.size() == 1) fp = keys.front().Fingerprint;
    return "GnuPG key " + crypto::ShortFingerprint(fp) +
           " \u2014 Enter to continue (pinentry if needed)";
  }
  return "Found " + std::to_string(keys.size()) +
         " GnuPG keys \u2014 pick one in Settings, or Enter to use agent if only one is "
         "selected.";
}

unlockModel newUnlockModel(std::shared_ptr<Session> session) {
  unlockModel m;
  m.session = std::move(session);
  m.origin = Origin::Next("unlock");
  m.input.SetPlaceholder(kPassphrasePlaceholder);
  // View draws the field as it is, so this mode is what keeps the typed passphrase off the screen.
  m.input.SetEchoMode(tui::EchoMode::kPassword);
  m.input.SetEchoCharacter("\u2022");
  m.input.SetCharLimit(kPassphraseLimit);
  // Holds until the first SetSize replaces it.
  m.input.SetWidth(kInitialInputWidth);
  m.input.SetPromptStyle(styles::Accent);
  m.input.SetTextStyle(styles::Strong);
  m.input.SetPlaceholderStyle(styles::Muted);
  (void)m.input.Focus();  // Init starts the blinking
  return m;
}

void unlockModel::SetSize(int w, int h) {
  width = w;
  height = h;
  // The width less 16, kept within 20 to 56: 80 columns give 64 and so 56, 60 give 44, and 30 give
  // 14 and so 20.
  input.SetWidth(std::min(std::max(w - 16, kMinInputWidth), kMaxInputWidth));
}

tui::Cmd unlockStartCmd(std::shared_ptr<Session> session, std::string origin) {
  // The keyring is questioned inside the command because that may run gpg, which would hold up the
  // screen if done in Init.
  return [session = std::move(session), origin = std::move(origin)]() -> tui::Msg {
    crypto::Keyring& keys = session->Keys();
    unlockStartMsg m;
    m.source = keys.Source();
    m.cfg = session->Cfg();
    m.gpgFound = crypto::GPGAvailable();
    if (m.source == crypto::kKeySourceGPG) {
      // With GnuPG nothing is unlocked by itself: the user chooses.
      auto listed = crypto::ListGPGSecretKeys();
      m.keyringFingerprint = keys.GPGFingerprint();
      if (listed) {
        m.outcome = gpgKeysMsg{*std::move(listed)};
      } else {
        m.outcome = errMsg{listed.error(), origin};
      }
      return m;
    }
    m.keyringFingerprint = keys.GPGFingerprint();
    // A missing key is reported as a status text, not as an error, since it is the normal state
    // before the first set-up.
    if (!keys.HasKeyConfigured()) {
      m.outcome = statusMsg{"No key configured \u2014 open Settings"};
      return m;
    }
    // Three ways on: the question itself fails, a passphrase is needed and the user is told so, or
    // none is needed and the key is opened at once with an empty one. The last way reaches the
    // inbox without a keypress.
    auto needs = keys.NeedsPassphrase();
    if (!needs) {
      m.outcome = errMsg{needs.error(), origin};
    } else if (*needs) {
      m.outcome = statusMsg{"passphrase required"};
    } else if (Status st = keys.Unlock(""); !st) {
      m.outcome = errMsg{st.error(), origin};
    } else {
      m.outcome = keyUnlockedMsg{};
    }
    return m;
  };
}

tui::Cmd unlockModel::Init() {
  return tui::Batch(input.Focus(), unlockStartCmd(session, origin.tag));
}

tui::Cmd generateGPGKeyCmd(std::string origin) {
  return [origin = std::move(origin)]() -> tui::Msg {
    // Success does not clear `generating`: Update has no branch for gpgKeyGeneratedMsg, so the
    // spinner goes on while the new key is dealt with outside this model.
    auto key = crypto::GenerateAnonymousGPGKey();
    if (!key) return errMsg{key.error(), origin};
    return gpgKeyGeneratedMsg{*std::move(key)};
  };
}

tui::Cmd unlockModel::tryUnlock() {
  // The passphrase travels to the command in memory that is wiped afterwards,
  // and leaves the field (whose buffer is wiped) at once.
  auto passphrase = std::make_shared<SecureBytes>(input.Value());
  // Must follow the copy above; the other way round the command would carry an empty passphrase.
  input.Reset();
  return [session = session, passphrase, o = origin.tag]() -> tui::Msg {
    crypto::Keyring& keys = session->Keys();
    // Asking may run gpg, so it is asked here rather than on the keypress.
    if (!keys.HasKeyConfigured()) return navigateMsg{ScreenSettings};
    // The command shares ownership of the buffer, so the view stays valid for the whole call.
    if (Status st = keys.Unlock(passphrase->view()); !st) return errMsg{st.error(), o};
    return keyUnlockedMsg{};
  };
}

tui::Cmd unlockModel::startGenerating() {
  // Set before anything is started: it keeps the spinner's ticks going and makes handleKey and the
  // mouse branch refuse a second generation.
  generating = true;
  err.clear();
  info = kGenerating;
  spinner.SetStyle(styles::Accent);
  return tui::Batch(spinner.Start(), generateGPGKeyCmd(origin.tag));
}

bool unlockModel::passphraseShown() const {
  // Hidden in a single case, GnuPG with no listed keys. GnuPG with one key shows the field, and so
  // does a key file, even when no path is set.
  return !(source == crypto::kKeySourceGPG && gpgKeys.empty());
}

tui::Cmd unlockModel::Update(const tui::Msg& msg) {
  if (const auto* m = std::any_cast<unlockStartMsg>(&msg)) {
    loaded = true;
    source = m->source;
    keyFile = m->cfg.SecretKeyFile;
    cfgFingerprint = m->cfg.GPGFingerprint;
    keyringFingerprint = m->keyringFingerprint;
    gpgFound = m->gpgFound;
    // While a new key is being claimed the root model's text stays.
    if (!generating) info = unlockInfo(source, keyFile, gpgFound);
    if (!m->outcome.has_value()) return {};
    // The fields above have to be filled by now, because the branch for listed keys reads both
    // fingerprints. That branch and the one for status texts then replace `info`. The recursion
    // ends here, as unlockStartCmd never nests another start message.
    return Update(m->outcome);
  }
  if (const auto* m = std::any_cast<gpgKeysMsg>(&msg)) {
    gpgKeys = m->keys;
    // A key list that arrives without a start message thus also switches the screen to GnuPG.
    source = std::string(crypto::kKeySourceGPG);
    if (!generating) info = unlockKeysInfo(gpgKeys, cfgFingerprint, keyringFingerprint);
    return {};
  }
  if (const auto* m = std::any_cast<statusMsg>(&msg)) {
    info = m->text;
    return {};
  }
  if (std::any_cast<tui::SpinnerTickMsg>(&msg) != nullptr) return spinner.Update(msg, generating);
  if (const auto* m = std::any_cast<errMsg>(&msg)) {
    // Failures of other screens' requests are ignored, so they cannot end this screen's waiting
    // state or show up as its error.
    if (!origin.Mine(*m)) return {};
    busy = false;
    generating = false;
    DropProgress(info);
    // gpg's and the service's words: drawn only cleaned.
    err = StripControlOneLine(m->Error());
    return {};
  }
  if (std::any_cast<keyUnlockedMsg>(&msg) != nullptr) {
    busy = false;
    // The attempt at start-up and one begun with Enter can both succeed; only the first success
    // navigates.
    if (unlocked) return {};
    unlocked = true;
    return navigateCmd(ScreenInbox);
  }
  if (const auto* mouse = std::any_cast<tui::MouseMsg>(&msg)) {
    if (mouse->IsClick()) {
      if (!passphraseShown() && !generating && tui::zone::InBounds("unlock-generate", *mouse)) {
        return startGenerating();
      }
      // Unlike the keys, these two buttons also work while a key is being generated.
      if (tui::zone::InBounds("unlock-settings", *mouse)) return navigateCmd(ScreenSettings);
      if (tui::zone::InBounds("unlock-skip", *mouse)) return navigateCmd(ScreenInbox);
    }
    return input.Update(msg);
  }
  if (const auto* key = std::any_cast<tui::KeyMsg>(&msg)) return handleKey(*key, msg);
  return input.Update(msg);
}

tui::Cmd unlockModel::handleKey(const tui::KeyMsg& key, const tui::Msg& msg) {
  if (generating) return {};
  // With the passphrase field shown every printable key is part of it.
  const bool typing = passphraseShown();
  // The passphrase table binds no plain letters. With the other one, typing an "s" or "q" would
  // open the settings or quit in the middle of a passphrase.
  switch (
      (typing ? UnlockPassphraseKeys() : UnlockKeys()).Find(key.key).value_or(UnlockKey::kOther)) {
    case UnlockKey::kEnter:
      if (source == crypto::kKeySourceGPG && gpgKeys.empty()) return startGenerating();
      // Switches the panel to "unlocking…" until an errMsg or keyUnlockedMsg clears it.
      busy = true;
      err.clear();
      return tryUnlock();
    case UnlockKey::kSettings:
      return navigateCmd(ScreenSettings);
    case UnlockKey::kSkip:
      return navigateCmd(ScreenInbox);
    case UnlockKey::kQuit:
      return tui::Quit();
    case UnlockKey::kGenerate:
      if (gpgFound && gpgKeys.empty()) return startGenerating();
      break;
    case UnlockKey::kOther:
      break;
  }
  return input.Update(msg);
}

const KeyMap<UnlockKey>& UnlockPassphraseKeys() {
  static const KeyMap<UnlockKey> keys({
      {UnlockKey::kEnter, {"enter"}, OnLine("\u23ce", "unlock")},
      {UnlockKey::kSettings, {"ctrl+s"}, OnLine("^s", "settings")},
      {UnlockKey::kSkip, {"esc"}, OnLine("esc", "skip")},
      {UnlockKey::kQuit, {"ctrl+c"}, OnLine("^c", "quit")},
  });
  return keys;
}

const KeyMap<UnlockKey>& UnlockKeys() {
  // "g" and "n" stay off the help line because the Enter entry below already names "n" in its
  // label.
  static const KeyMap<UnlockKey> keys({
      {UnlockKey::kGenerate, {"g", "n"}, Unlisted()},
      {UnlockKey::kEnter, {"enter"}, OnLine("n/\u23ce", "generate")},
      {UnlockKey::kSettings, {"s", "ctrl+s"}, OnLine("s", "settings")},
      {UnlockKey::kSkip, {"esc"}, OnLine("esc", "skip")},
      {UnlockKey::kQuit, {"q", "ctrl+c"}, OnLine("q", "quit")},
  });
  return keys;
}

std::string unlockModel::View() const {
  // The width less 6, kept within 38 to 72: 80 columns give 72, 60 give 54, and 30 still give 38,
  // which is wider than the screen.
  const int pw = std::min(std::max(width - 6, kMinPanelWidth), kMaxPanelWidth);
  const bool gpg = source == crypto::kKeySourceGPG;

  // A muted note wrapped to the panel's inside.
  auto note = [&](std::string_view text) {
    std::string out;
    // Two columns narrower than the panel's inside: at pw = 72 the notes wrap at 66, while
    // PanelBlock fills to 68. Each line is styled by itself, so no style runs across a line break.
    for (const std::string& l : styles::WrapPlain(text, pw - 6)) {
      out += (out.empty() ? "" : "\n") + styles::Muted.Render(l);
    }
    return out;
  };
  // `tight`: without the blank rows inside, for short terminals.
  auto panelFor = [&](bool tight) {
    // On a short terminal the title and the note give way to the field.
    const bool bare = Tight(height);
    std::vector<std::string> blocks;
    // `bare` follows from the terminal's height alone, while `tight` is chosen by the layout
    // attempts at the end, so either can hold without the other.
    if (!bare) blocks.push_back(styles::Heading.Render("Unlock secret key"));
    if (!tight) blocks.emplace_back();
    if (!loaded) {
      blocks.push_back(row("source", styles::Muted.Render("reading key settings\u2026")));
    } else if (gpg) {
      blocks.push_back(row("source", styles::Accent.Render("GnuPG keyring (gpg-agent)")));
      std::string k = keyringFingerprint;
      // The same fallback as in unlockKeysInfo, so the panel and the hint name the same key.
      if (k.empty() && gpgKeys.size() == 1) k = gpgKeys.front().Fingerprint;
      if (!k.empty()) blocks.push_back(row("key", styles::Strong.Render(StripControlOneLine(k))));
      // With several keys the list does not tell whose user ID belongs here, so the row is left
      // out.
      if (gpgKeys.size() == 1 && !gpgKeys.front().UserIDs.empty()) {
        const std::string uid = StripControlOneLine(gpgKeys.front().UserIDs.front());
        blocks.push_back(
            row("uid", styles::Muted.Render(shortenText(uid, std::max(width - 24, 20)))));
      }
    } else {
      blocks.push_back(row("source", styles::Accent.Render("key file")));
      const std::string path = keyFile.empty() ? "(not set)" : StripControlOneLine(keyFile);
      blocks.push_back(
          row("path", styles::Strong.Render(shortenText(path, std::max(width - 20, 20)))));
    }
    if (!tight) blocks.emplace_back();
    // The waiting states come first, so neither the field nor the generate button is drawn while a
    // command is under way.
    if (generating) {
      blocks.push_back(spinner.View() + " " + styles::Muted.Render(kGenerating));
    } else if (busy) {
      blocks.push_back(styles::Muted.Render("unlocking\u2026"));
    } else if (!passphraseShown()) {
      blocks.push_back(note("No keys yet \u2014 generate an anonymous placeholder identity,"));
      blocks.push_back(note("or open Settings to use a .asc file."));
      if (!tight) blocks.emplace_back();
      blocks.push_back(tui::zone::Mark(
          "unlock-generate", HotkeyBracket("generate new key", U'n', false, styles::Muted)));
    } else {
      if (!bare) {
        blocks.push_back(note("Passphrase stays local. Empty + Enter \u2192 pinentry/gpg-agent."));
      }
      if (!tight) blocks.emplace_back();
      blocks.push_back(styles::InputFrame.Render(input.View()));
    }
    return styles::PanelBlock(pw, blocks);
  };

  // Long texts are wrapped to the screen rather than pushed past its edge.
  const int line_width = std::max(width - 2, 1);
  std::vector<std::string> info_lines;
  if (!info.empty()) {
    // Wrapped before styling, because WrapPlain counts bytes and expects plain text.
    for (const std::string& l : styles::WrapPlain(info, line_width)) {
      info_lines.push_back(styles::Warn.Render(l));
    }
  }
  const std::string info_line = tui::JoinVertical(tui::kCenter, info_lines);
  const std::string err_line =
      err.empty() ? "" : styles::ErrorBanner(err, line_width, /*fill=*/false, /*maxLines=*/3);
  const std::string buttons = tui::JoinHorizontal(
      tui::kTop,
      tui::zone::Mark("unlock-settings", HotkeyBracket("settings", U's', false, styles::Muted)),
      "  ", tui::zone::Mark("unlock-skip", HotkeyBracket("skip for now", 0, false, styles::Muted)));
  const std::string help =
      styles::HelpBar.MaxWidth(std::max(width, 1))
          .Render((passphraseShown() ? UnlockPassphraseKeys() : UnlockKeys()).HelpLine());

  // Builds the whole screen anew for each attempt. Only the logo, the panel and the blank rows
  // differ; the texts made above do not depend on the attempt and are reused.
  auto column = [&](int logo_width, bool spaced, bool tight) {
    std::vector<std::string> parts = {styles::Logo(logo_width)};
    if (spaced) parts.emplace_back();
    parts.push_back(panelFor(tight));
    if (spaced) parts.emplace_back();
    parts.push_back(info_line);
    parts.push_back(err_line);
    if (spaced) parts.emplace_back();
    parts.push_back(buttons);
    if (spaced) parts.emplace_back();
    parts.push_back(help);
    return tui::JoinVertical(tui::kCenter, parts);
  };
  // Where the block wordmark, then the blank rows between the parts, then
  // those inside the panel would push the buttons and the help line off the
  // bottom, they give way in that order.
  std::string screen = column(width, true, false);
  // A height of 0 means the size is not known yet, and the roomy layout stays. Each step runs only
  // if the one before is still too tall. On 25 rows, a 30-row screen with the one-line logo loses
  // its four blank rows between parts and has 26, then up to three inside the panel and has 23.
  if (height > 0 && tui::Height(screen) > height) screen = column(kCompactLogoWidth, true, false);
  if (height > 0 && tui::Height(screen) > height) screen = column(kCompactLogoWidth, false, false);
  if (height > 0 && tui::Height(screen) > height) screen = column(kCompactLogoWidth, false, true);
  // The last layout is used even if it is still too tall, as nothing is left to drop.
  return tui::Place(width, height, tui::kCenter, tui::kCenter, screen);
}

}  // namespace zelvo::ui
