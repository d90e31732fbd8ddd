/*
 * Checks a session's tokens, login state, configuration and unlocked key, both in memory and in
 * the files it writes. makeSession fixes the clock at kNow, so expiry times can be compared
 * exactly. The temporary configuration home has to exist before a session saves or loads, since
 * the files land there. Two tests make writing fail through a hook that applies to the whole
 * process, and they clear it before their first assertion.
 */
#include "ui/session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "config/config.h"
#include "crypto/gpg_path.h"
#include "fixture.h"
#include "platform/file_write.h"
#include "support/scoped_env.h"
#include "ui_fixture.h"
#include "util/time.h"

namespace zelvo::ui {
namespace {

using testing::FileSourceConfig;
using testing::TempConfigHome;
using testing::TokensWith;

const Time kNow = Time::FromUnix(1'800'000'000);

std::shared_ptr<Session> makeSession(std::optional<config::Tokens> tokens,
                                     config::Config cfg = FileSourceConfig()) {
  return std::make_shared<Session>(std::move(cfg), std::move(tokens), [] { return kNow; });
}

TEST(SessionTokensTest, OnTokensStoresAndWrites) {
  struct Case {
    const char* name;
    std::optional<config::Tokens> before;
    const char* access;
    const char* refresh;
    int64_t expires_in;
    const char* scope;
    const char* want_refresh;
    int64_t want_expiry;  // seconds after kNow
  };
  // An empty refresh token keeps the old one, so r0 survives while the access token becomes a1.
  // The scope is not kept in that way: it is replaced even by an empty one. A lifetime of 0 or -5
  // is taken as 1800 seconds, so the expiry is kNow plus half an hour.
  const Case cases[] = {
      {"empty refresh keeps the stored one", TokensWith("a0", "r0"), "a1", "", 600, "read", "r0",
       600},
      {"new refresh replaces", TokensWith("a0", "r0"), "a1", "r1", 3600, "", "r1", 3600},
      {"logged out creates the record", std::nullopt, "a1", "r1", 60, "all", "r1", 60},
      {"non-positive lifetime is half an hour", std::nullopt, "a1", "r1", 0, "", "r1", 1800},
      {"negative lifetime is half an hour", TokensWith("a0", "r0"), "a1", "", -5, "", "r0", 1800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case, so the file read back below can only come from this case's write.
    TempConfigHome home;
    auto s = makeSession(c.before);
    ASSERT_TRUE(s->OnTokens(c.access, c.refresh, c.expires_in, c.scope).ok());

    const auto mem = s->Tokens();
    ASSERT_TRUE(mem.has_value());
    EXPECT_EQ(mem->AccessToken, c.access);
    EXPECT_EQ(mem->RefreshToken, c.want_refresh);
    EXPECT_EQ(mem->TokenType, "Bearer");
    EXPECT_EQ(mem->Scope, c.scope);
    EXPECT_EQ(mem->ExpiresAt, kNow.Add(std::chrono::seconds(c.want_expiry)));
    EXPECT_EQ(s->AccessToken(), c.access);
    EXPECT_EQ(s->RefreshToken(), c.want_refresh);
    EXPECT_TRUE(s->LoggedIn());

    auto file = config::LoadTokens();
    ASSERT_TRUE(file.ok()) << file.error().Message();
    ASSERT_TRUE(file->has_value());
    // The first dereference opens the result and the second the optional inside it; the record on
    // disk must equal the one in memory in full.
    EXPECT_EQ(**file, *mem);
    // Tokens are secrets, so only the owner may read or write the file.
    EXPECT_EQ(home.Mode(home.TokenFile()), 0600);
  }
}

TEST(SessionTokensTest, AWriteFailureKeepsTheTokensInMemory) {
  TempConfigHome home;
  auto s = makeSession(std::nullopt);
  // The hook is asked at each named step of a write; a nonzero errno makes that step fail and 0
  // lets it go on.
  platform::SetWriteFaultForTest(
      [](std::string_view step) { return step == "write" ? ENOSPC : 0; });
  const Status st = s->OnTokens("a1", "r1", 60, "");
  // Cleared before the assertions, because a failing ASSERT returns at once and would leave the
  // fault in place for later tests.
  platform::SetWriteFaultForTest({});
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().Message().find("no space left on device"), std::string::npos)
      << st.error().Message();
  EXPECT_EQ(s->RefreshToken(), "r1");
  EXPECT_TRUE(s->LoggedIn());
  // A failed write must not leave a partial token file under the final name.
  EXPECT_FALSE(home.Exists(home.TokenFile()));
}

TEST(SessionTokensTest, LoggedInNeedsARefreshToken) {
  struct Case {
    const char* name;
    std::optional<config::Tokens> tokens;
    bool want;
  };
  // The refresh token alone decides, since a new access token can be had with it but not the other
  // way round.
  const Case cases[] = {
      {"no tokens", std::nullopt, false},
      {"access token alone", TokensWith("a", ""), false},
      {"refresh token", TokensWith("", "r"), true},
      {"both", TokensWith("a", "r"), true},
  };
  TempConfigHome home;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(makeSession(c.tokens)->LoggedIn(), c.want);
  }
  // Without stored tokens the getters give an empty string, so callers need no check first.
  EXPECT_EQ(makeSession(std::nullopt)->AccessToken(), "");
  EXPECT_EQ(makeSession(std::nullopt)->RefreshToken(), "");
}

// ClearAuth (the client's reaction to rejected tokens) keeps the unlocked key;
// Logout drops it. Both forget tokens and account status and delete the file.
TEST(SessionLogoutTest, ClearAuthKeepsTheKeyLogoutDropsIt) {
  TempConfigHome home;
  crypto::SetGPGDisabled(false);
  standin::testing::GpgHome gpg;
  ASSERT_EQ(gpg.fingerprint().size(), 40u);
  // Must be set before Unlock and stay set through the loop, so that gpg uses the temporary key
  // ring and not the user's own.
  const testutil::ScopedEnv gnupg_home("GNUPGHOME", gpg.dir());

  for (bool logout : {false, true}) {
    SCOPED_TRACE(logout ? "Logout" : "ClearAuth");
    config::Config cfg = FileSourceConfig();
    cfg.KeySource = "gpg";
    cfg.GPGFingerprint = gpg.fingerprint();
    auto s = makeSession(std::nullopt, cfg);
    // Writes the token file anew in each pass, as the pass before has deleted it. Tokens, account
    // and key are all set up first, so that the checks below see a real change.
    ASSERT_TRUE(s->OnTokens("a", "r", 60, "").ok());
    api::PgpKeyStatus account;
    account.Fingerprint = gpg.fingerprint();
    account.Status = "claimed";
    s->SetAccount(account);
    ASSERT_TRUE(s->Keys().Unlock("").ok());
    ASSERT_TRUE(s->Keys().IsUnlocked());

    ASSERT_TRUE((logout ? s->Logout() : s->ClearAuth()).ok());
    EXPECT_FALSE(s->LoggedIn());
    EXPECT_FALSE(s->Tokens().has_value());
    EXPECT_FALSE(s->Account().has_value());
    EXPECT_FALSE(home.Exists(home.TokenFile()));
    // The one difference between the two calls: the key stays unlocked after ClearAuth and is
    // locked after Logout.
    EXPECT_EQ(s->Keys().IsUnlocked(), !logout);
    // A second time there is no file left to delete: still fine.
    EXPECT_TRUE((logout ? s->Logout() : s->ClearAuth()).ok());
  }
}

TEST(SessionConfigTest, UpdateConfigKeepsTheSlashButTheClientDropsIt) {
  TempConfigHome home;
  // Both trailing slashes go from the client's address, which would otherwise give doubled slashes
  // in request paths, while the configuration keeps the text as it was entered.
  auto s = makeSession(std::nullopt, FileSourceConfig("http://127.0.0.1:9//"));
  EXPECT_EQ(s->Client().BaseURL(), "http://127.0.0.1:9");
  EXPECT_EQ(s->Cfg().BaseURL, "http://127.0.0.1:9//");

  // One call has to change the configuration, pass the new values on to the client and the key
  // store, and save the file; the checks below cover all three.
  ASSERT_TRUE(s->UpdateConfig([](config::Config& c) {
                 c.BaseURL = "https://zelvo.example/";
                 c.SecretKeyFile = "/keys/me.asc";
               }).ok());
  EXPECT_EQ(s->Cfg().BaseURL, "https://zelvo.example/");
  EXPECT_EQ(s->Client().BaseURL(), "https://zelvo.example");
  EXPECT_EQ(s->Keys().Path(), "/keys/me.asc");

  const config::LoadResult saved = config::Load();
  ASSERT_FALSE(saved.error.has_value()) << saved.error->Message();
  EXPECT_EQ(saved.config.BaseURL, "https://zelvo.example/");
  EXPECT_EQ(saved.config.SecretKeyFile, "/keys/me.asc");
  // The callback did not touch this field, so the save must write the whole configuration and not
  // just the changed values.
  EXPECT_EQ(saved.config.KeySource, "file");
}

TEST(SessionConfigTest, AFailedSaveLeavesTheChangeInForce) {
  TempConfigHome home;
  auto s = makeSession(std::nullopt);
  platform::SetWriteFaultForTest([](std::string_view step) { return step == "write" ? EIO : 0; });
  const Status st = s->UpdateConfig([](config::Config& c) { c.BaseURL = "http://a.example"; });
  // Saving again under the same fault shows that SaveConfig reports the failure too.
  const Status saved = s->SaveConfig();
  platform::SetWriteFaultForTest({});
  EXPECT_FALSE(st.ok());
  EXPECT_FALSE(saved.ok());
  // The change is not rolled back: the configuration and the client both use the new address,
  // though no file was written.
  EXPECT_EQ(s->Cfg().BaseURL, "http://a.example");
  EXPECT_EQ(s->Client().BaseURL(), "http://a.example");
  EXPECT_FALSE(home.Exists(home.ConfigFile()));
}

}  // namespace
}  // namespace zelvo::ui
