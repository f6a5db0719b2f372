#pragma once

namespace vemlo {

// Something the settings window owns besides its controls (the tray icon,
// the menu); destroyed with the window.
class Component {
 public:
  virtual ~Component() = default;
};

}  // namespace vemlo
