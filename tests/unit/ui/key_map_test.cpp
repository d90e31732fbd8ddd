/*
 * Checks that the key tables of several screens agree with themselves, and that a KeyMap finds
 * bindings and draws its help from one table. The screens' maps have different action types, so
 * flatten reduces each to a Flat with integer actions and one loop can test them all. The second
 * test builds a small map by hand and compares exact help text.
 */
#include "ui/key_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tui/width.h"
#include "ui/compose.h"
#include "ui/contacts.h"
#include "ui/decrypt.h"
#include "ui/inbox.h"
#include "ui/login.h"
#include "ui/message.h"
#include "ui/settings.h"
#include "ui/thread.h"
#include "ui/unlock.h"

namespace zelvo::ui {
namespace {

// A key map as names: each key with the action it does, and the help.
struct Flat {
  const char* screen;
  std::vector<std::pair<std::string, int>> keys;
  std::vector<KeyHelp> helps;
};

template <typename Action>
Flat flatten(const char* screen, const KeyMap<Action>& map) {
  Flat f{screen, {}, {}};
  for (const KeyBind<Action>& b : map.Binds()) {
    for (const std::string& k : b.keys) f.keys.emplace_back(k, static_cast<int>(b.action));
    f.helps.push_back(b.help);
  }
  return f;
}

// A key does one thing on a screen, and whatever the help shows names a key
// and what it does.
TEST(KeyMapTest, EveryScreenBindsEachKeyOnceAndHelpsWithWords) {
  for (const Flat& f :
       {flatten("inbox", InboxKeys()), flatten("thread", ThreadKeys()),
        flatten("message", MessageKeys()), flatten("paste-decrypt paste", DecryptPasteKeys()),
        flatten("paste-decrypt plaintext", DecryptPlainKeys())}) {
    SCOPED_TRACE(f.screen);
    std::map<std::string, int> seen;
    for (const auto& [key, action] : f.keys) {
      // emplace leaves an existing entry alone, so it->second is the first action seen for the
      // key. A key listed twice passes if both bindings give the same action.
      const auto [it, fresh] = seen.emplace(key, action);
      EXPECT_TRUE(fresh || it->second == action) << key << " does two things";
    }
    for (const KeyHelp& h : f.helps) {
      if (h.line) {
        EXPECT_FALSE(h.label.empty());
        EXPECT_FALSE(h.desc.empty()) << h.label;
      }
      if (!h.section.empty()) {
        EXPECT_FALSE(h.label.empty());
      }
    }
  }
}

TEST(KeyMapTest, FindsTheFirstBindingAndDrawsTheHelpFromTheSameTable) {
  enum class Act { kA, kB, kC };
  const KeyMap<Act> map({
      {Act::kA, {"a", "A"}, OnBoth("One", "a", "alpha", "alpha, longer")},
      {Act::kB, {"b"}, InPanel("Two", "b", "beta")},
      {Act::kC, {"c"}, OnLine("c", "gamma")},
      {Act::kA, {"x"}, InPanel("One", "x", "")},
      {Act::kB, {"ctrl+c"}, Unlisted()},
  });
  EXPECT_EQ(map.Find("A"), Act::kA);
  EXPECT_EQ(map.Find("ctrl+c"), Act::kB);
  EXPECT_EQ(map.Find("z"), std::nullopt);
  // Panel-only and unlisted bindings are left out here, and each entry ends with two spaces.
  EXPECT_EQ(tui::StripAnsi(map.HelpLine()), "a alpha  c gamma  ");
  // Both "One" bindings share a row, and "a" takes its longer text.
  EXPECT_EQ(tui::StripAnsi(map.Panel()), "One\n  a alpha, longer \u00b7 x\nTwo\n  b beta");
}

}  // namespace
}  // namespace zelvo::ui
