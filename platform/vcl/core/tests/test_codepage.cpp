#include "vcl/codepage.h"
#include "vcl/testing/text.h"

#include <gtest/gtest.h>

#include <string>

using vcl::AnsiToWide;
using vcl::WideToAnsi;
using vcl::testing::Hex;

namespace {

struct Mapping {
  const char* ansi;
  std::u16string wide;
};

// Bytes where the Windows table differs from plain Shift-JIS, plus the
// ordinary ranges either side of them.
const Mapping kMappings[] = {
    {"A", u"A"},
    {"\x5C", u"\u005C"},          // backslash, not yen
    {"\x7E", u"\u007E"},          // tilde, not overline
    {"\x81\x5F", u"\uFF3C"},      // full-width reverse solidus
    {"\x81\x60", u"\uFF5E"},      // full-width tilde, not wave dash
    {"\x81\x61", u"\u2225"},      // parallel, not double vertical line
    {"\x81\x7C", u"\uFF0D"},      // full-width hyphen-minus, not minus sign
    {"\x81\x40", u"\u3000"},      // full-width space
    {"\x81\x5B", u"\u30FC"},      // prolonged sound mark
    {"\x87\x40", u"\u2460"},      // NEC special: circled one
    {"\x87\x82", u"\u2116"},      // NEC special: numero
    {"\xFA\x40", u"\u2170"},      // IBM extension: small roman one
    {"\xB1", u"\uFF71"},          // half-width katakana a
    {"\xA1", u"\uFF61"},          // half-width ideographic full stop
    {"\xDF", u"\uFF9F"},          // half-width semi-voiced mark
    {"\x82\xA0", u"\u3042"},      // hiragana a
    {"\x88\x9F", u"\u4E9C"},      // first level-1 kanji
};

TEST(CodePage, KnownMappingsBothWays) {
  for (const auto& m : kMappings) {
    SCOPED_TRACE(Hex(m.ansi));
    EXPECT_EQ(AnsiToWide(m.ansi), m.wide);
    EXPECT_EQ(Hex(WideToAnsi(m.wide)), Hex(m.ansi));
  }
}

TEST(CodePage, DuplicateCodesConvertBackToTheirPreferredForm) {
  // Characters that the table holds twice come back as one of the two.
  EXPECT_EQ(AnsiToWide("\xED\x40"), u"\u7E8A");  // NEC-selected IBM extension ...
  EXPECT_EQ(Hex(WideToAnsi(u"\u7E8A")), "FA 5C");  // ... goes back to the IBM row
  EXPECT_EQ(AnsiToWide("\x87\x90"), u"\u2252");  // NEC row 13 approximately-equal ...
  EXPECT_EQ(Hex(WideToAnsi(u"\u2252")), "81 E0");  // ... goes back to the JIS row
}

TEST(CodePage, InvalidBytesBecomeOneMiddleDotEach) {
  struct Case {
    std::string ansi;
    std::u16string wide;
  };
  const Case cases[] = {
      {"\x81", u"\u30FB"},                      // lead byte cut off at the end
      {std::string("\x82\xA0\x81", 3), u"\u3042\u30FB"},
      {"\x81\x20" "A", u"\u30FB A"},            // bad trail byte: the trail is read again
      {"\x85\x40", u"\u30FB@"},                 // unassigned row
      {"\xFF\xFF" "B", u"\u30FB\u30FB" "B"},
      {std::string("\x00", 1), std::u16string(1, u'\0')},  // NUL is a character
      {"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.ansi));
    EXPECT_EQ(AnsiToWide(c.ansi), c.wide);
  }
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(WideToAnsi(u"a\u00E9b"), "a?b");             // e acute
  EXPECT_EQ(WideToAnsi(u"\U0001F600x"), "?x");           // one surrogate pair, one "?"
  EXPECT_EQ(WideToAnsi(std::u16string(u"\xD800y")), "?y");  // lone high surrogate
  EXPECT_EQ(WideToAnsi(std::u16string(u"\xDC00")), "?");    // lone low surrogate at the end
  EXPECT_EQ(WideToAnsi(u""), "");
}

TEST(CodePage, QStringHelpers) {
  QString text = QString::fromUtf8("アイ～A");
  std::string ansi = vcl::QStringToAnsi(text);
  EXPECT_EQ(Hex(ansi), "83 41 83 43 81 60 41");
  EXPECT_EQ(vcl::AnsiToQString(ansi), text);
}

// Every full-width kana and sign that the send-text conversion recognises.
const char* const kConversionInputs =
    "あアぁァいイぃィうウぅゥえエぇェおオぉォかカきキくクけケこコさサしシすスせセそソ"
    "たタちチつツっッてテとトなナにニぬヌねネのノはハひヒふフへヘほホまマみミむムめメもモ"
    "やヤゃャゐヰゆユゅュゑヱよヨょョらラりリるルれレろロわワをヲんン"
    "がガぎギぐグげゲごゴざザじジずズぜゼぞゾだダぢヂづヅでデどド"
    "ばバびビぶブべベぼボぱパぴピぷプぺペぽポ"
    "ー－゛゜（「）」、。　";

TEST(CodePage, ConversionInputsRoundTripAsTwoBytes) {
  std::u16string inputs = QString::fromUtf8(kConversionInputs).toStdU16String();
  ASSERT_EQ(inputs.size(), 175u);
  for (char16_t c : inputs) {
    std::u16string one(1, c);
    std::string ansi = WideToAnsi(one);
    SCOPED_TRACE(Hex(ansi));
    ASSERT_EQ(ansi.size(), 2u);
    EXPECT_NE(ansi, "??");
    EXPECT_EQ(AnsiToWide(ansi), one);
  }
  // Spot checks against the code page's own bytes.
  EXPECT_EQ(Hex(WideToAnsi(u"ア")), "83 41");
  EXPECT_EQ(Hex(WideToAnsi(u"－")), "81 7C");
  EXPECT_EQ(Hex(WideToAnsi(u"゛")), "81 4A");
  EXPECT_EQ(Hex(WideToAnsi(u"「")), "81 75");
  EXPECT_EQ(Hex(WideToAnsi(u"。")), "81 42");
}

TEST(CodePage, LongTextCrossesBufferBoundaries) {
  std::string ansi;
  std::u16string wide;
  for (int i = 0; i < 5000; ++i) {
    ansi += "\x83\x41" "A";
    wide += u"アA";
  }
  ansi += "\x81";
  wide += u"\u30FB";
  EXPECT_EQ(AnsiToWide(ansi), wide);
  EXPECT_EQ(WideToAnsi(wide.substr(0, wide.size() - 1)), ansi.substr(0, ansi.size() - 1));
}

}  // namespace
