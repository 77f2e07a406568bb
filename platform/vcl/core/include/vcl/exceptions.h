// Errors that escape a handler and are shown in the error box. The message
// is UTF-8 text, shown as it stands.
#pragma once

#include <stdexcept>
#include <string>

namespace vcl {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A file could not be opened or read by a text reader (the line count).
class EInOutError : public Exception {
 public:
  EInOutError(const std::string& message, int errorCode) : Exception(message), ErrorCode(errorCode) {}
  int ErrorCode;  // errno of the failure
};

// "ファイル %s は開けません"
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};

// "ファイル %s を作成できません"
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};

// "リストのインデックスが範囲を超えています (%d)"
class EListError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace vcl
