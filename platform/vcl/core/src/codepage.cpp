// CP932 <-> UTF-16 through glibc iconv. One conversion descriptor per thread
// and direction, reset before every use.
#include "vcl/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace vcl {
namespace {

constexpr char16_t kMiddleDot = u'\u30FB';

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much of [*in, *in + *inLeft) as it can into out; returns
  // 0 when all input was taken, else the errno that stopped it (EILSEQ,
  // EINVAL). Output is appended to out.
  int Run(const char** in, size_t* inLeft, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[4096];
    while (*inLeft > 0) {
      char* dst = buffer;
      size_t dstLeft = sizeof buffer;
      size_t rc = iconv(cd_, const_cast<char**>(in), inLeft, &dst, &dstLeft);
      out.append(buffer, static_cast<size_t>(dst - buffer));
      if (rc != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      return errno;
    }
    // Flush any shift state (none for these encodings, but harmless).
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    return 0;
  }

 private:
  iconv_t cd_;
};

Converter& ToWide() {
  thread_local Converter converter("UTF-16LE", "CP932");
  return converter;
}

Converter& ToAnsi() {
  thread_local Converter converter("CP932", "UTF-16LE");
  return converter;
}

void AppendUtf16Le(const std::string& bytes, std::u16string& out) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::u16string AnsiToWide(std::string_view ansi) {
  std::u16string result;
  result.reserve(ansi.size());
  const char* in = ansi.data();
  size_t left = ansi.size();
  while (left > 0) {
    std::string utf16;
    int err = ToWide().Run(&in, &left, utf16);
    AppendUtf16Le(utf16, result);
    if (err == 0) break;
    // An invalid or cut-off sequence: one middle dot for the byte that
    // stopped the conversion, then carry on after it.
    result.push_back(kMiddleDot);
    ++in;
    --left;
  }
  return result;
}

std::string WideToAnsi(std::u16string_view wide) {
  std::string bytes;
  bytes.reserve(wide.size() * 2);
  for (char16_t c : wide) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  std::string result;
  result.reserve(wide.size() * 2);
  const char* in = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    int err = ToAnsi().Run(&in, &left, result);
    if (err == 0) break;
    // A character that CP932 lacks (a surrogate pair counts as one), or a
    // lone surrogate: one "?" and skip it.
    result.push_back('?');
    size_t index = static_cast<size_t>(in - bytes.data()) / 2;
    size_t skip = 1;
    if (IsHighSurrogate(wide[index]) && index + 1 < wide.size() && IsLowSurrogate(wide[index + 1])) skip = 2;
    skip = std::min(skip * 2, left);
    in += skip;
    left -= skip;
  }
  return result;
}

}  // namespace vcl
