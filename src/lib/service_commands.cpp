#include "lib/commands.hpp"

namespace lib {

void register_service_commands(Router&, Context&) {}

}  // namespace lib
