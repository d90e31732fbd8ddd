#include "screen_states.h"

#include <chrono>
#include <string>
#include <vector>

#include "ui/compose.h"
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
constexpr char kHash[] = "0123456789abcdef";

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
  if (read) m.ReadAt = Time::FromUnix(at + 60);
  return m;
}

inboxModel inboxListed(const std::shared_ptr<Session>& session, int w, int h) {
  inboxModel m = newInboxModel(session);
  m.clock = [] { return std::chrono::system_clock::time_point{std::chrono::seconds(kNow)}; };
  m.SetSize(w, h);
  api::ThreadsResponse resp;
  resp.HasClaimedKey = true;
  resp.Threads = {thread("a1b2c3d4e5f60718", 2, 5, 300), thread("ffeeddccbbaa9988", 0, 12, 7200),
                  thread("1234abcd5678ef90", 0, 1, 86400 * 3)};
  m.Update(threadsLoadedMsg{resp, ""});
  return m;
}

}  // namespace

std::vector<ScreenState> MainStates(const std::shared_ptr<Session>& session, int w, int h) {
  return {
      {"login-requesting",
       [=] {
         loginModel m = newLoginModel(
             session, [] { return std::chrono::system_clock::time_point{}; }, w, h);
         return m.View();
       }},
      {"login-waiting",
       [=] {
         loginModel m = newLoginModel(
             session, [] { return std::chrono::system_clock::time_point{}; }, w, h);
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
         unlockModel m = newUnlockModel(session);
         m.SetSize(w, h);
         unlockStartMsg start;
         start.source = "file";
         start.cfg = FileSourceConfig();
         start.cfg.SecretKeyFile = "/keys/me.asc";
         start.outcome = statusMsg{"passphrase required"};
         m.Update(start);
         return m.View();
       }},
      {"inbox-listed", [=] { return inboxListed(session, w, h).View(); }},
      {"inbox-help",
       [=] {
         inboxModel m = inboxListed(session, w, h);
         m.Update(tui::KeyMsg{"?"});
         return m.View();
       }},
      {"inbox-error",
       [=] {
         inboxModel m = inboxListed(session, w, h);
         m.Update(errMsg{Error("load threads: network: connection refused"), m.origin.tag});
         return m.View();
       }},
      {"thread-listed",
       [=] {
         threadModel m = newThreadModel(session, kHash);
         m.SetSize(w, h);
         api::ThreadMessagesResponse resp;
         resp.HasClaimedKey = true;
         resp.Messages = {message("m1", true, kNow - 7200), message("m2", false, kNow - 300)};
         m.Update(threadLoadedMsg{kHash, resp});
         return m.View();
       }},
      {"message-read",
       [=] {
         messageModel m = newMessageModel(session, "m1", kHash);
         m.SetSize(w, h);
         m.origin = Origin::Next("message");
         const std::string text = "# Hello\n\nThe **plan** for Friday:\n\n- bread\n- tea\n";
         m.Update(messageLoadedMsg{{},
                                   text,
                                   renderMarkdown(text, m.wrapWidth()).text,
                                   m.wrapWidth(),
                                   true,
                                   m.origin.gen});
         return m.View();
       }},
      {"compose-new",
       [=] {
         composeModel m = newComposeModel(session, "", "");
         m.SetSize(w, h);
         return m.View();
       }},
      {"settings",
       [=] {
         settingsModel m = newSettingsModel(session);
         m.SetSize(w, h);
         settingsStartMsg start;
         start.cfg = FileSourceConfig();
         start.configDir = "/home/ada/.config/zelvo-host-tui";
         start.outcome = gpgKeysMsg{};
         m.Update(start);
         return m.View();
       }},
      {"decrypt-paste",
       [=] {
         decryptModel m = newDecryptModel(session);
         m.SetSize(w, h);
         return m.View();
       }},
  };
}

}  // namespace zelvo::ui::testing
