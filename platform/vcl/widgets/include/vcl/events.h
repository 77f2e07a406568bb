// Running event handlers: every handler that a Qt signal or a key hook
// invokes runs inside Guarded, so an error that escapes it ends only that
// handler and is shown in the error box; the message loop goes on.
#pragma once

#include <QObject>
#include <exception>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vcl {

// The error box: the exception's message (UTF-8), the application title as
// caption, an error icon and one OK button. Modal; answered by the message
// responder in tests (vcl/dialogs.h).
void ShowException(const std::exception& error);

// Runs f; an exception that escapes it goes to the error box.
template <class F>
void Guarded(F&& f) noexcept {
  try {
    std::forward<F>(f)();
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(std::runtime_error("unknown error"));
  }
}

// Connects a signal to a handler that runs inside Guarded. The handler takes
// either all of the signal's arguments or none.
template <class Sender, class Signal, class Handler>
QMetaObject::Connection OnEvent(Sender* sender, Signal signal, QObject* context, Handler handler) {
  return QObject::connect(sender, signal, context, [handler](auto&&... args) {
    Guarded([&] {
      if constexpr (std::is_invocable_v<Handler&, decltype(args)...>)
        handler(std::forward<decltype(args)>(args)...);
      else
        handler();
    });
  });
}

}  // namespace vcl
