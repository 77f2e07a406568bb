/*
 * Marks an answer by using up a wide copy of the practice text, then formats CP932 memo lines.
 */
#include "kanaton/marking.h"

#include "vcl/codepage.h"

namespace kanaton {

std::u16string MarkAnswer(std::u16string_view practice, std::u16string_view answer) {
  std::u16string remaining(practice);
  std::u16string marks;
  marks.reserve(answer.size());
  for (const char16_t typed : answer) {
    const std::size_t at = remaining.find(typed);
    if (at != std::u16string::npos) {
      // Erasing one match lets each practice character count once: アアア typed for アア gives ｏｏｘ.
      remaining.erase(at, 1);
      marks += kOkMark;
    } else {
      marks += kMissMark;
    }
  }
  return marks;
}

std::vector<std::string> MarkingLines(const std::string& practiceText, const std::string& answer) {
  const std::u16string marks = MarkAnswer(vcl::AnsiToWide(practiceText), vcl::AnsiToWide(answer));
  std::vector<std::string> lines;
  // Characters are compared with bytes: アイウ is 6 bytes, so five marks still show this line and six
  // do not.
  if (marks.size() < practiceText.size()) lines.push_back(vcl::WideToAnsi(u"正解：") + practiceText);
  lines.push_back(vcl::WideToAnsi(u"解答：") + answer);
  lines.push_back(vcl::WideToAnsi(u"\u3000\u3000\u3000" + marks));
  return lines;
}

}  // namespace kanaton
