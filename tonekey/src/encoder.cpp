#include "encoder.h"

#include <array>
#include <cstring>

namespace tonekey {
namespace {

struct Entry {
  unsigned char byte;
  const char* code;  // dots and dashes, or the literal element string for the three markers
  bool literal;
};

// International code (letters, digits, signs), Wabun code (half-width kana,
// the kana signs, "!" for wi and "#" for we), the three Wabun signs on "$",
// "%" and "&", and the three markers.
constexpr Entry kEntries[] = {
    // Letters.
    {'A', ".-", false}, {'B', "-...", false}, {'C', "-.-.", false}, {'D', "-..", false},
    {'E', ".", false}, {'F', "..-.", false}, {'G', "--.", false}, {'H', "....", false},
    {'I', "..", false}, {'J', ".---", false}, {'K', "-.-", false}, {'L', ".-..", false},
    {'M', "--", false}, {'N', "-.", false}, {'O', "---", false}, {'P', ".--.", false},
    {'Q', "--.-", false}, {'R', ".-.", false}, {'S', "...", false}, {'T', "-", false},
    {'U', "..-", false}, {'V', "...-", false}, {'W', ".--", false}, {'X', "-..-", false},
    {'Y', "-.--", false}, {'Z', "--..", false},
    // Digits.
    {'0', "-----", false}, {'1', ".----", false}, {'2', "..---", false}, {'3', "...--", false},
    {'4', "....-", false}, {'5', ".....", false}, {'6', "-....", false}, {'7', "--...", false},
    {'8', "---..", false}, {'9', "----.", false},
    // Signs; "*" carries the code of X.
    {'.', ".-.-.-", false}, {',', "--..--", false}, {':', "---...", false}, {'?', "..--..", false},
    {'\'', ".----.", false}, {'-', "-....-", false}, {'(', "-.--.", false}, {')', "-.--.-", false},
    {'/', "-..-.", false}, {'=', "-...-", false}, {'+', ".-.-.", false}, {'"', ".-..-.", false},
    {'*', "-..-", false},
    // Wabun: wi, we, comma, wo, long vowel mark.
    {0x21, ".-..-", false}, {0x23, ".--..", false}, {0xA4, ".-.-.-", false}, {0xA6, ".---", false},
    {0xB0, ".--.-", false},
    // a i u e o
    {0xB1, "--.--", false}, {0xB2, ".-", false}, {0xB3, "..-", false}, {0xB4, "-.---", false},
    {0xB5, ".-...", false},
    // ka ki ku ke ko
    {0xB6, ".-..", false}, {0xB7, "-.-..", false}, {0xB8, "...-", false}, {0xB9, "-.--", false},
    {0xBA, "----", false},
    // sa shi su se so
    {0xBB, "-.-.-", false}, {0xBC, "--.-.", false}, {0xBD, "---.-", false}, {0xBE, ".---.", false},
    {0xBF, "---.", false},
    // ta chi tsu te to
    {0xC0, "-.", false}, {0xC1, "..-.", false}, {0xC2, ".--.", false}, {0xC3, ".-.--", false},
    {0xC4, "..-..", false},
    // na ni nu ne no
    {0xC5, ".-.", false}, {0xC6, "-.-.", false}, {0xC7, "....", false}, {0xC8, "--.-", false},
    {0xC9, "..--", false},
    // ha hi fu he ho
    {0xCA, "-...", false}, {0xCB, "--..-", false}, {0xCC, "--..", false}, {0xCD, ".", false},
    {0xCE, "-..", false},
    // ma mi mu me mo
    {0xCF, "-..-", false}, {0xD0, "..-.-", false}, {0xD1, "-", false}, {0xD2, "-...-", false},
    {0xD3, "-..-.", false},
    // ya yu yo
    {0xD4, ".--", false}, {0xD5, "-..--", false}, {0xD6, "--", false},
    // ra ri ru re ro
    {0xD7, "...", false}, {0xD8, "--.", false}, {0xD9, "-.--.", false}, {0xDA, "---", false},
    {0xDB, ".-.-", false},
    // wa n, voicing marks
    {0xDC, "-.-", false}, {0xDD, ".-.-.", false}, {0xDE, "..", false}, {0xDF, "..--.", false},
    // Wabun paragraph sign, opening and closing parenthesis.
    {'$', ".-.-..", false}, {'%', "-.--.-", false}, {'&', ".-..-.", false},
    // Word gap and the bracket group markers.
    {' ', "0", true}, {'[', "3", true}, {']', "4", true},
};
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == 107);

struct Pattern {
  std::array<char, kMaxElementLength + 1> text{};
  std::size_t length = 0;
};

constexpr std::array<Pattern, 256> BuildTable() {
  std::array<Pattern, 256> table{};
  for (const Entry& e : kEntries) {
    Pattern& p = table[e.byte];
    if (e.literal) {
      for (const char* c = e.code; *c; ++c) p.text[p.length++] = *c;
      continue;
    }
    for (const char* c = e.code; *c; ++c) {
      if (p.length) p.text[p.length++] = '0';
      p.text[p.length++] = *c == '.' ? '1' : '2';
    }
  }
  return table;
}

constexpr std::array<Pattern, 256> kTable = BuildTable();

constexpr bool TableIsSound() {
  int entries = 0;
  for (const Pattern& p : kTable) {
    if (p.length > kMaxElementLength) return false;
    if (p.length) ++entries;
  }
  return entries == 107;  // no byte listed twice
}
static_assert(TableIsSound());

void Append(char*& end, const char* s, std::size_t n) {
  std::memcpy(end, s, n);
  end += n;
}

}  // namespace

void LookupElements(unsigned char byte, char* out) {
  const Pattern& p = kTable[byte];
  std::memcpy(out, p.text.data(), p.length);
  out[p.length] = '\0';
}

std::size_t ElementLength(unsigned char byte) { return kTable[byte].length; }

std::size_t JoinedBufferSize(const char* text) {
  std::size_t size = 2;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    size += kTable[*p].length + 3;
  }
  return size;
}

void JoinElements(const char* text, char* out) {
  const unsigned char* i = reinterpret_cast<const unsigned char*>(text);
  char* end = out;
  while (*i) {
    const Pattern& a = kTable[*i];
    if (a.text[0] == '3') {
      // Bracket group: members one unit apart; the closing "]" (or the end of
      // the text, for a group never closed) leaves three units after the last
      // element, as after any character.
      for (;;) {
        ++i;
        const Pattern& b = kTable[*i];
        if (*i == '\0' || b.text[0] == '4') {
          Append(end, "00", 2);
          break;
        }
        Append(end, b.text.data(), b.length);
        Append(end, "0", 1);
      }
      if (*i == '\0') break;
    } else {
      Append(end, a.text.data(), a.length);
      Append(end, "000", 3);
    }
    ++i;
  }
  // The message ends one unit after its last element: drop two of the three
  // units of the final gap.
  const std::size_t length = static_cast<std::size_t>(end - out);
  const std::size_t drop = length >= 3 ? 3 : length;
  end -= drop;
  std::memset(end, 0, drop);
  if (length >= 3) *end++ = '0';
  *end = '\0';
}

}  // namespace tonekey
