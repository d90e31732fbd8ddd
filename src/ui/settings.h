// The settings screen: the service address, the key source, an optional key
// file, the GnuPG key to use, key generation when GnuPG holds none, and the
// save, logout and back buttons.
//
// Three areas take the keyboard in turn ("tab"/"shift+tab"): mode 0 the two
// text fields, mode 1 the GnuPG key list, mode 2 the buttons. A field takes
// every printable key, so addresses with ports and paths with digits can be
// typed; the letter and digit shortcuts ("1"/"2"/"3" for the source, "t" for
// the theme, "o" for how new messages are announced, "q", "g"/"n") act in
// modes 1 and 2. Edits stay on the screen until saved; a saved theme is drawn
// from the next start, a saved notify setting counts at once.
//
// Nothing here runs on the interface thread that could wait: the settings,
// the configuration directory and the key list are read by the start
// command, and saving and logging out run as commands.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/gpg.h"
#include "tui/msg.h"
#include "tui/widgets/text_input.h"
#include "ui/key_map.h"
#include "ui/msgs.h"
#include "ui/nav.h"
#include "ui/origin.h"
#include "ui/session.h"

namespace zelvo::ui {

inline constexpr std::string_view kKeyFilePlaceholder =
    "/path/to/secret-key.asc (optional fallback)";

// What the settings screen's keys do: one table while a field has the
// keyboard (where letters and digits are text), one elsewhere.
enum class SettingsKey {
  kOther,
  kNext,
  kPrev,
  kSource,
  kSourceAuto,
  kSourceGPG,
  kSourceFile,
  kTheme,
  kNotify,
  kQuit,
  kGenerate,
  kUp,
  kDown,
  kLeft,
  kRight,
  kEnter,
  kSave,
  kBack
};
const KeyMap<SettingsKey>& SettingsFieldKeys();
const KeyMap<SettingsKey>& SettingsKeys();

struct settingsModel {
  std::shared_ptr<Session> session;
  Origin origin;                         // carried by this screen's requests
  Origin logoutOrigin;                   // a failed logout's error: shown, but not a key list's
  std::array<tui::TextInput, 2> inputs;  // [0] base URL, [1] key-file path
  int focus = 0;                         // the focused input, in mode 0
  int width = 0;
  int height = 0;
  std::string err;     // error banner; empty when none
  std::string status;  // status line
  Cursor cursor;       // the button in mode 2: 0 save, 1 logout, 2 back
  int mode = 0;        // 0 inputs, 1 GnuPG key list, 2 buttons
  std::vector<crypto::SecretKeyInfo> gpgKeys;
  int gpgIdx = -1;          // selected key; −1 for none
  std::string gpgErr;       // shown in the GnuPG panel instead of the list
  std::string source;       // "auto", "gpg" or "file", as edited
  std::string theme;        // "ink", "paper" or "auto" (or an unknown name read), as edited
  std::string notify;       // "bell", "desktop" or "off" (or an unknown name read), as edited
  bool generating = false;  // a key generation is running

  // What the start command read (until its settingsStartMsg arrives the
  // fields are empty and GnuPG is "being looked for").
  bool loaded = false;
  bool gpgFound = false;
  std::string cfgFingerprint;  // the GnuPG key of the settings in force
  std::string cfgTheme;        // the theme of the settings in force
  std::string cfgNotify;       // the notify setting in force
  std::string configDir;
  std::string gnupgHome;  // where gpg keeps its keys when not ~/.gnupg

  // Every input is max(24, width − 14) wide.
  void SetSize(int w, int h);
  // The cursor blink and the start command (settings, GnuPG, key list).
  tui::Cmd Init();
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

  // A key, with the message it came in (for the field that has the keyboard).
  tui::Cmd handleKey(const tui::KeyMsg& key, const tui::Msg& msg);
  // "enter": presses the button, takes the key at the cursor, or moves on.
  tui::Cmd enter();
  // Moves the keyboard to the next (direction > 0) or previous area.
  void cycleFocus(int direction);
  // Presses the button at the cursor.
  tui::Cmd runAction();
  // Writes the edited settings (a command; configSavedMsg reports).
  tui::Cmd save();
  // Ends the session (a command; the login screen follows).
  tui::Cmd logout();

  // Takes the settings read by the start command into the fields.
  void takeSettings(const config::Config& cfg);
  // Starts key generation (as "n" does).
  tui::Cmd startGenerating();
  // Moves the theme to the next one of config::kThemes (an unknown name to the first).
  void cycleTheme();
  // Moves the notify setting to the next of config::kNotifyModes (an unknown
  // name to the first).
  void cycleNotify();
};

// A fresh settings screen with the base URL field focused.
settingsModel newSettingsModel(std::shared_ptr<Session> session);

// The start command alone: the settings in force, whether gpg is found, the
// configuration directory, and the key listing (an empty one without gpg).
tui::Cmd settingsStartCmd(std::shared_ptr<Session> session, std::string origin);

// Whether a listed fingerprint is the configured one: both non-empty, and
// equal, or both at least 8 long with equal last 8 characters.
bool fingerprintMatches(std::string_view listed, std::string_view configured);

// "[label]" in Accent when active, else in Muted.
std::string sourceTag(bool active, std::string_view label);

}  // namespace zelvo::ui
