#pragma once

namespace zarvel::cli {

// What starts every message the program writes to standard error.
inline constexpr char kMessagePrefix[] = "zarvel-cli: ";

}  // namespace zarvel::cli
