// The paste-decrypt screen: decrypts an armored OpenPGP message that the user
// pastes, entirely on this machine; nothing is sent to the service.
//
//   decryptModel m = newDecryptModel(session);
//   m.SetSize(w, h);  tui::Cmd c = m.Init();  ...  m.Update(msg);  m.View();
//
// Paste mode: a text area takes the block; "ctrl+d" (or "ctrl+s", or the
// decrypt button) runs the decryption. Plain mode: the plaintext in a
// viewport, mouse reporting off so the terminal's own selection works, and
// "y" copies it. While the text area has the keyboard every printable key is
// typed into it, "q" included; "ctrl+c" quits (the root model does that).
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "tui/msg.h"
#include "tui/widgets/text_area.h"
#include "tui/widgets/viewport.h"
#include "ui/actions.h"
#include "ui/key_map.h"
#include "ui/origin.h"
#include "ui/session.h"

namespace zelvo::ui {

// What the paste-decrypt screen's keys do: one table while the paste area is
// shown, one while the plaintext is.
enum class DecryptKey { kOther, kActions, kDecrypt, kCopy, kBack, kQuit };
const KeyMap<DecryptKey>& DecryptPasteKeys();
const KeyMap<DecryptKey>& DecryptPlainKeys();

// The most characters the paste area takes: the ciphertext limit.
inline constexpr int kDecryptInputLimit = 262144;

struct decryptModel {
  std::shared_ptr<Session> session;
  tui::TextArea input;     // the pasted ciphertext
  tui::Viewport viewport;  // the plaintext in plain mode
  int width = 0;
  int height = 0;
  std::string err;         // the error banner; empty when none
  std::string status;      // the status line
  bool busy = false;       // a decryption is running
  std::string plaintext;   // the last plaintext decrypted
  bool showPlain = false;  // plain mode (true) or paste mode
  ActionBar actions;       // the buttons of the current mode

  Origin origin;  // carried by this screen's requests
  // Requested when the screen is left: ends a running gpg decryption.
  std::stop_source work;

  void SetSize(int w, int h);
  // The cursor starts blinking; the key's state is asked in the background.
  tui::Cmd Init();
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

  // Decrypts the text area's current text with the session's keyring.
  tui::Cmd runDecrypt() const;
  // Empties everything and returns to paste mode; mouse reporting back on.
  tui::Cmd clear();
  void setPasteActions();
  void setPlainActions();

 private:
  tui::Cmd startDecrypt();
  tui::Cmd backToPaste();
  tui::Cmd activate(const std::string& id);
  // The message to the viewport (plain mode) or the text area.
  tui::Cmd passOn(const tui::Msg& msg);
  // The text area has the keyboard exactly while paste mode shows and the
  // button row does not have it.
  tui::Cmd syncFocus();
  void layoutPlaintext();
};

decryptModel newDecryptModel(std::shared_ptr<Session> session);

// Status texts of a screen that opens with the key unlocked or locked.
inline constexpr std::string_view kDecryptReadyStatus =
    "Paste ciphertext, then decrypt. Nothing is sent to the server.";
inline constexpr std::string_view kDecryptLockedStatus =
    "Secret key is locked \u2014 unlock from inbox (u) before decrypting.";

}  // namespace zelvo::ui
