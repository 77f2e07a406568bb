/*
 * Drives real windows and timers through Qt's event loop, with bounded waits so a stuck test ends.
 */
#include "vcl/testing/windows.h"

#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "vcl/forms.h"

namespace vcl::testing {

void ShowActive(QWidget* window) {
  if (auto* form = qobject_cast<vcl::TForm*>(window))
    form->Show();
  else
    window->show();
  if (!QTest::qWaitForWindowExposed(window, 5000)) throw std::runtime_error("window not exposed");
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window, 5000)) throw std::runtime_error("window not active");
}

// windowHandle() is null until the native window exists, so show the window first, for example
// with ShowActive.
void SendKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
  if (text.isEmpty())
    QTest::keyClick(window->windowHandle(), key, modifiers);
  else
    QTest::sendKeyEvent(QTest::KeyAction::Click, window->windowHandle(), key, text, modifiers);
}

bool PassTimers(int ms) {
  bool fired = false;
  QTimer probe;
  probe.setSingleShot(true);
  // A coarse timer, the default, may fire up to 5% early and so overtake a shorter one.
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] { fired = true; });
  probe.start(ms);
  return QTest::qWaitFor([&] { return fired; }, ms + 30000);
}

}  // namespace vcl::testing
