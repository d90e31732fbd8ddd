// The compose screen: writes a new message to a fingerprint, or a reply to a
// sender, encrypts it on this machine to the recipient's public key and sends
// only the armored ciphertext.
//
//   composeModel m = newComposeModel(session, "");   // new message; a hash: reply
//   m.SetSize(w, h);  tui::Cmd c = m.Init();  ...  m.Update(msg);  m.View();
//
// A new message looks the key up by the fingerprint typed (or pasted) into the
// first field; a reply loads the sender's reply key by itself. Every request
// carries the screen's generation, so the answers of a compose screen left
// behind never act on a new one.
//
// One of the two fields always has the keyboard, so every printable key is
// typed: "ctrl+c" quits (the root model does that), "esc" leaves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tui/msg.h"
#include "tui/widgets/text_area.h"
#include "tui/widgets/text_input.h"
#include "ui/session.h"

namespace zelvo::ui {

// The body's limit in characters; the encryption's plaintext limit is the
// same number of bytes, which a body of multi-byte characters can pass.
inline constexpr int kComposeBodyLimit = 131072;

struct composeModel {
  std::shared_ptr<Session> session;
  tui::TextInput fpInput;  // the recipient's fingerprint
  tui::TextArea body;      // the plaintext, written as Markdown
  int focus = 0;           // 0: fpInput has the keyboard, 1: body
  int width = 0;
  int height = 0;
  std::string err;     // the error banner; empty when none
  std::string status;  // the status line
  bool replyMode = false;
  std::string senderHash;    // the sender answered; empty for a new message
  std::string fingerprint;   // of the loaded recipient key
  std::string pubKeyArmor;   // the loaded recipient key
  bool readyToSend = false;  // a key has been loaded; never goes back to false

  uint64_t gen = 0;                 // this screen's generation, carried by its requests
  bool sending = false;             // a send is on its way: a second one is not started
  bool confirmLeave = false;        // "esc" was pressed once over an unsent draft
  std::string statusBeforeWarning;  // the status the leave warning replaced

  // Stores the size and sizes both fields.
  void SetSize(int w, int h);
  // Reply: loads the reply key. New message: the cursor starts blinking.
  tui::Cmd Init();
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

  // The three requests; each captures what it needs when it is made.
  tui::Cmd loadReplyKey() const;
  tui::Cmd lookupFingerprint() const;
  tui::Cmd send() const;
  // Back to the thread answered (reply) or to the inbox (new message).
  tui::Cmd leave() const;
  // The origin carried by this screen's errors.
  std::string errOrigin() const;

 private:
  // The message to the field that has the keyboard.
  tui::Cmd passOn(const tui::Msg& msg);
  // Gives the keyboard to the fingerprint (0) or the body (1).
  tui::Cmd setFocus(int to);
  // "esc" or cancel: leaves, or over a draft first asks.
  tui::Cmd requestLeave();
};

// A fresh compose screen; reply mode when `senderHash` is not empty.
composeModel newComposeModel(std::shared_ptr<Session> session, std::string senderHash);

// Bytes by which a body is over the encryption's plaintext limit; 0 when it fits.
size_t composeBytesOver(size_t bodyBytes);

}  // namespace zelvo::ui
