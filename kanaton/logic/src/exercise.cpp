#include "kanaton/exercise.h"

#include <algorithm>

#include "vcl/random.h"
#include "vcl/textfile.h"

namespace kanaton {

std::string DrawRandomKana(std::string_view kanaSet, int count) {
  const int k = static_cast<int>(kanaSet.size() / 2);
  std::string text;
  if (count > 0) text.reserve(static_cast<std::size_t>(count) * 2 + static_cast<std::size_t>(count / 5) * 2);
  for (int i = 1; i <= count; ++i) {
    const int r = vcl::Random(k);
    if (k > 0) text += kanaSet.substr(static_cast<std::size_t>(r) * 2, 2);
    if (i % 5 == 0 && i != count) text += kGroupSpace;
  }
  return text;
}

bool IsSkippedLine(std::string_view line) { return line.empty() || line.front() == ';'; }

void DrawPhrase(const std::string& phraseFileName, int lineCount, std::string& practiceText) {
  // Line 0 is the only line within reach when the count is 0.
  const int reachable = std::max(lineCount, 1);
  for (;;) {
    const int index = vcl::Random(lineCount);
    vcl::TStringList list;
    list.LoadFromFile(phraseFileName);
    practiceText = list.Get(index);
    if (!IsSkippedLine(practiceText)) return;

    // Drawing again can only help while a reachable line holds a phrase or
    // lies beyond the lines loaded (which ends the draw with a list error).
    if (reachable <= list.Count()) {
      const auto first = list.Lines.begin();
      if (std::all_of(first, first + reachable, [](const std::string& line) { return IsSkippedLine(line); })) {
        throw ENoPhrase("定型文ファイル " + phraseFileName + " に定型文がありません（注釈行と空行だけです）");
      }
    }
  }
}

}  // namespace kanaton
