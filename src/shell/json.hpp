#pragma once
#include <nlohmann/json.hpp>

namespace shell {
using Json = nlohmann::ordered_json;  // keeps members in the order they were set
}
