#pragma once
// Opening a file or an address with the user's default application.
#include <string>

namespace platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Hands `target` (a file path or an address) to the desktop's opener and waits a bounded time
  // for the opener's answer, never for the application. "" on success, else the error text.
  virtual std::string open(const std::string& target) = 0;
};

}  // namespace platform
