// The input-method request of the boxes that ask for full-width katakana.
#pragma once

class QWidget;

namespace vcl {

// Runs each time such a box gets the focus. Enables input methods on the
// box and has Qt's input method update and show itself. When fcitx5 is on the session bus, its controller is
// then asked to switch the input method on for the focused box (fcitx5
// keeps that state per window, and a window it has not seen yet becomes
// known to it only a moment after the focus arrives, so the request is
// sent a few times within the first second while the box keeps the focus).
// Neither Qt (no katakana hint) nor fcitx5 (no such capability or
// controller call) lets a program ask for katakana itself: mozc starts in
// the mode the learner configured, and F7 converts to katakana.
//
// Nothing on the window thread waits for the bus: the connection is made on
// a thread of its own the first time, and the requests are sent without
// waiting for an answer, never starting fcitx5 through the bus. Without a
// session bus, or with no fcitx5 on it, nothing more happens.
void RequestKatakanaInput(QWidget* box);

namespace test {

// Switch-on requests sent to fcitx5 since the start or the last reset.
int ActivateRequestsSent();
// Forgets the bus connection and the count: the next request looks at the
// environment again.
void ResetInputMethodSwitch();
// Whether no connection to the session bus is being made at the moment.
bool InputMethodSwitchSettled();

}  // namespace test
}  // namespace vcl
