/*
 * Checks how malformed UTF-8 is repaired, running one table through both repair modes. Valid text
 * must pass unchanged, and the modes differ only in the last two rows.
 */
#include "util/utf8.hpp"

#include <gtest/gtest.h>

namespace ql::util {
namespace {

// U+FFFD, the replacement character, in UTF-8.
constexpr std::string_view kMark = "\xEF\xBF\xBD";

std::string marks(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kMark;
  return out;
}

TEST(Utf8Lossy, Table) {
  struct Case {
    std::string_view name;
    std::string_view in;
    std::string maximal_prefix;
    std::string whole_cut_sequence;
  };
  // In E0 80 the second byte can't follow E0, so the default mode marks the two bytes separately,
  // while whole_cut_sequence treats them as one sequence that was cut short and writes one mark.
  // E0 80 AF is not cut short, so both modes write three marks.
  const Case cases[] = {
      {"ascii", "ok", "ok", "ok"},
      {"empty", "", "", ""},
      {"two-byte", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {"three-byte", "\xE2\x9C\x93", "\xE2\x9C\x93", "\xE2\x9C\x93"},
      {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"highest", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"lone continuation", "a\x80z", "a" + marks(1) + "z", "a" + marks(1) + "z"},
      {"invalid lead", "\xFF\xC0\xC1", marks(3), marks(3)},
      {"overlong two-byte", "\xC0\xAF", marks(2), marks(2)},
      {"overlong three-byte", "\xE0\x80\xAF", marks(3), marks(3)},
      {"overlong four-byte", "\xF0\x80\x80\xAF", marks(4), marks(4)},
      {"surrogate", "\xED\xA0\x80", marks(3), marks(3)},
      {"past U+10FFFF", "\xF4\x90\x80\x80", marks(4), marks(4)},
      {"truncated at the end", "a\xC3", "a" + marks(1), "a" + marks(1)},
      {"truncated three-byte", "\xE2\x82", marks(1), marks(1)},
      {"truncated four-byte", "\xF0\x9F\x98z", marks(1) + "z", marks(1) + "z"},
      // Where the rules part: the second byte is a continuation byte, but
      // not one that may follow this lead.
      {"cut overlong", "\xE0\x80", marks(2), marks(1)},
      {"cut surrogate", "\xED\xA0z", marks(2) + "z", marks(1) + "z"},
  };
  for (const Case& c : cases) {
    // Without a second argument the repair goes by maximal prefixes.
    EXPECT_EQ(utf8_lossy(c.in), c.maximal_prefix) << c.name;
    EXPECT_EQ(utf8_lossy(c.in, Utf8Repair::whole_cut_sequence), c.whole_cut_sequence) << c.name;
  }
}

}  // namespace
}  // namespace ql::util
