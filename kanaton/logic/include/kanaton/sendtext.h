// Conversion of a practice text (full-width kana and signs, CP932) into the
// send text that tonekey keys in Morse: half-width katakana, the voicing
// marks, "!" and "#" for ヰ and ヱ, a space for the full-width space,
// bracket groups for brackets and punctuation, "?" for anything else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kanaton {

// "HR HR [ﾎﾚ] " and " [ﾗﾀ]" in CP932 bytes.
inline constexpr std::string_view kStartSignal = "HR HR [\xCE\xDA] ";
inline constexpr std::string_view kEndSignal = " [\xD7\xC0]";

// What a character that no row of the table holds becomes.
inline constexpr std::string_view kUnknownOutput = "?";

// One row of the conversion table: its inputs (each one double-byte CP932
// character) in the order they are compared, and its output bytes.
struct SendTextRow {
  std::vector<std::string> inputs;
  std::string output;
};

// The 81 rows in the order they are compared, inputs and outputs in CP932.
const std::vector<SendTextRow>& SendTextTable();

// The output for one character given in its CP932 form: the output of the
// first row holding an input with exactly these bytes, else "?".
std::string_view ConvertCharacter(std::string_view cp932Character);

// The send text for the first practiceLength characters of practiceText
// (characters are the UTF-16 units of the CP932 text, single-byte and
// double-byte alike). withSignals frames it with the start and end signals.
// Characters beyond practiceLength are not converted; a length of 0 or less
// converts none.
std::string BuildSendText(const std::string& practiceText, int practiceLength, bool withSignals);

}  // namespace kanaton
