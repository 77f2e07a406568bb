/*
 * Installs a responder that logs each box, then picks its answer.
 */
#include "vcl/testing/message_recorder.h"

namespace vcl::testing {

MessageRecorder::MessageRecorder(ModalResult questionAnswer)
    : responder_([this, questionAnswer](const MessageRequest& request) {
        // The box is stored before onBox runs, and answers is read after it, so onBox can inspect
        // the record or queue this box's reply.
        boxes.push_back({request, vcl::test::BeepCount()});
        if (onBox) onBox(request);
        if (!answers.empty()) {
          const ModalResult answer = answers.front();
          answers.pop_front();
          return answer;
        }
        return request.buttons == MsgButtons::YesNo ? questionAnswer : ModalResult::Ok;
      }) {}

QStringList MessageRecorder::Texts() const {
  QStringList texts;
  for (const RecordedBox& box : boxes) texts << box.request.text;
  return texts;
}

}  // namespace vcl::testing
