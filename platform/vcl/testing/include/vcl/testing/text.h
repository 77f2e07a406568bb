// Byte strings in tests: Shift-JIS (code page 932) from UTF-16 literals, and
// a readable hex form for failure output, and readable names for the cases
// of parameterised tests.
#pragma once

#include <string>
#include <string_view>

namespace vcl::testing {

// The text in code page 932, as the phrase files and the windows hold it.
std::string Sjis(std::u16string_view text);

// "83 41 0D 0A": each byte as two hex digits, separated by spaces.
std::string Hex(std::string_view bytes);

// A test case's description as a name for a parameterised test: its words
// run together, each starting with a capital ("keypad enter" -> "KeypadEnter");
// anything but ASCII letters and digits separates words.
std::string CaseName(std::string_view words);

}  // namespace vcl::testing
