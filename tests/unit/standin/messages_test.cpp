// Threads, messages, read state, mute, key look-ups and sending, over HTTP,
// for an account whose key (a real gpg key) is claimed.
#include <gtest/gtest.h>
#include <httplib.h>

#include "fixture.h"
#include "util/text.h"

namespace zelvo::standin::testing {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

class Messages : public ::testing::Test {
 protected:
  // Static, because gtest calls it before any fixture object exists. The key pair is made once
  // here and deleted after the last test, so tests must leave this GnuPG home usable for the next
  // one.
  static void SetUpTestSuite() { gpg_ = new GpgHome(); }
  static void TearDownTestSuite() {
    delete gpg_;
    gpg_ = nullptr;
  }

  // A fatal failure in SetUp makes gtest skip the test body, so the tests may rely on the claimed
  // key and on a stored hash map.
  void SetUp() override {
    Reply claimed = s_.service().AdminClaimKey("demo", gpg_->PublicKey());
    ASSERT_EQ(claimed.status, 200) << EncodeJSON(claimed.body);
    t_ = s_.Login();
    Resp a = s_.Call("GET", "/_standin/accounts/demo");
    ASSERT_EQ(a.status, 200);
    hashes_ = a.body["senderHashes"];
  }

  Resp Get(const std::string& path) { return s_.Call("GET", path, std::nullopt, t_.access); }
  Resp Post(const std::string& path, const Json& body) {
    return s_.Call("POST", path, body, t_.access);
  }
  // Gives an empty string for a slug the account does not know, so a misspelt slug shows up as a
  // bad path or an unmatched thread and not as an error here.
  std::string Hash(const std::string& slug) { return hashes_.value(slug, ""); }
  Json Thread(const std::string& slug) {
    // The listing is fetched anew on each call, so counts reflect the requests made just before.
    // It is kept in a named variable because a range-for over a member of a temporary Resp would
    // outlive that temporary. A slug without a thread gives a null Json.
    const Resp list = Get("/api/messages");
    for (const auto& th : list.body["threads"])
      if (th.value("senderHash", "") == Hash(slug)) return th;
    return Json();
  }
  // `text` encrypted by gpg to the echo contact's key, sent; the answer.
  Resp SendToEcho(const std::string& text) {
    Resp senders = s_.Call("GET", "/_standin/senders");
    const std::string fp = senders.body["senders"][0].value("fingerprint", "");
    // The key comes through the public look-up, the way a client gets it, and gpg does the
    // encrypting, so a send also proves that the served key is one gpg can import and use.
    Resp key = Get("/api/pgp/keys/" + fp);
    auto ct = gpg_->EncryptTo(key.body.value("publicKeyArmored", ""), text);
    EXPECT_TRUE(ct);
    return Post("/api/messages", Json{{"recipientFingerprint", fp}, {"ciphertext", *ct}});
  }

  static GpgHome* gpg_;
  Standin s_;
  Tokens t_;
  // Slug to sender hash as the demo account sees it. The hashes differ from account to account, so
  // these values are of no use with another account's token.
  Json hashes_;
};
GpgHome* Messages::gpg_ = nullptr;

TEST_F(Messages, ThreadsAreNewestFirstWithCountsAndPairwiseHashes) {
  Resp r = Get("/api/messages");
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.value("hasClaimedKey", false));
  const Json& threads = r.body["threads"];
  ASSERT_EQ(threads.size(), 4u);
  // 2^40 seconds after 1970 lies more than 34,000 years ahead, so the first thread passes the
  // comparison with prev whatever its time is.
  Time prev = Time::FromUnix(int64_t{1} << 40);
  for (const auto& th : threads) {
    SCOPED_TRACE(EncodeJSON(th));
    const std::string hash = th.value("senderHash", "");
    EXPECT_EQ(hash.size(), 64u);
    // Lower case matters: the thread path refuses the same hash in upper case, as
    // RequestsAreValidated checks.
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
    auto last = Time::Parse(th.value("lastMessageAt", ""));
    ASSERT_TRUE(last.ok());
    // Less or equal, since two threads may share the same last time and still be in order.
    EXPECT_LE(*last, prev);
    prev = *last;
    // The two fallbacks differ on purpose of the check: with both fields missing, -1 against -2
    // fails, where equal fallbacks would pass. In the same way the fallback for isMuted below is
    // the value the test does not want.
    EXPECT_EQ(th.value("unreadCount", -1), th.value("messageCount", -2));
    EXPECT_FALSE(th.value("isMuted", true));
  }
  EXPECT_EQ(threads[0].value("senderHash", ""), Hash("echo"));
  EXPECT_EQ(Thread("builds").value("messageCount", 0), 2);

  // Another account sees the same senders under other hashes.
  s_.service().AdminClaimKey("other", gpg_->PublicKey());
  Resp other = s_.Call("GET", "/_standin/accounts/other");
  for (const auto& [slug, hash] : hashes_.items()) {
    EXPECT_NE(other.body["senderHashes"].value(slug, ""), hash.get<std::string>()) << slug;
  }
}

// A listing carries a strong ETag; asked with it, an unchanged listing is
// "304 Not Modified" with no body, and a changed one is sent in full. Large
// answers go compressed to a client that accepts gzip.
TEST_F(Messages, ListingsAnswerOnlyWhatChanged) {
  // A bare httplib client is used because Resp carries no response headers, and this test is about
  // ETag and Content-Encoding.
  httplib::Client cli(s_.url());
  auto get = [&](const std::string& path, const std::string& etag, bool gzip) {
    httplib::Headers h = {{"Authorization", "Bearer " + t_.access}};
    if (!etag.empty()) h.emplace("If-None-Match", etag);
    if (gzip) h.emplace("Accept-Encoding", "gzip");
    // Without this, httplib would unpack a gzip body itself, and the size comparison further down
    // would see two bodies of equal length.
    cli.set_decompress(false);
    return cli.Get(path, h);
  };
  auto first = get("/api/messages", "", false);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  const std::string tag = first->get_header_value("ETag");
  // 16 characters between two quotes make 18. A weak tag would begin with W/ and so fail the check
  // of the first character.
  ASSERT_EQ(tag.size(), 18u) << tag;
  EXPECT_EQ(tag.front(), '"');

  struct Case {
    const char* name;
    std::string etag;
    int status;
  };
  // If-None-Match may hold a list, where one matching entry is enough, and its comparison ignores
  // the W/ mark. The last case has the right form, 16 digits in quotes, so it is turned down for
  // its value and not for its shape.
  const Case cases[] = {
      {"the same version", tag, 304},
      {"in a list, weak", "\"other\", W/" + tag, 304},
      {"another version", "\"0000000000000000\"", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = get("/api/messages", c.etag, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    if (c.status == 304) {
      EXPECT_EQ(r->body, "");
    }
    // The tag comes with the 304 as well as with the 200, so a client can go on using it after
    // either answer.
    EXPECT_EQ(r->get_header_value("ETag"), tag);
  }

  // A new message is a new listing.
  Post("/api/messages/mute", Json{{"senderHash", Hash("echo")}, {"muted", true}});
  // No message is delivered here: muting flips isMuted in one thread's entry, and that alone is
  // enough to give the listing another tag.
  auto changed = get("/api/messages", tag, false);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_NE(changed->get_header_value("ETag"), tag);

  // Unmuted, the listing is the first one again: the same bytes, the same tag.
  Post("/api/messages/mute", Json{{"senderHash", Hash("echo")}, {"muted", false}});
  // Asks with the tag from before the mute. A tag made from a count of changes would differ by now
  // and give 200; the 304 shows that it follows the content.
  auto back = get("/api/messages", tag, false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, 304);

  // Over 1 KiB, compressed; under it, not worth it.
  for (int i = 0; i < 30; ++i) {
    // Thirty notes in one thread take its listing past 1024 bytes. The size is asserted on the
    // plain answer below, so the gzip check cannot pass or fail merely because the listing was too
    // short.
    ASSERT_EQ(s_.service().AdminDeliver("demo", "echo", "note " + std::to_string(i)).status, 201);
  }
  const std::string thread = "/api/messages/threads/" + Hash("echo");
  auto plain = get(thread, "", false);
  auto packed = get(thread, "", true);
  ASSERT_TRUE(plain && packed);
  ASSERT_GT(plain->body.size(), 1024u);
  EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
  EXPECT_LT(packed->body.size(), plain->body.size() / 2);
  // This request accepts gzip too, so the missing Content-Encoding is the server's choice by size
  // and not the client's.
  auto small = get("/api/account/pgp-key", "", true);
  ASSERT_TRUE(small);
  EXPECT_LT(small->body.size(), 1024u);
  EXPECT_EQ(small->get_header_value("Content-Encoding"), "");
}

TEST_F(Messages, FetchingAMessageMarksItRead) {
  Resp list = Get("/api/messages/threads/" + Hash("builds"));
  ASSERT_EQ(list.status, 200);
  EXPECT_FALSE(list.body.value("isMuted", true));
  EXPECT_TRUE(list.body.value("hasClaimedKey", false));
  const Json msgs = list.body["messages"];
  ASSERT_EQ(msgs.size(), 2u);
  // Oldest first, as a conversation reads.
  EXPECT_LT(*Time::Parse(msgs[0].value("createdAt", "")),
            *Time::Parse(msgs[1].value("createdAt", "")));
  for (const auto& m : msgs) {
    // An unread message carries readAt as an explicit null; leaving the field out would be a
    // different answer. That it is still null here also shows that listing a thread does not mark
    // its messages read.
    EXPECT_TRUE(m.contains("readAt"));
    EXPECT_TRUE(m["readAt"].is_null());
    EXPECT_EQ(m.value("senderHash", ""), Hash("builds"));
  }

  const std::string id = msgs[0].value("id", "");
  // Moves the clock off the moment of the listing, so the read time checked below can come only
  // from fetching the message itself.
  s_.Advance(seconds(30));
  Resp detail = Get("/api/messages/" + id);
  ASSERT_EQ(detail.status, 200);
  const Json m = detail.body["message"];
  EXPECT_EQ(m.value("id", ""), id);
  EXPECT_EQ(m.value("senderHash", ""), Hash("builds"));
  // The size counts the bytes of the armored ciphertext as sent, not those of the plaintext, and
  // the thread listing must report the same number.
  EXPECT_EQ(m.value("size", 0), static_cast<int>(m.value("ciphertext", "").size()));
  EXPECT_EQ(m.value("size", 0), msgs[0].value("size", 0));
  const std::string read_at = m.value("readAt", "");
  EXPECT_EQ(*Time::Parse(read_at), s_.Now());

  // Read once, read for good: the time stays that of the first fetch.
  s_.Advance(seconds(30));
  // The clock has moved 30 s since the first fetch, so a read time written again by this second
  // fetch would differ from read_at.
  EXPECT_EQ(Get("/api/messages/" + id).body["message"].value("readAt", ""), read_at);
  EXPECT_EQ(Get("/api/messages/threads/" + Hash("builds")).body["messages"][0].value("readAt", ""),
            read_at);
  // Two messages less the one fetched leaves 1 unread, although the thread was listed twice.
  // Reading lowers the unread count and leaves the message count at 2.
  EXPECT_EQ(Thread("builds").value("unreadCount", -1), 1);
  EXPECT_EQ(Thread("builds").value("messageCount", -1), 2);
}

TEST_F(Messages, SendReachesTheEchoContactWhichAnswers) {
  // The markup characters would show any HTML escaping on the way, and the last character takes
  // four bytes in UTF-8, so damage to multi-byte text would show as well.
  const std::string text = "Hello echo <&> \xf0\x9f\x90\xa2";
  Resp sent = SendToEcho(text);
  ASSERT_EQ(sent.status, 201) << sent.raw;
  const std::string id = sent.body["message"].value("id", "");
  EXPECT_FALSE(id.empty());

  // The contact got exactly what the sender wrote.
  Resp received = s_.Call("GET", "/_standin/senders/echo/received");
  ASSERT_EQ(received.body["messages"].size(), 1u);
  EXPECT_EQ(received.body["messages"][0].value("plaintext", ""), text);
  EXPECT_EQ(received.body["messages"][0].value("from", ""), "demo");
  // The size the contact noted for this message; its answer must quote the same number.
  const int bytes = received.body["messages"][0].value("size", 0);

  // Its answer is a new unread message, encrypted to the account's key.
  Json th = Thread("echo");
  // One message was there from the start and the answer makes 2. The account's own message is not
  // counted, or this would be 3. With the fixture's settings the answer arrives without moving the
  // clock.
  EXPECT_EQ(th.value("messageCount", 0), 2);
  EXPECT_EQ(th.value("unreadCount", 0), 2);
  Resp list = Get("/api/messages/threads/" + Hash("echo"));
  // A thread lists its oldest message first, so the last entry is the answer.
  const std::string reply_id = list.body["messages"].back().value("id", "");
  auto plain =
      gpg_->Decrypt(Get("/api/messages/" + reply_id).body["message"].value("ciphertext", ""));
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find(std::to_string(bytes) + " bytes"), std::string::npos) << *plain;
  EXPECT_NE(plain->find(s_.Now().Format()), std::string::npos) << *plain;
}

TEST_F(Messages, EchoAnswersAfterItsDelay) {
  Standin s([](ServiceConfig& c) { c.echo_delay = std::chrono::milliseconds(5000); });
  s.service().AdminClaimKey("demo", gpg_->PublicKey());
  Tokens t = s.Login();
  const std::string fp =
      s.Call("GET", "/_standin/senders").body["senders"][0].value("fingerprint", "");
  auto ct = gpg_->EncryptTo(s.Call("GET", "/api/pgp/keys/" + fp, std::nullopt, t.access)
                                .body.value("publicKeyArmored", ""),
                            "hi");
  ASSERT_TRUE(ct);
  ASSERT_EQ(s.Call("POST", "/api/messages", Json{{"recipientFingerprint", fp}, {"ciphertext", *ct}},
                   t.access)
                .status,
            201);
  const std::string echo =
      s.Call("GET", "/_standin/accounts/demo").body["senderHashes"].value("echo", "");
  auto count = [&] {
    return s.Call("GET", "/api/messages/threads/" + echo, std::nullopt, t.access)
        .body["messages"]
        .size();
  };
  // The 1 is the message present from the start; the sent one does not count and the answer is
  // still held back. Advancing by 5 s, exactly the 5000 ms of the delay, is enough to release it,
  // so the end of the delay is inclusive.
  EXPECT_EQ(count(), 1u);
  s.Advance(seconds(5));
  EXPECT_EQ(count(), 2u);
}

TEST_F(Messages, MuteStopsDeliveryUntilUnmuted) {
  Resp r = Post("/api/messages/mute", Json{{"senderHash", Hash("echo")}, {"muted", true}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (Json{{"ok", true}, {"senderHash", Hash("echo")}, {"isMuted", true}}));
  EXPECT_TRUE(Thread("echo").value("isMuted", false));
  EXPECT_TRUE(Get("/api/messages/threads/" + Hash("echo")).body.value("isMuted", false));

  // The send itself still succeeds with 201; the mute affects what comes back from the contact,
  // not what goes out.
  ASSERT_EQ(SendToEcho("anyone there?").status, 201);
  EXPECT_EQ(Thread("echo").value("messageCount", 0), 1);

  r = Post("/api/messages/mute", Json{{"senderHash", Hash("echo")}, {"muted", false}});
  EXPECT_EQ(r.body.value("isMuted", true), false);
  EXPECT_FALSE(Thread("echo").value("isMuted", true));
  // The count goes from 1 to 2 and not to 3: the answer to "anyone there?" was dropped during the
  // mute, not kept for delivery after it.
  ASSERT_EQ(SendToEcho("now?").status, 201);
  EXPECT_EQ(Thread("echo").value("messageCount", 0), 2);
}

TEST_F(Messages, KeysForLookupAndReply) {
  Resp senders = s_.Call("GET", "/_standin/senders");
  for (const auto& sender : senders.body["senders"]) {
    const std::string slug = sender.value("slug", "");
    const std::string fp = sender.value("fingerprint", "");
    SCOPED_TRACE(slug);
    // A reply starts from the thread's hash and a look-up from a fingerprint. Both routes must
    // lead to the same key, down to the armored text.
    Resp reply = Get("/api/messages/threads/" + Hash(slug) + "/reply-key");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.value("fingerprint", ""), fp);
    EXPECT_TRUE(reply.body.value("publicKeyArmored", "").starts_with("-----BEGIN PGP PUBLIC KEY"));
    // Looked up in either case, answered in upper case.
    Resp lookup = Get("/api/pgp/keys/" + ToLowerASCII(fp));
    ASSERT_EQ(lookup.status, 200);
    EXPECT_EQ(lookup.body.value("fingerprint", ""), fp);
    EXPECT_EQ(lookup.body.value("publicKeyArmored", ""), reply.body.value("publicKeyArmored", ""));
  }
  // The account's own claimed key can be looked up too.
  EXPECT_EQ(Get("/api/pgp/keys/" + gpg_->fingerprint()).status, 200);
}

TEST_F(Messages, AccountsWriteToEachOther) {
  // A second account, signed in on the verification page, with its own key.
  GpgHome other_gpg;
  ASSERT_EQ(s_.service().AdminClaimKey("bob", other_gpg.PublicKey()).status, 200);
  // Login would sign in the default account, so bob needs LoginAs, which picks the account on the
  // verification page.
  Tokens bob = s_.LoginAs("bob");
  auto ct = other_gpg.EncryptTo(gpg_->PublicKey(), "hi from bob");
  ASSERT_TRUE(ct);
  Resp sent =
      s_.Call("POST", "/api/messages",
              Json{{"recipientFingerprint", gpg_->fingerprint()}, {"ciphertext", *ct}}, bob.access);
  ASSERT_EQ(sent.status, 201) << sent.raw;

  // Bob's hash is not in hashes_, which was read before he claimed a key, so his thread is found
  // by elimination: the one that belongs to none of the four contacts. With no such thread the
  // value stays null, and the assertion below stops the test.
  Json bob_thread;
  const Resp threads = Get("/api/messages");
  for (const auto& th : threads.body["threads"])
    if (th.value("senderHash", "") != Hash("echo") && th.value("senderHash", "") != Hash("ada") &&
        th.value("senderHash", "") != Hash("builds") &&
        th.value("senderHash", "") != Hash("welcome"))
      bob_thread = th;
  ASSERT_TRUE(bob_thread.is_object());
  const std::string hash = bob_thread.value("senderHash", "");
  Resp list = Get("/api/messages/threads/" + hash);
  ASSERT_EQ(list.body["messages"].size(), 1u);
  // Sender and recipient see the message under one id, so the id from bob's 201 can be used to
  // fetch it as demo.
  EXPECT_EQ(list.body["messages"][0].value("id", ""), sent.body["message"].value("id", ""));
  auto plain = gpg_->Decrypt(Get("/api/messages/" + sent.body["message"].value("id", ""))
                                 .body["message"]
                                 .value("ciphertext", ""));
  EXPECT_EQ(plain.value_or(""), "hi from bob");
  // A reply goes to bob's claimed key.
  EXPECT_EQ(Get("/api/messages/threads/" + hash + "/reply-key").body.value("fingerprint", ""),
            other_gpg.fingerprint());
  // Bob cannot read the demo account's messages.
  EXPECT_EQ(s_.Call("GET", "/api/messages/" + list.body["messages"][0].value("id", ""),
                    std::nullopt, bob.access)
                .status,
            404);
}

TEST_F(Messages, RequestsAreValidated) {
  // Only the armor lines are right; the content is no real message. The 201 at the end of this
  // test shows that sending checks the armor and does not try to parse what it encloses.
  const std::string armored = "-----BEGIN PGP MESSAGE-----\n\nAAAA\n-----END PGP MESSAGE-----\n";
  const std::string echo_fp =
      s_.Call("GET", "/_standin/senders").body["senders"][0].value("fingerprint", "");
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    std::optional<Json> body;
    int status;
    std::string error;
  };
  // Malformed values give 400, well-formed but unknown ones 404. In "send too much" the 262144
  // letters plus 54 bytes of armor lines and line breaks make 262198, so the ciphertext as a whole
  // is over the limit. The last case sends no body at all.
  const Case cases[] = {
      {"thread hash not hex", "GET", "/api/messages/threads/xyz", std::nullopt, 400,
       "invalid sender hash"},
      {"thread hash in upper case", "GET", "/api/messages/threads/" + ToUpperASCII(Hash("ada")),
       std::nullopt, 400, "invalid sender hash"},
      {"unknown thread", "GET", "/api/messages/threads/" + std::string(64, 'a'), std::nullopt, 404,
       "thread not found"},
      {"reply key of unknown thread", "GET",
       "/api/messages/threads/" + std::string(64, 'a') + "/reply-key", std::nullopt, 404,
       "thread not found"},
      {"message id with odd characters", "GET", "/api/messages/m%21x", std::nullopt, 400,
       "invalid message id"},
      {"unknown message", "GET", "/api/messages/m_0000", std::nullopt, 404, "message not found"},
      {"short fingerprint", "GET", "/api/pgp/keys/ABCD", std::nullopt, 400,
       "fingerprint must be 40 hex characters"},
      {"unknown fingerprint", "GET", "/api/pgp/keys/" + std::string(40, 'A'), std::nullopt, 404,
       "no public key with fingerprint " + std::string(40, 'A')},
      {"send without recipient", "POST", "/api/messages", Json{{"ciphertext", armored}}, 400,
       "recipientFingerprint is required"},
      {"send to a bad fingerprint", "POST", "/api/messages",
       Json{{"recipientFingerprint", "XYZ"}, {"ciphertext", armored}}, 400,
       "recipientFingerprint must be 40 hex characters"},
      {"send plain text", "POST", "/api/messages",
       Json{{"recipientFingerprint", echo_fp}, {"ciphertext", "hello"}}, 400,
       "ciphertext must be an ASCII-armored OpenPGP message"},
      {"send too much", "POST", "/api/messages",
       Json{{"recipientFingerprint", echo_fp},
            {"ciphertext", "-----BEGIN PGP MESSAGE-----\n" + std::string(262144, 'A') +
                               "\n-----END PGP MESSAGE-----"}},
       413, "ciphertext too large (at most 262144 bytes)"},
      {"send to nobody", "POST", "/api/messages",
       Json{{"recipientFingerprint", std::string(40, 'B')}, {"ciphertext", armored}}, 404,
       "no recipient has the key " + std::string(40, 'B')},
      {"mute without flag", "POST", "/api/messages/mute", Json{{"senderHash", Hash("ada")}}, 400,
       "muted must be true or false"},
      {"mute unknown thread", "POST", "/api/messages/mute",
       Json{{"senderHash", std::string(64, 'b')}, {"muted", true}}, 404, "thread not found"},
      {"body not JSON", "POST", "/api/messages/mute", std::nullopt, 400,
       "invalid_request: body must be a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Resp r = s_.Call(c.method, c.path, c.body, t_.access);
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), c.error);
  }
  // Fingerprints typed with spaces and colons are accepted when sending.
  std::string spaced;
  // Ten groups of four digits, each followed by a space, turn the 40 characters into 50, with one
  // space at the very end. Lower-casing comes on top, so both spacing and case must be normalised
  // before the length is checked.
  for (size_t i = 0; i < echo_fp.size(); i += 4) spaced += echo_fp.substr(i, 4) + " ";
  Resp ok = s_.Call("POST", "/api/messages",
                    Json{{"recipientFingerprint", ToLowerASCII(spaced)}, {"ciphertext", armored}},
                    t_.access);
  EXPECT_EQ(ok.status, 201) << ok.raw;
}

}  // namespace
}  // namespace zelvo::standin::testing
