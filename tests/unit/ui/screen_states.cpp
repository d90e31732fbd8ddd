/*
 * Builds the named frames for the frame tests. An entry holds a function that makes a model, sizes
 * it, feeds it the messages it would wait for and returns its View, so nothing is drawn until the
 * caller invokes it. A repeated call starts from a new model, and the states share only the
 * session. The commands the models return are dropped, so no request or decryption runs. Listing
 * times are derived from kNow, and the inbox and login clocks stand still, which keeps their
 * frames the same from run to run.
 */
#include "screen_states.h"

#include <chrono>
#include <string>
#include <vector>

#include "ui/compose.h"
#include "ui/contacts.h"
#include "ui/decrypt.h"
#include "ui/inbox.h"
#include "ui/login.h"
#include "ui/message.h"
#include "ui/settings.h"
#include "ui/thread.h"
#include "ui/unlock.h"
#include "ui_fixture.h"

namespace zelvo::ui::testing {
namespace {

// 2026-03-07 09:05:00 UTC.
constexpr int64_t kNow = 1772874300;
// One hash serves for the opened thread, its messages and the loaded answer, so that the answer
// belongs to the screen it is given to.
constexpr char kHash[] = "0123456789abcdef";

// The last argument is an age in seconds before kNow, whereas message() below takes an absolute
// Unix time.
api::ThreadSummary thread(std::string hash, int64_t unread, int64_t count, int64_t ago) {
  api::ThreadSummary t;
  t.SenderHash = std::move(hash);
  t.UnreadCount = unread;
  t.MessageCount = count;
  t.LastMessageAt = Time::FromUnix(kNow - ago);
  return t;
}

api::MessageSummary message(std::string id, bool read, int64_t at) {
  api::MessageSummary m;
  m.ID = std::move(id);
  m.SenderHash = kHash;
  m.Size = 1234;
  m.CreatedAt = Time::FromUnix(at);
  // A read message gets a read time one minute after its creation; an unread one leaves the field
  // at its default.
  if (read) m.ReadAt = Time::FromUnix(at + 60);
  return m;
}

inboxModel inboxListed(const std::shared_ptr<Session>& session, int w, int h) {
  inboxModel m = newInboxModel(session);
  // Replaced before the threads arrive, so that their ages are counted from kNow and not from the
  // real time.
  m.clock = [] { return std::chrono::system_clock::time_point{std::chrono::seconds(kNow)}; };
  m.SetSize(w, h);
  api::ThreadsResponse resp;
  resp.HasClaimedKey = true;
  // The ages are five minutes, two hours and three days, so the rows show different units of time.
  // Only the first thread has unread messages.
  resp.Threads = {thread("a1b2c3d4e5f60718", 2, 5, 300), thread("ffeeddccbbaa9988", 0, 12, 7200),
                  thread("1234abcd5678ef90", 0, 1, 86400 * 3)};
  m.Update(threadsLoadedMsg{resp, ""});
  return m;
}

// A long error of the kind a service or gpg gives, for the states that must
// wrap it.
const char kLongError[] =
    "claim key: the account already has a claimed key with another fingerprint; delete it on "
    "the website to claim this one";

// Messages run from oldest to newest. With count 2, m0 is read and two hours old, and m1 is unread
// and five minutes old. The read ones are a minute apart, so the order holds up to a count of 116;
// beyond that a read message would be no older than the last one.
threadModel threadListed(const std::shared_ptr<Session>& session, int w, int h, int count) {
  threadModel m = newThreadModel(session, kHash);
  m.SetSize(w, h);
  api::ThreadMessagesResponse resp;
  resp.HasClaimedKey = true;
  for (int i = 0; i < count; ++i) {
    const bool last = i == count - 1;  // the newest, unread
    resp.Messages.push_back(
        message("m" + std::to_string(i), !last, last ? kNow - 300 : kNow - 7200 + i * 60));
  }
  m.Update(threadLoadedMsg{kHash, resp});
  return m;
}

messageModel messageRead(const std::shared_ptr<Session>& session, int w, int h,
                         const std::string& text) {
  messageModel m = newMessageModel(session, "m1", kHash);
  // The size must be set before the body is rendered below, because wrapWidth() depends on it.
  m.SetSize(w, h);
  // Stands in for the start of a load: the answer carries this origin's generation, so the origin
  // has to be taken before the message is built.
  m.origin = Origin::Next("message");
  // The message carries the text both raw and rendered, along with the width used for rendering,
  // so the two wrapWidth() calls must agree.
  m.Update(messageLoadedMsg{
      {}, text, renderMarkdown(text, m.wrapWidth()).text, m.wrapWidth(), true, m.origin.gen});
  return m;
}

// The unlock screen for a key file, started with `outcome` (statusMsg or
// errMsg with its own origin, given as a function of the screen).
template <typename Outcome>
std::string unlockShown(const std::shared_ptr<Session>& session, int w, int h, Outcome outcome) {
  unlockModel m = newUnlockModel(session);
  m.SetSize(w, h);
  unlockStartMsg start;
  start.source = "file";
  start.cfg = FileSourceConfig();
  start.cfg.SecretKeyFile = "/keys/me.asc";
  // The outcome is made only now because an errMsg needs the tag of this very screen. A statusMsg
  // can ignore the argument.
  start.outcome = outcome(m);
  m.Update(start);
  return m.View();
}

// The settings screen started, then given `then` when it is set.
std::string settingsShown(const std::shared_ptr<Session>& session, int w, int h,
                          const tui::Msg& then = {}) {
  settingsModel m = newSettingsModel(session);
  m.SetSize(w, h);
  settingsStartMsg start;
  start.cfg = FileSourceConfig();
  start.configDir = "/home/ada/.config/zelvo-host-tui";
  start.outcome = gpgKeysMsg{};
  m.Update(start);
  // An empty message means the plain settings screen; the error state passes a configSavedMsg
  // here, after the start has been handled.
  if (then.has_value()) m.Update(then);
  return m.View();
}

}  // namespace

// The lambdas capture by value, so the returned states keep the session alive and may be drawn
// after the arguments are gone. The optional third element is the text that must survive fitting.
std::vector<ScreenState> MainStates(const std::shared_ptr<Session>& session, int w, int h) {
  return {
      {"login-requesting",
       [=] {
         // The clock is fixed at the epoch, so the time left on a login code cannot change between
         // runs.
         loginModel m = newLoginModel(
             session, [] { return std::chrono::system_clock::time_point{}; }, w, h);
         return m.View();
       }},
      {"login-waiting",
       [=] {
         loginModel m = newLoginModel(
             session, [] { return std::chrono::system_clock::time_point{}; }, w, h);
         // The origin is taken first, as its generation goes into the answer that brings the code.
         m.origin = Origin::Next("login");
         api::DeviceCodeResponse code;
         code.UserCode = "ABCD-EFGH";
         code.VerificationURI = "http://127.0.0.1:9/device";
         code.ExpiresIn = 900;
         code.Interval = 5;
         m.Update(loginStartedMsg{code, m.origin.gen});
         return m.View();
       }},
      {"unlock-passphrase",
       [=] {
         return unlockShown(session, w, h,
                            [](const unlockModel&) { return statusMsg{"passphrase required"}; });
       }},
      {"inbox-listed", [=] { return inboxListed(session, w, h).View(); }, "\u25b8"},
      {"inbox-help",
       [=] {
         inboxModel m = inboxListed(session, w, h);
         m.Update(tui::KeyMsg{"?"});
         return m.View();
       }},
      {"inbox-error",
       [=] {
         inboxModel m = inboxListed(session, w, h);
         // The error arrives over a list that is already loaded, so the frame has to hold both the
         // rows and the failure.
         m.Update(errMsg{Error("load threads: network: connection refused"), m.origin.tag});
         return m.View();
       },
       "load threads"},
      {"inbox-newcomer",
       [=] {
         inboxModel m = newInboxModel(session);
         m.SetSize(w, h);
         // The default response has no threads and does not set the claimed-key flag, which is
         // what brings up the hint for a newcomer.
         m.Update(threadsLoadedMsg{api::ThreadsResponse{}, ""});
         return m.View();
       },
       "press u"},
      {"thread-listed", [=] { return threadListed(session, w, h, 2).View(); }, "\u25b8"},
      {"thread-long-error",
       [=] {
         // Twenty rows together with a wrapped error compete for the height, and the start of the
         // error must still be visible.
         threadModel m = threadListed(session, w, h, 20);
         m.Update(errMsg{Error(kLongError), m.origin.tag});
         return m.View();
       },
       "claim key"},
      {"message-read",
       [=] {
         return messageRead(session, w, h,
                            "# Hello\n\nThe **plan** for Friday:\n\n- bread\n- tea\n")
             .View();
       }},
      {"message-long",
       [=] {
         std::string text;
         for (int i = 0; i < 80; ++i) text += "Line " + std::to_string(i) + " of the letter.\n\n";
         return messageRead(session, w, h, text).View();
       },
       "Line 0"},
      {"message-error",
       [=] {
         messageModel m = newMessageModel(session, "m1", kHash);
         m.SetSize(w, h);
         m.origin = Origin::Next("message");
         m.Update(errMsg{Error(kLongError), m.origin.tag});
         return m.View();
       },
       "claim key"},
      {"compose-new",
       [=] {
         composeModel m = newComposeModel(session, "", "");
         m.SetSize(w, h);
         return m.View();
       }},
      {"compose-error",
       [=] {
         composeModel m = newComposeModel(session, "", "");
         m.SetSize(w, h);
         m.Update(errMsg{Error(kLongError), m.origin.tag});
         return m.View();
       },
       "claim key"},
      {"settings", [=] { return settingsShown(session, w, h); }},
      {"settings-error",
       [=] {
         // A failed save carries its error inside configSavedMsg, so no origin tag is needed.
         return settingsShown(session, w, h, configSavedMsg{Error(kLongError), ""});
       },
       "claim key"},
      {"unlock-error",
       [=] {
         return unlockShown(session, w, h, [](const unlockModel& m) {
           return errMsg{Error(kLongError), m.origin.tag};
         });
       },
       "claim key"},
      {"contacts",
       [=] {
         // The snapshot is empty, so this is the screen without any contacts.
         contactsModel m = newContactsModel(session, std::make_shared<const ContactsSnapshot>());
         m.SetSize(w, h);
         return m.View();
       }},
      {"decrypt-paste",
       [=] {
         decryptModel m = newDecryptModel(session);
         m.SetSize(w, h);
         return m.View();
       }},
      {"decrypt-plain",
       [=] {
         decryptModel m = newDecryptModel(session);
         m.SetSize(w, h);
         // The result is given straight to a new model under its current generation, with no paste
         // or key press before it.
         m.Update(decryptDoneMsg{"Meet at noon.\nBring the key.", m.origin.gen});
         return m.View();
       }},
  };
}

}  // namespace zelvo::ui::testing
