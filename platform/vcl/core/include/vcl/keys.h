// Key codes that the key hooks hand to the windows' handlers, under the
// names Windows gives them. A key-press hook (TKeyPressEvent, vcl/forms.h)
// gets typed characters, among them Enter as VK_RETURN, Esc as VK_ESCAPE
// and Backspace as VK_BACK; a key-down hook (TListBox::OnKeyDown,
// vcl/controls.h) gets the virtual key codes below, letters and digits as
// their upper-case ASCII characters.
#pragma once

#include <cstdint>

namespace vcl {

inline constexpr std::uint16_t VK_BACK = 8;
inline constexpr std::uint16_t VK_TAB = 9;
inline constexpr std::uint16_t VK_RETURN = 13;
inline constexpr std::uint16_t VK_SHIFT = 16;
inline constexpr std::uint16_t VK_CONTROL = 17;
inline constexpr std::uint16_t VK_MENU = 18;  // Alt
inline constexpr std::uint16_t VK_ESCAPE = 27;
inline constexpr std::uint16_t VK_SPACE = 32;
inline constexpr std::uint16_t VK_PRIOR = 33;  // Page Up
inline constexpr std::uint16_t VK_NEXT = 34;   // Page Down
inline constexpr std::uint16_t VK_END = 35;
inline constexpr std::uint16_t VK_HOME = 36;
inline constexpr std::uint16_t VK_LEFT = 37;
inline constexpr std::uint16_t VK_UP = 38;
inline constexpr std::uint16_t VK_RIGHT = 39;
inline constexpr std::uint16_t VK_DOWN = 40;
inline constexpr std::uint16_t VK_INSERT = 45;
inline constexpr std::uint16_t VK_DELETE = 46;
inline constexpr std::uint16_t VK_F1 = 112;  // F2 to F24 follow it

}  // namespace vcl
