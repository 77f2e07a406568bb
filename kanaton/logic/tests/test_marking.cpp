// Marking a typed answer: one mark per typed character, found among the
// practice text's unused characters or not, and the memo lines it gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kanaton/marking.h"
#include "vcl/codepage.h"
#include "vcl/testing/text.h"

namespace {

using vcl::testing::Sjis;

std::vector<std::u16string> Wide(const std::vector<std::string>& lines) {
  std::vector<std::u16string> out;
  for (const auto& line : lines) out.push_back(vcl::AnsiToWide(line));
  return out;
}

TEST(Marking, MarksAndTheCorrectLine) {
  const struct {
    const char16_t* practice;
    const char16_t* answer;
    const char16_t* marks;
    bool correctLine;
  } cases[] = {
      {u"アイウ", u"アイウ", u"ｏｏｏ", true},
      {u"アイウ", u"ウイア", u"ｏｏｏ", true},
      {u"アイウ", u"アア", u"ｏｘ", true},
      {u"アア", u"アアア", u"ｏｏｘ", true},
      {u"アイウ", u"あいう", u"ｘｘｘ", true},
      {u"アイウ", u"ｱｲｳ", u"ｘｘｘ", true},
      {u"ア", u"ア", u"ｏ", true},
      {u"ア", u"アイ", u"ｏｘ", false},
      {u"アイウ", u"アイウエオカ", u"ｏｏｏｘｘｘ", false},
      {u"アイウ", u"カキクケコサシ", u"ｘｘｘｘｘｘｘ", false},
      {u"ABC", u"ABC", u"ｏｏｏ", false},
      {u"ABC", u"abc", u"ｘｘｘ", false},
      {u"", u"アイ", u"ｘｘ", false},
      // One full-width space in the practice text: only the first typed one counts.
      {u"ア\u3000イ", u"\u3000\u3000 ", u"ｏｘｘ", true},
  };
  for (const auto& c : cases) {
    const std::string practice = Sjis(c.practice);
    const std::string answer = Sjis(c.answer);
    SCOPED_TRACE(vcl::AnsiToQString(practice + "/" + answer).toStdString());
    EXPECT_EQ(kanaton::MarkAnswer(c.practice, c.answer), c.marks);

    std::vector<std::u16string> expected;
    if (c.correctLine) expected.push_back(u"正解：" + std::u16string(c.practice));
    expected.push_back(u"解答：" + std::u16string(c.answer));
    expected.push_back(u"\u3000\u3000\u3000" + std::u16string(c.marks));
    EXPECT_EQ(Wide(kanaton::MarkingLines(practice, answer)), expected);
  }
}

TEST(Marking, MemoBytes) {
  const auto lines = kanaton::MarkingLines(Sjis(u"アイウ"), Sjis(u"アイウ"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "\x90\xB3\x89\xF0\x81\x46" + Sjis(u"アイウ"));
  EXPECT_EQ(lines[1], "\x89\xF0\x93\x9A\x81\x46" + Sjis(u"アイウ"));
  EXPECT_EQ(lines[2], "\x81\x40\x81\x40\x81\x40\x82\x8F\x82\x8F\x82\x8F");

  // An empty answer marks nothing but still gives its two lines.
  EXPECT_EQ(Wide(kanaton::MarkingLines(Sjis(u"ア"), "")),
            (std::vector<std::u16string>{u"正解：ア", u"解答：", u"\u3000\u3000\u3000"}));
}

}  // namespace
