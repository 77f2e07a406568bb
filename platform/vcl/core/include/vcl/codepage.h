// Conversion between code page 932 (the Windows table of Shift-JIS) and
// UTF-16, through iconv's "CP932". Every text that kanaton keeps or stores
// is a CP932 byte string (std::string); widgets speak QString.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vcl {

// CP932 bytes to UTF-16, one code unit per character. A byte sequence that
// is not valid CP932 becomes U+30FB ("・") per offending byte.
std::u16string AnsiToWide(std::string_view ansi);

// UTF-16 to CP932; a character that CP932 lacks becomes "?".
std::string WideToAnsi(std::u16string_view wide);

inline QString AnsiToQString(std::string_view ansi) { return QString::fromStdU16String(AnsiToWide(ansi)); }
inline std::string QStringToAnsi(const QString& text) { return WideToAnsi(text.toStdU16String()); }

}  // namespace vcl
