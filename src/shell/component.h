#pragma once

namespace vemlo {

// Something the settings window owns besides its controls (the tray icon,
// the menu). Retired when the window is destroyed, destroyed only with the
// window's object after the message loop: the window's end may come from
// inside a component's own handler (the menu's exit command, run within the
// icon's handler), which must return into a live object.
class Component {
 public:
  virtual ~Component() = default;
  // The settings window is going: leave the screen, ignore the user.
  virtual void Retire() {}
};

}  // namespace vemlo
