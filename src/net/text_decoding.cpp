/*
 * Turns the raw bytes of an answer body into UTF-8. A byte order mark decides the encoding first,
 * then the charset in the content type, then UTF-8 as the default. Two single-byte encodings are
 * decoded by hand, the replacement encoding yields a fixed result, and the rest go through ICU,
 * with iconv where ICU cannot open a converter. Malformed input becomes U+FFFD rather than an
 * error; an exception means that no converter exists or that a conversion failed as a whole.
 */
#include "net/text_decoding.hpp"

#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>

#include "net/ascii.hpp"

namespace brivel::net {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Writes one code point as one to four bytes: U+20AC becomes E2 82 AC. Surrogates are not checked
// for, so callers must not pass them; the two decoders below cannot produce any.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// windows-1252 as the Encoding Standard defines it: bytes 0x80-0x9F map to these code points
// (the five holes of Microsoft's table map to the C1 controls), everything else is Latin-1. ICU's
// table leaves the holes unmapped, hence the hand-written decoder.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string decode_windows_1252(std::string_view bytes) {
  std::string out;
  // Only a guess to save reallocations: bytes from 0x80 up grow to two or three bytes each, and
  // the string still grows when the guess is short.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (unsigned char b : bytes) {
    append_utf8(out, (b >= 0x80 && b < 0xA0) ? kWindows1252High[b - 0x80] : char32_t(b));
  }
  return out;
}

// Bytes from 0x80 up move into the private use area, so 0x80 becomes U+F780 and 0xFF becomes
// U+F7FF, and each original byte can be recovered from the text.
std::string decode_x_user_defined(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes)
    append_utf8(out, b < 0x80 ? char32_t(b) : char32_t(0xF780 + b - 0x80));
  return out;
}

// ICU's name for each canonical encoding decoded through ICU.
std::string_view icu_name(std::string_view encoding) {
  if (encoding == "IBM866") return "ibm-866";
  // The two differ in text direction, not in how bytes map to characters, so one converter serves
  // both.
  if (encoding == "ISO-8859-8-I") return "ISO-8859-8";
  if (encoding == "KOI8-U") return "KOI8-U";
  if (encoding == "macintosh") return "macintosh";
  if (encoding == "x-mac-cyrillic") return "x-mac-cyrillic";
  if (encoding == "GBK") return "windows-936";
  if (encoding == "gb18030") return "GB18030";
  if (encoding == "Big5") return "Big5-HKSCS";
  if (encoding == "Shift_JIS") return "windows-31j";
  if (encoding == "EUC-KR") return "windows-949";
  return encoding;
}

// Every malformed or unmapped sequence becomes exactly one U+FFFD (ICU's default would use
// U+001A for single unmapped bytes in some tables).
void to_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                    UConverterCallbackReason reason, UErrorCode* status) {
  // The reasons above this one are reset, close and clone notices, which carry no bad bytes;
  // writing a character for them would add text that was never in the input.
  if (reason > UCNV_IRREGULAR) return;
  *status = U_ZERO_ERROR;
  static const UChar kFffd = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &kFffd, 1, 0, status);
}

// Lets unique_ptr close the converter on each way out, the throwing ones included.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// For the few encodings ICU's data leaves out (ISO-8859-16): the C library's converter, with
// one U+FFFD for each byte it cannot take.
std::string decode_with_iconv(std::string_view encoding, std::string_view bytes) {
  const std::string name(encoding);
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == iconv_t(-1)) throw std::runtime_error("no converter for " + name);
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, dst - buffer);
    // A full buffer (E2BIG) only means another round, as iconv has already moved the input pointer
    // past what it converted. On other errors the pointer rests on the offending byte, so stepping
    // over it by hand is what keeps the loop from running for ever.
    if (rc == std::size_t(-1) && errno != E2BIG) {
      out.append(kReplacement);
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

std::string decode_with_icu(std::string_view encoding, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string name(icu_name(encoding));
  std::unique_ptr<UConverter, ConverterCloser> cnv(ucnv_open(name.c_str(), &status));
  // The fallback gets the canonical name, not ICU's alias for it.
  if (U_FAILURE(status)) return decode_with_iconv(encoding, bytes);
  ucnv_setToUCallBack(cnv.get(), to_replacement, nullptr, nullptr, nullptr, &status);

  // Two UTF-16 units per byte plus some slack. Should that not be enough, ICU reports an overflow
  // and the call throws below instead of returning cut text.
  std::u16string wide(bytes.size() * 2 + 16, u'\0');
  const char* src = bytes.data();
  UChar* dst = reinterpret_cast<UChar*>(wide.data());
  // The flush argument is true because the whole body is passed at once, so a sequence cut off at
  // the end is also reported to the callback. ICU advances dst, which gives the length used below.
  ucnv_toUnicode(cnv.get(), &dst, dst + wide.size(), &src, bytes.data() + bytes.size(), nullptr,
                 true, &status);
  if (U_FAILURE(status)) throw std::runtime_error("cannot decode body as " + name);
  wide.resize(dst - reinterpret_cast<UChar*>(wide.data()));

  // Three bytes per unit is enough: a single unit needs at most three, and a surrogate pair needs
  // four for its two units.
  std::string out(wide.size() * 3, '\0');
  int32_t length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), int32_t(out.size()), &length,
                     reinterpret_cast<const UChar*>(wide.data()), int32_t(wide.size()), 0xFFFD,
                     nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error("cannot re-encode body from " + name);
  out.resize(length);
  return out;
}

}  // namespace

// Returns the first charset parameter, unquoted but otherwise as written; matching it to a known
// encoding is left to the caller.
std::optional<std::string> charset_parameter(std::string_view content_type) {
  // Parameters follow the media type, each "name=value" or name="quoted value".
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = content_type.substr(pos + 1);
    const std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view name = trim_ascii(rest.substr(0, eq));
    rest.remove_prefix(eq + 1);
    rest = trim_ascii(rest);
    std::string value;
    std::size_t next;
    // Inside quotes a semicolon belongs to the value and a backslash makes the next character
    // literal. Without a closing quote the value runs to the end of the text.
    if (!rest.empty() && rest.front() == '"') {
      std::size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        value.push_back(rest[i]);
      }
      next = rest.find(';', i);
    } else {
      next = rest.find(';');
      value = std::string(trim_ascii(rest.substr(0, next)));
    }
    if (iequals(name, "charset")) return value;
    if (next == std::string_view::npos) return std::nullopt;
    // next counts from the start of rest, so both must be carried over together. For "text/html;
    // q=1; charset=utf-8" the second round starts from "1; charset=utf-8" with pos 1.
    content_type = rest;
    pos = next;
  }
  return std::nullopt;
}

// Names are compared exactly, so the canonical spelling is required. This may throw
// std::runtime_error, which Exchange::finish turns into a FetchError.
std::string decode_with(std::string_view encoding, std::string_view bytes) {
  if (encoding == "windows-1252") return decode_windows_1252(bytes);
  if (encoding == "x-user-defined") return decode_x_user_defined(bytes);
  // The replacement encoding guards against labels whose decoders were attack vectors: any
  // content becomes a single U+FFFD.
  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string(kReplacement);
  return decode_with_icu(encoding, bytes);
}

std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type) {
  // The mark wins over any declared charset and is removed from the text: FF FE 41 00 gives "A"
  // even when the header says otherwise.
  if (bytes.starts_with("\xEF\xBB\xBF")) return decode_with("UTF-8", bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_with("UTF-16LE", bytes.substr(2));
  if (bytes.starts_with("\xFE\xFF")) return decode_with("UTF-16BE", bytes.substr(2));

  std::string_view encoding = "UTF-8";
  if (content_type) {
    if (const auto charset = charset_parameter(*content_type)) {
      // An unknown label is not an error; the body is then read as UTF-8.
      if (const auto known = encoding_for_label(*charset)) encoding = *known;
    }
  }
  return decode_with(encoding, bytes);
}

}  // namespace brivel::net
