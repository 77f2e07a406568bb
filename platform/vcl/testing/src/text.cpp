/*
 * Turns test strings into code page bytes, hex dumps and test names.
 */
#include "vcl/testing/text.h"

#include "vcl/codepage.h"

namespace vcl::testing {

std::string Sjis(std::u16string_view text) { return vcl::WideToAnsi(text); }

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // unsigned keeps c >> 4 within 0-15: 0x83 gives 8 and 3, where a signed char could index below
  // zero.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string CaseName(std::string_view words) {
  std::string name;
  bool wordStart = true;
  for (char c : words) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9')) {
      wordStart = true;
      continue;
    }
    // A leading digit also ends the word start: "2nd key" becomes "2ndKey".
    name += wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    wordStart = false;
  }
  return name;
}

}  // namespace vcl::testing
