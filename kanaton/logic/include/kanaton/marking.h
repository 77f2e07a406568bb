// Marking a typed answer against the practice text: one mark per typed
// character, "ｏ" when the character is still among the practice text's
// characters that earlier typed characters have not used up, else "ｘ".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kanaton {

inline constexpr char16_t kOkMark = u'ｏ';    // U+FF4F
inline constexpr char16_t kMissMark = u'ｘ';  // U+FF58

// The marks for answer against practice, both UTF-16, one unit a character;
// order and position are never compared.
std::u16string MarkAnswer(std::u16string_view practice, std::u16string_view answer);

// The memo lines of one marking, in CP932 and in this order: "正解：" and the
// practice text, only when there are fewer marks than the practice text has
// bytes; "解答：" and the answer; three full-width spaces and the marks.
std::vector<std::string> MarkingLines(const std::string& practiceText, const std::string& answer);

}  // namespace kanaton
