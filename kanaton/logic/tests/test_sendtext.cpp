// The send-text conversion: every input of the table against its output
// bytes, the default for everything else, the signals and the length rule.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kanaton/sendtext.h"
#include "vcl/codepage.h"
#include "vcl/testing/text.h"

using kanaton::BuildSendText;

namespace {

using vcl::testing::Hex;
using vcl::testing::Sjis;

// Converts a whole practice text the way the start does: PracticeLength is
// its byte length div 2.
std::string Convert(std::u16string_view practice, bool withSignals = false) {
  const std::string text = Sjis(practice);
  return BuildSendText(text, static_cast<int>(text.size() / 2), withSignals);
}

struct InputCase {
  const char16_t* input;
  const char* output;  // bytes of the send text
};

// All 175 inputs, in the order the table compares them, with the bytes
// each one must become.
const InputCase kInputs[] = {
    {u"あ", "\xB1"}, {u"ア", "\xB1"}, {u"ぁ", "\xB1"}, {u"ァ", "\xB1"},
    {u"い", "\xB2"}, {u"イ", "\xB2"}, {u"ぃ", "\xB2"}, {u"ィ", "\xB2"},
    {u"う", "\xB3"}, {u"ウ", "\xB3"}, {u"ぅ", "\xB3"}, {u"ゥ", "\xB3"},
    {u"え", "\xB4"}, {u"エ", "\xB4"}, {u"ぇ", "\xB4"}, {u"ェ", "\xB4"},
    {u"お", "\xB5"}, {u"オ", "\xB5"}, {u"ぉ", "\xB5"}, {u"ォ", "\xB5"},
    {u"か", "\xB6"}, {u"カ", "\xB6"}, {u"き", "\xB7"}, {u"キ", "\xB7"},
    {u"く", "\xB8"}, {u"ク", "\xB8"}, {u"け", "\xB9"}, {u"ケ", "\xB9"},
    {u"こ", "\xBA"}, {u"コ", "\xBA"}, {u"さ", "\xBB"}, {u"サ", "\xBB"},
    {u"し", "\xBC"}, {u"シ", "\xBC"}, {u"す", "\xBD"}, {u"ス", "\xBD"},
    {u"せ", "\xBE"}, {u"セ", "\xBE"}, {u"そ", "\xBF"}, {u"ソ", "\xBF"},
    {u"た", "\xC0"}, {u"タ", "\xC0"}, {u"ち", "\xC1"}, {u"チ", "\xC1"},
    {u"つ", "\xC2"}, {u"ツ", "\xC2"}, {u"っ", "\xC2"}, {u"ッ", "\xC2"},
    {u"て", "\xC3"}, {u"テ", "\xC3"}, {u"と", "\xC4"}, {u"ト", "\xC4"},
    {u"な", "\xC5"}, {u"ナ", "\xC5"}, {u"に", "\xC6"}, {u"ニ", "\xC6"},
    {u"ぬ", "\xC7"}, {u"ヌ", "\xC7"}, {u"ね", "\xC8"}, {u"ネ", "\xC8"},
    {u"の", "\xC9"}, {u"ノ", "\xC9"}, {u"は", "\xCA"}, {u"ハ", "\xCA"},
    {u"ひ", "\xCB"}, {u"ヒ", "\xCB"}, {u"ふ", "\xCC"}, {u"フ", "\xCC"},
    {u"へ", "\xCD"}, {u"ヘ", "\xCD"}, {u"ほ", "\xCE"}, {u"ホ", "\xCE"},
    {u"ま", "\xCF"}, {u"マ", "\xCF"}, {u"み", "\xD0"}, {u"ミ", "\xD0"},
    {u"む", "\xD1"}, {u"ム", "\xD1"}, {u"め", "\xD2"}, {u"メ", "\xD2"},
    {u"も", "\xD3"}, {u"モ", "\xD3"},
    {u"や", "\xD4"}, {u"ヤ", "\xD4"}, {u"ゃ", "\xD4"}, {u"ャ", "\xD4"},
    {u"ゐ", "!"},    {u"ヰ", "!"},
    {u"ゆ", "\xD5"}, {u"ユ", "\xD5"}, {u"ゅ", "\xD5"}, {u"ュ", "\xD5"},
    {u"ゑ", "#"},    {u"ヱ", "#"},
    {u"よ", "\xD6"}, {u"ヨ", "\xD6"}, {u"ょ", "\xD6"}, {u"ョ", "\xD6"},
    {u"ら", "\xD7"}, {u"ラ", "\xD7"}, {u"り", "\xD8"}, {u"リ", "\xD8"},
    {u"る", "\xD9"}, {u"ル", "\xD9"}, {u"れ", "\xDA"}, {u"レ", "\xDA"},
    {u"ろ", "\xDB"}, {u"ロ", "\xDB"}, {u"わ", "\xDC"}, {u"ワ", "\xDC"},
    {u"を", "\xA6"}, {u"ヲ", "\xA6"}, {u"ん", "\xDD"}, {u"ン", "\xDD"},
    {u"が", "\xB6\xDE"}, {u"ガ", "\xB6\xDE"}, {u"ぎ", "\xB7\xDE"}, {u"ギ", "\xB7\xDE"},
    {u"ぐ", "\xB8\xDE"}, {u"グ", "\xB8\xDE"}, {u"げ", "\xB9\xDE"}, {u"ゲ", "\xB9\xDE"},
    {u"ご", "\xBA\xDE"}, {u"ゴ", "\xBA\xDE"}, {u"ざ", "\xBB\xDE"}, {u"ザ", "\xBB\xDE"},
    {u"じ", "\xBC\xDE"}, {u"ジ", "\xBC\xDE"}, {u"ず", "\xBD\xDE"}, {u"ズ", "\xBD\xDE"},
    {u"ぜ", "\xBE\xDE"}, {u"ゼ", "\xBE\xDE"}, {u"ぞ", "\xBF\xDE"}, {u"ゾ", "\xBF\xDE"},
    {u"だ", "\xC0\xDE"}, {u"ダ", "\xC0\xDE"}, {u"ぢ", "\xC1\xDE"}, {u"ヂ", "\xC1\xDE"},
    {u"づ", "\xC2\xDE"}, {u"ヅ", "\xC2\xDE"}, {u"で", "\xC3\xDE"}, {u"デ", "\xC3\xDE"},
    {u"ど", "\xC4\xDE"}, {u"ド", "\xC4\xDE"}, {u"ば", "\xCA\xDE"}, {u"バ", "\xCA\xDE"},
    {u"び", "\xCB\xDE"}, {u"ビ", "\xCB\xDE"}, {u"ぶ", "\xCC\xDE"}, {u"ブ", "\xCC\xDE"},
    {u"べ", "\xCD\xDE"}, {u"ベ", "\xCD\xDE"}, {u"ぼ", "\xCE\xDE"}, {u"ボ", "\xCE\xDE"},
    {u"ぱ", "\xCA\xDF"}, {u"パ", "\xCA\xDF"}, {u"ぴ", "\xCB\xDF"}, {u"ピ", "\xCB\xDF"},
    {u"ぷ", "\xCC\xDF"}, {u"プ", "\xCC\xDF"}, {u"ぺ", "\xCD\xDF"}, {u"ペ", "\xCD\xDF"},
    {u"ぽ", "\xCE\xDF"}, {u"ポ", "\xCE\xDF"},
    {u"ー", "\xB0"}, {u"－", "\xB0"}, {u"゛", "\xDE"}, {u"゜", "\xDF"},
    {u"（", "[\xD9\xD1]"}, {u"「", "[\xD9\xD1]"}, {u"）", "[\xB6\xC0]"}, {u"」", "[\xB6\xC0]"},
    {u"、", "[\xDD\xD1]"}, {u"。", "[\xDD\xCD]"}, {u"\u3000", " "},
};

TEST(SendTextTable, EveryInputGivesItsOutput) {
  ASSERT_EQ(std::size(kInputs), 175u);
  for (const InputCase& c : kInputs) {
    const std::string input = Sjis(c.input);
    SCOPED_TRACE(Hex(input));
    ASSERT_EQ(input.size(), 2u);
    EXPECT_EQ(Hex(kanaton::ConvertCharacter(input)), Hex(c.output));
    EXPECT_EQ(Hex(BuildSendText(input, 1, false)), Hex(c.output));
  }
}

TEST(SendTextTable, ShapeOfTheTable) {
  const auto& table = kanaton::SendTextTable();
  ASSERT_EQ(table.size(), 81u);
  std::set<std::string> seen;
  std::size_t inputs = 0;
  for (const auto& row : table) {
    EXPECT_GE(row.inputs.size(), 1u);
    EXPECT_LE(row.inputs.size(), 4u);
    EXPECT_TRUE(row.output.size() == 1 || row.output.size() == 2 || row.output.size() == 4) << Hex(row.output);
    for (const std::string& input : row.inputs) {
      EXPECT_EQ(input.size(), 2u) << Hex(input);
      EXPECT_TRUE(seen.insert(input).second) << "input in two rows: " << Hex(input);
      ++inputs;
    }
  }
  EXPECT_EQ(inputs, 175u);
  // The test order: the inputs of the rows, one after the other, are the
  // 175 cases above in their order.
  std::size_t i = 0;
  for (const auto& row : table) {
    for (const std::string& input : row.inputs) {
      ASSERT_LT(i, std::size(kInputs));
      EXPECT_EQ(Hex(input), Hex(Sjis(kInputs[i].input))) << "position " << i;
      ++i;
    }
  }
}

// The signs by their code page bytes, so the table does not rest on the
// code page converter picking the right Unicode twins.
TEST(SendTextTable, SignsByTheirCodePageBytes) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"\x81\x5B", "\xB0"},         {"\x81\x7C", "\xB0"},         {"\x81\x4A", "\xDE"},
      {"\x81\x4B", "\xDF"},         {"\x81\x69", "[\xD9\xD1]"},   {"\x81\x75", "[\xD9\xD1]"},
      {"\x81\x6A", "[\xB6\xC0]"},   {"\x81\x76", "[\xB6\xC0]"},   {"\x81\x41", "[\xDD\xD1]"},
      {"\x81\x42", "[\xDD\xCD]"},   {"\x81\x40", " "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(BuildSendText(c.input, 1, false)), Hex(c.output)) << Hex(c.input);
  }
}

// Every other character of the code page, double-byte or single-byte, is
// sent as "?"; and the conversion writes only the 55 bytes it is meant to.
TEST(SendTextTable, EveryOtherCharacterIsUnknown) {
  std::set<std::string> inputs;
  for (const InputCase& c : kInputs) inputs.insert(Sjis(c.input));

  std::set<unsigned char> written;
  int doubleByte = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead <= 0xDF) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const std::string character{static_cast<char>(lead), static_cast<char>(trail)};
      // Only characters the code page knows: they come back as themselves.
      if (vcl::WideToAnsi(vcl::AnsiToWide(character)) != character) continue;
      ++doubleByte;
      const std::string sent = BuildSendText(character, 1, false);
      if (inputs.count(character) == 0) {
        EXPECT_EQ(sent, "?") << Hex(character);
      }
      for (unsigned char b : sent) written.insert(b);
    }
  }
  EXPECT_GT(doubleByte, 7000);

  for (int b = 0x01; b <= 0xDF; ++b) {
    if (b >= 0x80 && b <= 0xA0) continue;
    const std::string text{static_cast<char>(b), static_cast<char>(b)};
    // Two single-byte characters: PracticeLength 1 takes the first.
    EXPECT_EQ(BuildSendText(text, 1, false), "?") << Hex(text);
  }

  std::set<unsigned char> allowed = {0x20, 0x21, 0x23, 0x3F, 0x5B, 0x5D, 0xA6};
  for (int b = 0xB0; b <= 0xDF; ++b) allowed.insert(static_cast<unsigned char>(b));
  ASSERT_EQ(allowed.size(), 55u);
  EXPECT_EQ(written, allowed);
}

TEST(SendText, Signals) {
  EXPECT_EQ(kanaton::kStartSignal, "\x48\x52\x20\x48\x52\x20\x5B\xCE\xDA\x5D\x20");
  EXPECT_EQ(kanaton::kEndSignal, "\x20\x5B\xD7\xC0\x5D");

  EXPECT_EQ(BuildSendText("", 0, false), "");
  const std::string framedEmpty = BuildSendText("", 0, true);
  EXPECT_EQ(framedEmpty, "HR HR [\xCE\xDA]  [\xD7\xC0]");
  EXPECT_EQ(framedEmpty.size(), 16u);

  EXPECT_EQ(Hex(Convert(u"アイウエオ\u3000カキクケコ")), Hex("\xB1\xB2\xB3\xB4\xB5 \xB6\xB7\xB8\xB9\xBA"));
  EXPECT_EQ(Hex(Convert(u"アイウエオ\u3000カキクケコ", true)),
            Hex("HR HR [\xCE\xDA] \xB1\xB2\xB3\xB4\xB5 \xB6\xB7\xB8\xB9\xBA [\xD7\xC0]"));
}

TEST(SendText, WordsAndSigns) {
  const struct {
    const char16_t* practice;
    const char* sent;
  } cases[] = {
      {u"がっこう", "\xB6\xDE\xC2\xBA\xB3"},
      {u"ガッコウ", "\xB6\xDE\xC2\xBA\xB3"},
      {u"パン", "\xCA\xDF\xDD"},
      {u"キャッ", "\xB7\xD4\xC2"},
      {u"（カッコ）", "[\xD9\xD1]\xB6\xC2\xBA[\xB6\xC0]"},
      {u"「ヰヱ」", "[\xD9\xD1]!#[\xB6\xC0]"},
      {u"、。", "[\xDD\xD1][\xDD\xCD]"},
      {u"ー－゛゜", "\xB0\xB0\xDE\xDF"},
      {u"ヴヵヶゎヮ", "?????"},
      {u"漢字", "??"},
      {u"ＡＢ１", "???"},
      {u"ゝゞヽヾ", "????"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(Convert(c.practice)), Hex(c.sent)) << Hex(Sjis(c.practice));
  }
}

// PracticeLength counts two bytes as one character, so single-byte
// characters cut the end of the text off.
TEST(SendText, SingleByteCharactersShortenWhatIsSent) {
  const struct {
    const char16_t* practice;
    int practiceLength;
    const char* sent;
  } cases[] = {
      {u"アイ1", 2, "\xB1\xB2"},
      {u"1アイ", 2, "?\xB1"},
      {u"ABCD", 2, "??"},
      {u"ｱｲｳ", 1, "?"},
      {u"ア イ", 2, "\xB1?"},
      {u"A", 0, ""},
      {u"ABCアイ", 3, "???"},
  };
  for (const auto& c : cases) {
    const std::string text = Sjis(c.practice);
    ASSERT_EQ(static_cast<int>(text.size() / 2), c.practiceLength) << Hex(text);
    EXPECT_EQ(Hex(BuildSendText(text, c.practiceLength, false)), Hex(c.sent)) << Hex(text);
  }
  EXPECT_EQ(BuildSendText(Sjis(u"A"), 0, true), "HR HR [\xCE\xDA]  [\xD7\xC0]");
}

TEST(SendText, LengthBounds) {
  const std::string text = Sjis(u"アイウ");
  EXPECT_EQ(BuildSendText(text, -1, false), "");
  EXPECT_EQ(BuildSendText(text, 2, false), "\xB1\xB2");
  // A length beyond the characters converts what there is.
  EXPECT_EQ(BuildSendText(text, 10, false), "\xB1\xB2\xB3");
  // Bytes that are no character of the code page are sent as "?".
  EXPECT_EQ(BuildSendText("\x81", 0, false), "");
  EXPECT_EQ(BuildSendText("\xFF\xFF", 1, false), "?");
}

}  // namespace
