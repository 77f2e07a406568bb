// Message boxes in tests: every box answered and recorded while a recorder
// lives.
#pragma once

#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "vcl/dialogs.h"

namespace vcl::testing {

struct RecordedBox {
  MessageRequest request;
  int beepsBefore;  // MessageBeep calls counted before the box came up
};

// Answers every message box while it lives and records it: with the next of
// `answers` if any is left, otherwise OK, or questionAnswer for a question.
// onBox runs while a box is "up". The previous responder comes back at the
// end.
class MessageRecorder {
 public:
  explicit MessageRecorder(ModalResult questionAnswer = ModalResult::No);
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  // The texts of the boxes seen so far.
  QStringList Texts() const;

  std::vector<RecordedBox> boxes;
  std::deque<ModalResult> answers;
  std::function<void(const MessageRequest&)> onBox;

 private:
  vcl::test::ScopedMessageResponder responder_;
};

}  // namespace vcl::testing
