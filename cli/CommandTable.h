#pragma once

#include <span>

#include "cli/CliCommand.h"

namespace zarvel::cli {

// Every command of zarvel-cli, in the order the help lists them.
std::span<const CommandRow* const> commandTable();

}  // namespace zarvel::cli
