/*
 * Turns the service's state into one JSON document and back, and keeps the file in step with
 * memory. Start loads the file through Reader if it exists, adds the secret and seed senders it
 * lacks, then asks for a first write. Later changes go through save(), which raises a flag under
 * mu; a background thread gathers them, takes a snapshot under the same lock and writes it with
 * the lock released. A field added to snapshot needs its counterpart in restore under the same
 * key, or it is lost at the next start.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_write.h"
#include "standin/pgp.h"
#include "standin/secrets.h"
#include "standin/seed.h"
#include "standin/service.h"
#include "standin/service_state.h"
#include "standin/store.h"

namespace zelvo::standin {

namespace {
// How long changes to the state gather before the file is written.
constexpr auto kSaveDelay = std::chrono::milliseconds(100);
}  // namespace

namespace {

// Written by snapshot and compared for equality in restore, so raising it makes files of the
// former version fail to load.
constexpr int kStateVersion = 1;

// What a JSON value is, as an error names it.
const char* kindOf(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "text";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

// The first thing wrong in a state file: where, and what.
struct Problem {
  std::string key;  // "accounts[0].key.updatedAt"; empty for the whole file
  std::string text;
};

// Reads the members of one object of the state file. A missing or null member
// reads as its zero value; a member of the wrong kind is a Problem, kept with
// its key path (only the first is kept, later reads give zero values), so a
// damaged file is reported instead of ending the program with a library
// exception.
class Reader {
 public:
  // Keeps a reference to obj, so the decoded document must outlive the reader. Nested readers
  // share the problem pointer, which lets restore see the first problem at whatever depth it
  // occurs.
  Reader(const Json& obj, std::string path, std::optional<Problem>* problem)
      : obj_(obj), path_(std::move(path)), problem_(problem) {}

  std::string Text(const char* key) {
    const Json* v = member(key, Json::value_t::string, "text");
    return v ? v->get<std::string>() : std::string();
  }
  bool Flag(const char* key) {
    const Json* v = member(key, Json::value_t::boolean, "a boolean");
    return v && v->get<bool>();
  }
  // Does not use member, because integers come under two type tags, signed and unsigned, and
  // member accepts just one. A value such as 1.5 is refused, not truncated.
  int64_t Int(const char* key) {
    const Json* v = find(key);
    if (!v) return 0;
    if (!v->is_number_integer()) {
      fail(key, "expected an integer, got " + kind(*v));
      return 0;
    }
    // Non-negative integers are parsed as unsigned, so 9223372036854775808, one above INT64_MAX,
    // gets this far; int64_t cannot hold it.
    if (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t{INT64_MAX}) {
      fail(key, "integer out of range");
      return 0;
    }
    return v->get<int64_t>();
  }
  std::optional<Time> OptAt(const char* key) {
    const Json* v = member(key, Json::value_t::string, "a time");
    if (!v) return std::nullopt;
    auto t = Time::Parse(v->get<std::string>());
    if (!t) {
      fail(key, "expected an RFC 3339 time");
      return std::nullopt;
    }
    return *t;
  }
  Time At(const char* key) { return OptAt(key).value_or(Time()); }
  std::vector<std::string> Texts(const char* key) {
    std::vector<std::string> out;
    each(key, [&](const Json& v, const std::string& at) {
      if (!v.is_string()) {
        problem(at, "expected text, got " + kind(v));
        return;
      }
      out.push_back(v.get<std::string>());
    });
    return out;
  }
  // Calls f(Reader&) for every object of the list `key`.
  template <typename F>
  void Objects(const char* key, F f) {
    each(key, [&](const Json& v, const std::string& at) {
      if (!v.is_object()) {
        problem(at, "expected an object, got " + kind(v));
        return;
      }
      // The element's path becomes the prefix of the new reader: item 0 of "accounts" gets
      // "accounts[0]", its key object "accounts[0].key", and a bad time in there is reported as
      // "accounts[0].key.updatedAt".
      Reader r(v, at, problem_);
      f(r);
    });
  }
  // The object member `key`; nullopt when it is missing or null.
  std::optional<Reader> Object(const char* key) {
    const Json* v = member(key, Json::value_t::object, "an object");
    if (!v) return std::nullopt;
    return Reader(*v, at(key), problem_);
  }

 private:
  static std::string kind(const Json& v) { return kindOf(v); }
  std::string at(const char* key) const { return path_.empty() ? key : path_ + "." + key; }
  void problem(const std::string& key, std::string text) {
    if (!*problem_) *problem_ = Problem{key, std::move(text)};
  }
  void fail(const char* key, std::string text) { problem(at(key), std::move(text)); }
  const Json* find(const char* key) const {
    auto it = obj_.find(key);
    return it == obj_.end() || it->is_null() ? nullptr : &*it;
  }
  const Json* member(const char* key, Json::value_t type, const char* want) {
    const Json* v = find(key);
    if (!v) return nullptr;
    if (v->type() != type) {
      fail(key, std::string("expected ") + want + ", got " + kind(*v));
      return nullptr;
    }
    return v;
  }
  template <typename F>
  void each(const char* key, F f) {
    const Json* v = find(key);
    if (!v) return;
    if (!v->is_array()) {
      fail(key, "expected a list, got " + kind(*v));
      return;
    }
    // Stops at the first problem, but f still finishes the element in which it occurred, so a
    // record with zero values can be appended before restore reports the error.
    for (size_t i = 0; i < v->size() && !*problem_; ++i) {
      f((*v)[i], at(key) + "[" + std::to_string(i) + "]");
    }
  }

  const Json& obj_;
  std::string path_;
  std::optional<Problem>* problem_;
};

}  // namespace

// Needs mu held by the caller, as it walks the live lists without locking. Each list starts as an
// empty array, so it appears in the file even with nothing in it.
Json Service::State::snapshot() const {
  Json j = Json::object();
  j["version"] = kStateVersion;
  j["secret"] = secret;
  j["senders"] = Json::array();
  for (const auto& s : senders) {
    j["senders"].push_back({{"id", s.id},
                            {"slug", s.slug},
                            {"name", s.name},
                            {"echo", s.echo},
                            {"fingerprint", s.fingerprint},
                            {"publicKey", s.public_armored},
                            {"secretKey", s.secret_armored}});
  }
  j["accounts"] = Json::array();
  for (const auto& a : accounts) {
    Json aj = {{"id", a.id},
               {"name", a.name},
               {"seeded", a.seeded},
               {"muted", Json(std::vector<std::string>(a.muted.begin(), a.muted.end()))}};
    if (a.key) {
      const Key& k = *a.key;
      aj["key"] = {{"id", k.id},
                   {"fingerprint", k.fingerprint},
                   {"status", k.status},
                   {"publicKey", k.public_armored},
                   {"challenge", k.challenge},
                   {"code", k.code},
                   {"verifyExpiresAt", timeJson(k.verify_expires)},
                   {"updatedAt", timeJson(k.updated)},
                   {"userIds", k.user_ids_warning},
                   {"failures", k.failures}};
    }
    j["accounts"].push_back(std::move(aj));
  }
  j["messages"] = Json::array();
  for (const auto& m : messages) {
    j["messages"].push_back({{"id", m.id},
                             {"account", m.account},
                             {"sender", m.sender},
                             {"ciphertext", m.ciphertext},
                             {"createdAt", timeJson(m.created)},
                             {"readAt", optTimeJson(m.read)}});
  }
  j["received"] = Json::array();
  for (const auto& r : received) {
    j["received"].push_back({{"id", r.id},
                             {"sender", r.sender_slug},
                             {"from", r.from},
                             {"ciphertext", r.ciphertext},
                             {"at", timeJson(r.at)}});
  }
  j["devices"] = Json::array();
  for (const auto& d : devices) {
    // The decision is stored as its number (0 pending, 1 approved, 2 denied), so the order of the
    // enumerators is part of the file format.
    j["devices"].push_back({{"codeHash", d.code_hash},
                            {"userCode", d.user_code},
                            {"deviceName", d.device_name},
                            {"account", d.account},
                            {"createdAt", timeJson(d.created)},
                            {"expiresAt", timeJson(d.expires)},
                            {"lastPoll", timeJson(d.last_poll)},
                            {"interval", d.interval},
                            {"decision", static_cast<int>(d.decision)}});
  }
  // Tokens are kept only as digests: the file never holds a usable token.
  j["tokens"] = Json::array();
  for (const auto& t : tokens) {
    j["tokens"].push_back({{"hash", t.hash},
                           {"account", t.account},
                           {"family", t.family},
                           {"refresh", t.refresh},
                           {"used", t.used},
                           {"expiresAt", timeJson(t.expires)}});
  }
  j["echoes"] = Json::array();
  for (const auto& e : echoes) {
    j["echoes"].push_back({{"account", e.account},
                           {"bytes", e.bytes},
                           {"receivedAt", timeJson(e.received)},
                           {"dueAt", timeJson(e.due)}});
  }
  return j;
}

// Appends to the lists instead of replacing them, so it expects a State that is not filled yet,
// with mu held by the caller. Reading goes on after a problem and the outcome is checked at the
// end; on error the state is left partly filled.
Status Service::State::restore(const Json& j) {
  const std::string& file = cfg.state_file;
  auto error = [&](const Problem& p) {
    std::string text = "state file " + file + ": ";
    if (!p.key.empty()) text += "\"" + p.key + "\": ";
    return Error::WithPayload(text + p.text, StateFileError{file, p.key});
  };
  if (!j.is_object()) return error({"", std::string("expected an object, got ") + kindOf(j)});
  std::optional<Problem> problem;
  Reader root(j, "", &problem);
  const int64_t version = root.Int("version");
  // A version of the wrong kind is reported as such here, while a missing one reads as 0 and ends
  // below as "unsupported version 0".
  if (problem) return error(*problem);
  if (version != kStateVersion) {
    return error({"version", "unsupported version " + std::to_string(version)});
  }

  secret = root.Text("secret");
  root.Objects("senders", [&](Reader& s) {
    // Filled by position, in the member order of Sender. Most neighbours are strings, so a change
    // of order there would still compile and put values in the wrong members.
    senders.push_back({s.Text("id"), s.Text("slug"), s.Text("name"), s.Flag("echo"),
                       s.Text("fingerprint"), s.Text("publicKey"), s.Text("secretKey")});
  });
  root.Objects("accounts", [&](Reader& a) {
    Account acct;
    acct.id = a.Text("id");
    acct.name = a.Text("name");
    acct.seeded = a.Flag("seeded");
    for (auto& m : a.Texts("muted")) acct.muted.insert(std::move(m));
    if (auto k = a.Object("key")) {
      Key key;
      key.id = k->Text("id");
      key.fingerprint = k->Text("fingerprint");
      key.status = k->Text("status");
      key.public_armored = k->Text("publicKey");
      key.challenge = k->Text("challenge");
      key.code = k->Text("code");
      key.verify_expires = k->At("verifyExpiresAt");
      key.updated = k->At("updatedAt");
      key.user_ids_warning = k->Flag("userIds");
      // Brought into the range of int before the narrowing cast: -3 becomes 0 and 5000000000
      // becomes 2147483647.
      key.failures = static_cast<int>(std::clamp<int64_t>(k->Int("failures"), 0, INT32_MAX));
      acct.key = std::move(key);
    }
    accounts.push_back(std::move(acct));
  });
  root.Objects("messages", [&](Reader& m) {
    messages.push_back({m.Text("id"), m.Text("account"), m.Text("sender"), m.Text("ciphertext"),
                        m.At("createdAt"), m.OptAt("readAt")});
  });
  root.Objects("received", [&](Reader& r) {
    received.push_back(
        {r.Text("id"), r.Text("sender"), r.Text("from"), r.Text("ciphertext"), r.At("at")});
  });
  root.Objects("devices", [&](Reader& d) {
    Device dev;
    dev.code_hash = d.Text("codeHash");
    dev.user_code = d.Text("userCode");
    dev.device_name = d.Text("deviceName");
    dev.account = d.Text("account");
    dev.created = d.At("createdAt");
    dev.expires = d.At("expiresAt");
    dev.last_poll = d.At("lastPoll");
    dev.interval = d.Int("interval");
    // Clamped so that the cast gives a named enumerator: 7 becomes 2, denied, and -1 becomes 0,
    // pending.
    dev.decision = static_cast<Decision>(std::clamp<int64_t>(d.Int("decision"), 0, 2));
    devices.push_back(std::move(dev));
  });
  root.Objects("tokens", [&](Reader& t) {
    tokens.push_back({t.Text("hash"), t.Text("account"), t.Text("family"), t.Flag("refresh"),
                      t.Flag("used"), t.At("expiresAt")});
  });
  root.Objects("echoes", [&](Reader& e) {
    // A negative number would turn into a huge size_t, so -5 is read as 0.
    echoes.push_back({e.Text("account"), static_cast<size_t>(std::max<int64_t>(e.Int("bytes"), 0)),
                      e.At("receivedAt"), e.At("dueAt")});
  });
  if (problem) return error(*problem);
  return Ok();
}

// Holding mu protects the flag and keeps two callers from both starting the thread, which is
// created on the first call that has a state file to write.
void Service::State::save() {
  if (cfg.state_file.empty()) return;
  save_pending = true;
  if (!saver.joinable()) {
    saver = std::thread([this] {
      std::unique_lock lock(mu);
      for (;;) {
        // The flags are tested before sleeping, so a notify sent before the thread got here is not
        // lost. Waking with nothing pending means the end; if a change is pending at the end, it
        // is written first and the next round returns.
        save_cv.wait(lock, [this] { return save_pending || save_stopping; });
        if (!save_pending) return;
        // Let a burst of changes gather before writing (not when ending).
        save_cv.wait_for(lock, kSaveDelay, [this] { return save_stopping; });
        // Cleared in the same locked stretch as the snapshot, so a change made during the write
        // sets it again and gets its own round. Changes at 0, 30 and 60 ms go out together at
        // about 100 ms, as their notifies do not cut the gathering short.
        save_pending = false;
        const std::string text = EncodeJSON(snapshot(), 1);
        // The disk write works on text alone, so other users of the state need not wait for it.
        lock.unlock();
        // Tokens and secrets live in it: owner-only, whatever an older copy had.
        if (auto st =
                platform::WriteFileAtomic(cfg.state_file, text, 0600, platform::ModePolicy::kForce);
            !st) {
          std::fprintf(stderr, "standin: save state: %s\n", st.error().Message().c_str());
        }
        lock.lock();
      }
    });
  }
  save_cv.notify_one();
}

// Calling this with mu held would deadlock, since the thread needs mu to finish. It has to run
// before the State is destroyed: destroying a std::thread that is still joinable terminates the
// program.
void Service::State::stopSaving() {
  {
    // Set under mu so that the thread cannot test its condition, miss the change and then sleep
    // through the notify.
    std::lock_guard lock(mu);
    save_stopping = true;
  }
  save_cv.notify_one();
  if (saver.joinable()) saver.join();
}

// Holds mu throughout, as restore and save() expect. An unreadable or damaged file returns an
// error before save() is reached, so it is not replaced by a fresh state.
Status Service::Start() {
  std::lock_guard lock(s_->mu);
  if (!s_->cfg.state_file.empty()) {
    auto data = ReadFileIfExists(s_->cfg.state_file);
    if (!data) return data.error();
    if (*data) {
      auto j = ParseJSON(**data);
      if (!j) {
        const std::string& file = s_->cfg.state_file;
        return Error::WithPayload("state file " + file + ": " + j.error().Message(),
                                  StateFileError{file, ""});
      }
      if (auto st = s_->restore(*j); !st) return st;
    }
  }
  // A secret from the file is kept, because the sender hashes are keyed with it and a new value
  // would change them between runs.
  if (s_->secret.empty()) s_->secret = RandomHex(32);
  for (const auto& seed : SeedSenders()) {
    // Restored senders keep their key pair and fingerprint over a restart; only slugs not found in
    // the state get a new one.
    if (s_->senderBySlug(seed.slug)) continue;
    auto pair = pgp::GenerateKeyPair(seed.name + " <" + seed.slug + "@standin.zelvo.invalid>");
    if (!pair) return Wrap("generate key for " + seed.slug, pair.error());
    s_->senders.push_back({"seed:" + seed.slug, seed.slug, seed.name, seed.echo, pair->fingerprint,
                           pair->public_armored, pair->secret_armored});
  }
  // Queues a write that carries new keys and a new secret. The thread cannot take its snapshot
  // until Start releases mu, so a write failure goes to standard error and not into the returned
  // Status.
  s_->save();
  return Ok();
}

}  // namespace zelvo::standin
