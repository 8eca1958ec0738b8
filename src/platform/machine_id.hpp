#pragma once
// The machine's identifier as the system keeps it, never handed to the pages as it is.
#include <optional>
#include <string>

namespace platform {

class MachineId {
 public:
  virtual ~MachineId() = default;
  // The raw contents of the system's machine-identifier file, or nullopt when unreadable.
  virtual std::optional<std::string> read() = 0;
};

}  // namespace platform
