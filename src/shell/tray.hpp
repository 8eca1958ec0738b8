#pragma once
// A notification-area icon with a menu.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One menu entry; an empty id is a separator.
struct TrayItem {
  std::string id;
  std::string text;
};

// A mouse event on the icon itself, where the tray host reports one.
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  bool released = true;  // Click: the button went up
};

struct TraySpec {
  std::string id;       // the caller's name for the icon: "tray"
  std::string tooltip;
  std::string icon_png;  // the image, PNG bytes
  std::vector<TrayItem> menu;
  bool menu_on_left_click = false;
  std::function<void(const std::string& item)> on_menu;  // main thread
  std::function<void(const TrayIconEvent& event)> on_icon;  // main thread
  std::string app_id;  // what the desktop knows the icon by (the application identifier); "": id
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Builds the icon with its menu; "" on success, else the error text.
  virtual std::string create(const TraySpec& spec) = 0;
  virtual bool exists(std::string_view id) = 0;
  // Sets or (nullopt) removes the text shown beside the icon. Any thread.
  virtual void set_title(std::string_view id, std::optional<std::string> title) = 0;
  // Changes a menu entry's text. Any thread.
  virtual void set_item_text(std::string_view item, const std::string& text) = 0;
};

}  // namespace shell
