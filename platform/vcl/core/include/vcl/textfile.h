// Phrase-file text: Shift-JIS bytes taken as they are, one line per phrase.
// A line ends at CR LF, at LF alone or at CR alone; text after the last line
// end is one more line; an empty file has no lines. NUL and 0x1A are
// ordinary bytes for the reader and the line count alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vcl {

// Splits bytes into lines by the rules above (line ends removed).
std::vector<std::string> SplitLines(std::string_view bytes);

// Every read of a phrase file opens it without waiting (a named pipe with no
// writer does not hold it up) and reads only a regular file: a folder, a
// pipe or a device fails with EFOpenError "ファイル %s は開けません".

// Counts the lines of the file at path into lineCount: opens the file
// (failure: EInOutError, or EFOpenError for no regular file; lineCount
// unchanged), sets lineCount to 0, then adds one per line while reading (a
// read failure: EInOutError, lineCount keeps the lines counted so far). The
// file is closed on every path.
void CountLines(const std::string& path, int& lineCount);

// A list of byte strings that loads and saves whole phrase files.
class TStringList {
 public:
  // Replaces the lines with those of the file. Failure: EFOpenError
  // "ファイル %s は開けません" (path as given), the list unchanged.
  void LoadFromFile(const std::string& path);

  // Writes every line followed by CR LF, through a symbolic link to its
  // target (created with the usual mode where it does not exist; the link
  // stays), keeping an existing file's mode and owner. The bytes go to a
  // temporary file in the same folder that is then renamed over the file,
  // so a failed save leaves an existing file whole. Where that cannot be
  // done (the folder refuses the temporary file or the rename, as for a
  // file mounted on its own; the owner cannot be kept) or the file has more
  // than one name, the file itself is written: its new size is reserved
  // first, so a full disk or a size limit leaves it unchanged. Only a
  // regular file is replaced; links that go round in a loop lead to none.
  // Failure: EFCreateError "ファイル %s を作成できません".
  void SaveToFile(const std::string& path) const;

  int Count() const { return static_cast<int>(Lines.size()); }
  // Line index, counted from 0. Out of range: EListError
  // "リストのインデックスが範囲を超えています (%d)".
  const std::string& Get(int index) const;
  void Put(int index, std::string line);  // same range rule
  void Add(std::string line) { Lines.push_back(std::move(line)); }
  void Delete(int index);  // same range rule
  void Clear() { Lines.clear(); }

  std::vector<std::string> Lines;
};

}  // namespace vcl
