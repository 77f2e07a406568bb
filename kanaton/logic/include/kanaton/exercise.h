// Drawing the practice text of an exercise: random kana from the ticked
// kana set, or a random phrase line of the current phrase file.
#pragma once

#include <string>
#include <string_view>

#include "vcl/exceptions.h"

namespace kanaton {

// The full-width space (U+3000) put between groups of five kana, in CP932.
inline constexpr std::string_view kGroupSpace = "\x81\x40";

// Raised by the phrase draw when no line it can reach holds a phrase (every
// one of them is a comment or empty).
class ENoPhrase : public vcl::Exception {
 public:
  using vcl::Exception::Exception;
};

// count kana drawn from kanaSet (CP932, two bytes a kana), each one picked
// uniformly and independently with vcl::Random, with a group space after
// every fifth kana but the last. An empty kana set yields the group spaces
// alone.
std::string DrawRandomKana(std::string_view kanaSet, int count);

// True for a line the phrase draw passes over: a comment (first byte ";")
// or an empty line.
bool IsSkippedLine(std::string_view line);

// Draws a line index from lineCount (0 when lineCount is 0), loads the
// phrase file and sets practiceText to that line; a comment or empty line
// sends it back to draw again, loading the file anew. Errors of the file
// and of the line index (vcl::EFOpenError, vcl::EListError) pass through;
// practiceText then keeps what an earlier attempt set. When the file just
// loaded holds every line the draw can reach and none of them is a phrase,
// ENoPhrase ends the draw instead of drawing for ever.
void DrawPhrase(const std::string& phraseFileName, int lineCount, std::string& practiceText);

// The number of characters the send-text conversion takes: the byte length
// of the practice text divided by 2, rounded down.
inline int PracticeLengthOf(std::string_view practiceText) { return static_cast<int>(practiceText.size() / 2); }

}  // namespace kanaton
