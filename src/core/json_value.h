#pragma once

#include <nlohmann/json.hpp>

namespace orvane {

// Member order matters to us (request bodies, the state file), so every JSON
// value of the three programs is an ordered one.
using Json = nlohmann::ordered_json;

} // namespace orvane
