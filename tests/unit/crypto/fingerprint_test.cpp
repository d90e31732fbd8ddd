#include "crypto/fingerprint.h"

#include <gtest/gtest.h>

namespace zelvo::crypto {
namespace {

constexpr const char* kFpr = "0123456789ABCDEF0123456789ABCDEF01234567";

TEST(NormalizeFingerprint, AcceptsTypedAndPastedForms) {
  struct Case {
    const char* name;
    std::string in;
  };
  const Case cases[] = {
      {"already strict", kFpr},
      {"lower case in groups of four", "0123 4567 89ab cdef 0123 4567 89ab cdef 0123 4567"},
      {"colons between byte pairs", "01:23:45:67:89:ab:cd:ef:01:23:45:67:89:AB:CD:EF:01:23:45:67"},
      {"tabs, line breaks, no-break and other Unicode spaces",
       "\t0123456789\r\nABCDEF\u00A00123456789\u2003ABCDEF\u20280123\u30004567\u0085\v\f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = NormalizeFingerprint(c.in);
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_EQ(*got, kFpr);
  }
}

TEST(NormalizeFingerprint, RefusesAnythingButFortyHexDigits) {
  const std::string fpr = kFpr;
  struct Case {
    const char* name;
    std::string in;
  };
  const Case cases[] = {
      {"39 digits", fpr.substr(1)},
      {"41 digits", fpr + "0"},
      {"a G among 40", fpr.substr(0, 39).append("G")},
      {"empty", ""},
      {"zero-width space is not white space", fpr.substr(0, 20) + "\u200B" + fpr.substr(20)},
      {"invalid UTF-8 byte", fpr.substr(1) + "\xff"},
      {"full-width digit", fpr.substr(1) + "\uFF10"},
      {"dash separators", fpr.substr(0, 20) + "-" + fpr.substr(20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = NormalizeFingerprint(c.in);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message(), "fingerprint must be 40 hex characters");
  }
}

TEST(LenientFingerprintForms, DropOnlyTheirOwnSeparatorsAndCheckNothing) {
  struct Case {
    const char* name;
    std::string in;
    std::string without_spaces;
    std::string without_separators;
  };
  const Case cases[] = {
      {"grouped lower case", "89ab cdef", "89ABCDEF", "89ABCDEF"},
      {"colons", "89:ab:cd:ef", "89:AB:CD:EF", "89ABCDEF"},
      {"other white space stays", "\t89ab\u00A0", "\t89AB\u00A0", "\t89AB\u00A0"},
      {"no digit check", "xyz 1", "XYZ1", "XYZ1"},
      {"only separators", " : ", ":", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FingerprintWithoutSpaces(c.in), c.without_spaces);
    EXPECT_EQ(FingerprintWithoutSeparators(c.in), c.without_separators);
  }
}

TEST(ShortFingerprint, LastEightUpperCaseCharactersWithoutSpaces) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"grouped lower case", "0123 4567 89ab cdef 0123 4567 89ab cdef 0123 4567", "01234567"},
      {"key id", "89abcdef", "89ABCDEF"},
      {"long key id", "0123456789abcdef", "89ABCDEF"},
      {"three characters", "a1b", "A1B"},
      {"empty", "", ""},
      {"colons stay", "01:23:45:67", "23:45:67"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShortFingerprint(c.in), c.want);
  }
}

TEST(GroupedFingerprint, TenGroupsOfFourAsGpgPrintsThem) {
  const std::string grouped = "0123 4567 89AB CDEF 0123  4567 89AB CDEF 0123 4567";
  EXPECT_EQ(GroupedFingerprint(kFpr), grouped);
  EXPECT_EQ(GroupedFingerprint("01:23:45:67:89:ab:cd:ef:01:23:45:67:89:AB:CD:EF:01:23:45:67"),
            grouped);
  EXPECT_EQ(GroupedFingerprint(grouped), grouped);
  EXPECT_EQ(GroupedFingerprint("not a fp"), "NOTAFP");
}

}  // namespace
}  // namespace zelvo::crypto
