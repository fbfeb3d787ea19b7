/*
 * Checks how raw response bytes become UTF-8 text. The table of bodies goes through decode_body,
 * which is given the bytes and an optional content type; the tests after it pin the smaller
 * functions on their own: finding the charset parameter, turning a label into an encoding name,
 * and decoding with such a name. Bad input is expected to give replacement characters or an empty
 * optional, not an exception.
 */
#include "net/text_decoding.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using brivel::net::charset_parameter;
using brivel::net::decode_body;
using brivel::net::decode_with;
using brivel::net::encoding_for_label;

// An empty content_type means the answer had no such header, which differs from a header without a
// charset. The expected text is always UTF-8.
struct BodyCase {
  const char* what;
  std::optional<std::string> content_type;
  std::string bytes;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BodyCase. Failures then show the description instead of a dump of the struct.
void PrintTo(const BodyCase& c, std::ostream* os) {
  *os << c.what;
}

class DecodeBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(DecodeBody, PicksTheEncodingLikeABrowser) {
  const BodyCase& c = GetParam();
  // The view points into the parameter, which outlives the call.
  const auto type =
      c.content_type ? std::optional<std::string_view>(*c.content_type) : std::nullopt;
  EXPECT_EQ(decode_body(c.bytes, type), c.text);
}

// U+FFFD in UTF-8. It is a std::string so that "caf" + kFffd concatenates.
const std::string kFffd = "\xEF\xBF\xBD";

// Bodies containing a zero byte need an explicit length, or the string would end at that byte.
// "\x3D\xD8" is kept apart from "A" because a hex escape would swallow the A as another digit. In
// the UTF-16BE case D83D DE00 is a surrogate pair, U+1F600, hence the four bytes F0 9F 98 80. The
// replacement encoding turns a whole body into one U+FFFD, but an empty body stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeBody,
    ::testing::Values(
        BodyCase{"no content type is UTF-8", std::nullopt, "d\xC3\xA9j\xC3\xA0",
                 "d\xC3\xA9j\xC3\xA0"},
        BodyCase{"latin1 label", "text/html; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
        // The latin1 labels mean windows-1252: 0x80 is the euro sign, 0x81 stays a C1 control.
        BodyCase{"latin1 is windows-1252", "text/plain;charset=latin1", "\x80\x81",
                 "\xE2\x82\xAC\xC2\x81"},
        BodyCase{"quoted label with spaces", "text/plain; Charset=\" iso-8859-1 \"", "\xE9",
                 "\xC3\xA9"},
        BodyCase{"charset after another parameter", "text/plain; format=flowed; charset=latin1",
                 "\xE9", "\xC3\xA9"},
        BodyCase{"latin1 bytes without charset", "text/html", "caf\xE9", "caf" + kFffd},
        BodyCase{"unknown label falls back to UTF-8", "text/html; charset=x-nope", "\xE9", kFffd},
        BodyCase{"truncated UTF-8 at the end", std::nullopt, "ab\xE2\x82", "ab" + kFffd},
        BodyCase{"UTF-8 BOM beats the charset", "text/html; charset=iso-8859-1",
                 "\xEF\xBB\xBF\xC3\xA9", "\xC3\xA9"},
        BodyCase{"UTF-16LE BOM", "text/plain; charset=utf-8", std::string("\xFF\xFE\xE9\x00", 4),
                 "\xC3\xA9"},
        BodyCase{"UTF-16BE BOM", std::nullopt, std::string("\xFE\xFF\x00\xE9\xD8\x3D\xDE\x00", 8),
                 "\xC3\xA9\xF0\x9F\x98\x80"},
        BodyCase{"utf-16 label is little endian", "text/plain; charset=utf-16",
                 std::string("A\x00", 2), "A"},
        BodyCase{"lone surrogate in UTF-16", "text/plain; charset=utf-16le",
                 std::string("\x3D\xD8"
                             "A\x00",
                             4),
                 kFffd + "A"},
        BodyCase{"shift_jis", "text/plain; charset=Shift_JIS", "\x82\xA0", "\xE3\x81\x82"},
        BodyCase{"iso-8859-16 beyond ICU", "text/plain; charset=iso-8859-16", "\xAA", "\xC8\x98"},
        BodyCase{"replacement encoding", "text/plain; charset=iso-2022-kr", "anything", kFffd},
        BodyCase{"empty body", "text/plain; charset=iso-2022-kr", "", ""}));

TEST(CharsetParameter, FindsOnlyTheCharsetParameter) {
  EXPECT_EQ(charset_parameter("text/html; charset=UTF-8"), "UTF-8");
  EXPECT_EQ(charset_parameter("text/html;charset=\"a;b\"; x=y"), "a;b");
  // The text charset= inside quotes belongs to the value of x.
  EXPECT_EQ(charset_parameter("text/html; x=\"charset=latin1\""), std::nullopt);
  EXPECT_EQ(charset_parameter("text/html"), std::nullopt);
  EXPECT_EQ(charset_parameter("text/html; broken"), std::nullopt);
}

TEST(EncodingLabels, LabelsMatchTrimmedAndWithoutCase) {
  EXPECT_EQ(encoding_for_label(" LATIN1\t"), "windows-1252");
  EXPECT_EQ(encoding_for_label("us-ascii"), "windows-1252");
  EXPECT_EQ(encoding_for_label("iso-8859-9"), "windows-1254");
  EXPECT_EQ(encoding_for_label("ks_c_5601-1987"), "EUC-KR");
  EXPECT_EQ(encoding_for_label("utf-16"), "UTF-16LE");
  // Only the ends are trimmed; an inner space makes another label.
  EXPECT_EQ(encoding_for_label("latin 1"), std::nullopt);
  EXPECT_EQ(encoding_for_label(""), std::nullopt);
}

// Every encoding a label can name must have a working decoder behind it.
TEST(EncodingLabels, EveryEncodingDecodesAscii) {
  // UTF-16 is left out because it would read the ASCII bytes in pairs.
  const std::set<std::string> encodings = {
      "UTF-8",        "IBM866",        "ISO-8859-2",   "ISO-8859-3",     "ISO-8859-4",
      "ISO-8859-5",   "ISO-8859-6",    "ISO-8859-7",   "ISO-8859-8",     "ISO-8859-8-I",
      "ISO-8859-10",  "ISO-8859-13",   "ISO-8859-14",  "ISO-8859-15",    "ISO-8859-16",
      "KOI8-R",       "KOI8-U",        "macintosh",    "windows-874",    "windows-1250",
      "windows-1251", "windows-1252",  "windows-1253", "windows-1254",   "windows-1255",
      "windows-1256", "windows-1257",  "windows-1258", "x-mac-cyrillic", "GBK",
      "gb18030",      "Big5",          "EUC-JP",       "ISO-2022-JP",    "Shift_JIS",
      "EUC-KR",       "x-user-defined"};
  for (const auto& encoding : encodings) {
    // The outer check catches an exception per encoding, so the loop goes on and names the one
    // that failed.
    EXPECT_NO_THROW(EXPECT_EQ(decode_with(encoding, "Abc 123"), "Abc 123") << encoding) << encoding;
  }
}

}  // namespace
