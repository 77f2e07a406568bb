/*
 * Checks the character table and the joining of texts into element strings against expectations
 * written out by hand. Codes in dots and dashes are turned into element strings and compared with
 * what the encoder gives for all 256 byte values. Joining is then tested through one helper that
 * also watches the buffer's end, first on worked examples and then on random texts. The buffer
 * size is tested on its own, because callers allocate by it before joining.
 */
#include "encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tonekey {
namespace {

// Element string of a dots-and-dashes code.
std::string Elements(const std::string& code) {
  std::string s;
  for (char c : code) {
    // The one-unit gap stands between elements, not after the last, so ".-" becomes "102".
    if (!s.empty()) s += '0';
    s += c == '.' ? '1' : '2';
  }
  return s;
}

// The 'x' fill makes output that was never written show up as a mismatch instead of passing for
// the empty string expected of a byte without a code.
std::string Lookup(unsigned char byte) {
  char out[kElementScratch];
  std::memset(out, 'x', sizeof out);
  LookupElements(byte, out);
  return out;
}

// Keyed by byte value: 36 letters and digits, 13 international signs, 52 Wabun entries and 6
// element strings set directly, 107 in all. A byte listed twice would silently overwrite its first
// entry, which the size check in EveryByteValue would reveal.
std::map<int, std::string> ExpectedTable() {
  const std::vector<std::pair<int, const char*>> codes = {
      // International letters and digits.
      {0x41, ".-"}, {0x42, "-..."}, {0x43, "-.-."}, {0x44, "-.."}, {0x45, "."}, {0x46, "..-."},
      {0x47, "--."}, {0x48, "...."}, {0x49, ".."}, {0x4A, ".---"}, {0x4B, "-.-"}, {0x4C, ".-.."},
      {0x4D, "--"}, {0x4E, "-."}, {0x4F, "---"}, {0x50, ".--."}, {0x51, "--.-"}, {0x52, ".-."},
      {0x53, "..."}, {0x54, "-"}, {0x55, "..-"}, {0x56, "...-"}, {0x57, ".--"}, {0x58, "-..-"},
      {0x59, "-.--"}, {0x5A, "--.."}, {0x30, "-----"}, {0x31, ".----"}, {0x32, "..---"},
      {0x33, "...--"}, {0x34, "....-"}, {0x35, "....."}, {0x36, "-...."}, {0x37, "--..."},
      {0x38, "---.."}, {0x39, "----."},
      // International signs.
      {0x2E, ".-.-.-"}, {0x2C, "--..--"}, {0x3A, "---..."}, {0x3F, "..--.."}, {0x27, ".----."},
      {0x2D, "-....-"}, {0x28, "-.--."}, {0x29, "-.--.-"}, {0x2F, "-..-."}, {0x3D, "-...-"},
      {0x2B, ".-.-."}, {0x22, ".-..-."}, {0x2A, "-..-"},
      // Wabun.
      {0x21, ".-..-"}, {0x23, ".--.."}, {0xA4, ".-.-.-"}, {0xA6, ".---"}, {0xB0, ".--.-"},
      {0xB1, "--.--"}, {0xB2, ".-"}, {0xB3, "..-"}, {0xB4, "-.---"}, {0xB5, ".-..."},
      {0xB6, ".-.."}, {0xB7, "-.-.."}, {0xB8, "...-"}, {0xB9, "-.--"}, {0xBA, "----"},
      {0xBB, "-.-.-"}, {0xBC, "--.-."}, {0xBD, "---.-"}, {0xBE, ".---."}, {0xBF, "---."},
      {0xC0, "-."}, {0xC1, "..-."}, {0xC2, ".--."}, {0xC3, ".-.--"}, {0xC4, "..-.."},
      {0xC5, ".-."}, {0xC6, "-.-."}, {0xC7, "...."}, {0xC8, "--.-"}, {0xC9, "..--"},
      {0xCA, "-..."}, {0xCB, "--..-"}, {0xCC, "--.."}, {0xCD, "."}, {0xCE, "-.."},
      {0xCF, "-..-"}, {0xD0, "..-.-"}, {0xD1, "-"}, {0xD2, "-...-"}, {0xD3, "-..-."},
      {0xD4, ".--"}, {0xD5, "-..--"}, {0xD6, "--"}, {0xD7, "..."}, {0xD8, "--."},
      {0xD9, "-.--."}, {0xDA, "---"}, {0xDB, ".-.-"}, {0xDC, "-.-"}, {0xDD, ".-.-."},
      {0xDE, ".."}, {0xDF, "..--."},
  };
  std::map<int, std::string> table;
  for (const auto& [byte, code] : codes) table[byte] = Elements(code);
  // Written out as element strings.
  table[0x24] = "10201020101";
  table[0x25] = "20102020102";
  table[0x26] = "10201010201";
  // Space is a single silent unit. The brackets get the digits 3 and 4, which CountSamples and the
  // synthesis skip, so a bracket left in a joined string makes no sound of its own.
  table[0x20] = "0";
  table[0x5B] = "3";
  table[0x5D] = "4";
  return table;
}

TEST(CharacterTable, EveryByteValue) {
  const auto expected = ExpectedTable();
  ASSERT_EQ(expected.size(), 107u);
  int entries = 0;
  for (int b = 0; b < 256; ++b) {
    const auto it = expected.find(b);
    // Bytes outside the table must encode to nothing, so a stray extra entry fails just as a
    // missing one does.
    const std::string want = it == expected.end() ? "" : it->second;
    EXPECT_EQ(Lookup(static_cast<unsigned char>(b)), want) << "byte 0x" << std::hex << b;
    EXPECT_EQ(ElementLength(static_cast<unsigned char>(b)), want.size()) << "byte 0x" << std::hex << b;
    EXPECT_LE(want.size(), kMaxElementLength);
    if (!Lookup(static_cast<unsigned char>(b)).empty()) ++entries;
  }
  EXPECT_EQ(entries, 107);
}

TEST(CharacterTable, ElementStringExamples) {
  EXPECT_EQ(Lookup('A'), "102");
  EXPECT_EQ(Lookup('/'), "201010201");
  EXPECT_EQ(Lookup('a'), "");  // folding happens before encoding
  // Shared codes.
  EXPECT_EQ(Lookup('A'), Lookup(0xB2));
  EXPECT_EQ(Lookup('*'), Lookup('X'));
  EXPECT_EQ(Lookup('*'), Lookup(0xCF));
  EXPECT_EQ(Lookup('%'), Lookup(')'));
  EXPECT_EQ(Lookup('&'), Lookup('"'));
  EXPECT_EQ(Lookup(0xA4), Lookup('.'));
}

// Joins a text in a buffer of the computed size plus 8 guard bytes. The guard value 0x7f is not a
// character that joining produces, so an overrun changes it. The checks are EXPECT because ASSERT
// needs a function returning void.
std::string Join(const std::string& text) {
  const std::size_t size = JoinedBufferSize(text.c_str());
  // Exactly the size the caller computes, then a guard the joining must not touch.
  std::vector<char> buffer(size + 8, '\0');
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(size), buffer.end(), '\x7f');
  JoinElements(text.c_str(), buffer.data());
  for (std::size_t i = size; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], '\x7f') << "written past the buffer for \"" << text << "\"";
  }
  EXPECT_NE(std::memchr(buffer.data(), '\0', size), nullptr);
  return buffer.data();
}

struct JoinCase {
  std::string text;
  std::string joined;
};

// The expected strings follow one pattern: outside brackets a character is followed by "000",
// inside a group by "0", the group's end adds "00", and finally two characters are trimmed. So "E"
// is "1000" cut to "10", and "[E]]" is "10", "00", "4000" cut to "100040". A byte without a code
// still leaves its gap, as "E;" shows.
TEST(JoinElements, WorkedExamplesAndEdgeCases) {
  const JoinCase cases[] = {
      {"E", "10"},
      {"A B", "102000000020101010"},
      {"[\xD9\xD1]", "201020201020"},
      {"[A B]", "10200020101010"},
      {"\xB6\xDE", "10201010001010"},
      {"HR HR [\xCE\xDA] ", "101010100010201000000010101010001020100000002010102020200000"},
      {" ", "00"},
      {"  ", "000000"},
      {"E;", "10000"},
      {"E ", "100000"},
      {" E", "000010"},
      {"]", "40"},
      {"E]", "100040"},
      {"[A;B]", "1020020101010"},
      {"[A[B]", "10203020101010"},
      {"[E]", "10"},
      {"E]]", "1000400040"},
      {"[E]]", "100040"},
      {"E[]E", "10000010"},
      {"\x83\x41", "000102" "0"},
      // Wabun signs: bracket groups sound like the single bytes.
      {"%", "201020201020"},
      {"[\xB6\xC0]", "102010102010"},
      {"&", "102010102010"},
      {"[\xDD\xD1]", "102010201020"},
      {"\xA4", "102010201020"},
      {"[\xDD\xCD]", "102010201010"},
      {"$", "102010201010"},
      // Texts that leave fewer than three characters before the end trim.
      {"", ""},
      {"[]", ""},
      {"[", ""},
      // A group never closed ends with the text, as if closed there.
      {"[A", "1020"},
      {"[A B", "10200020101010"},
      {"E[", "1000"},
      {"E[A", "10001020"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Join(c.text), c.joined) << "text \"" << c.text << "\"";
  }
}

TEST(JoinElements, StartSignalIs72Units) {
  const std::string joined = Join("HR HR [\xCE\xDA] ");
  int units = 0;
  // Weighs elements as CountSamples does. At 60 ms a unit, 72 units last 4320 ms, or 95256 samples
  // at 22050 Hz.
  for (char c : joined) units += c == '2' ? 3 : (c == '0' || c == '1') ? 1 : 0;
  EXPECT_EQ(units, 72);
}

// Random texts over every byte value: the output stays within the length
// bound, and a text without "[" reaches S - 2 exactly.
TEST(JoinElements, LengthBoundOverRandomTexts) {
  std::mt19937 rng(12345);
  // Starts at 1 because a zero byte would end the C string early.
  std::uniform_int_distribution<int> byte(1, 255);
  // At least one character, since for an empty text size - 4 below would wrap around: its size is
  // 2.
  std::uniform_int_distribution<int> len(1, 40);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int n = len(rng);
    const bool brackets = round % 2 == 0;
    for (int i = 0; i < n; ++i) {
      char c = static_cast<char>(byte(rng));
      if (!brackets && c == '[') c = 'E';
      // Forces an opening bracket at positions 3, 10, 17 and so on, giving nested and unclosed
      // groups.
      if (brackets && i % 7 == 3) c = '[';
      text += c;
    }
    const std::size_t size = JoinedBufferSize(text.c_str());
    const std::string joined = Join(text);
    EXPECT_LE(joined.size() + 1, size) << "text \"" << text << "\"";
    if (!brackets) {
      // The size is S + 2 and the trim leaves S - 2. For "A B" that is 22 and 18.
      EXPECT_EQ(joined.size(), size - 4) << "text \"" << text << "\"";  // S - 2
    }
    for (char c : joined) EXPECT_TRUE(c >= '0' && c <= '4');
  }
}

// Each byte adds its element length plus 3, brackets included, and 2 is added once. "A B" gives 6
// + 4 + 10 + 2 = 22, "[]" gives 4 + 4 + 2 = 10, and ";", which has no code, gives 3 + 2 = 5.
TEST(JoinElements, BufferSizeIsTwoPlusTerms) {
  EXPECT_EQ(JoinedBufferSize(""), 2u);
  EXPECT_EQ(JoinedBufferSize("[]"), 10u);
  EXPECT_EQ(JoinedBufferSize("A B"), 22u);  // S = 20
  EXPECT_EQ(JoinedBufferSize(";"), 5u);
}

}  // namespace
}  // namespace tonekey
