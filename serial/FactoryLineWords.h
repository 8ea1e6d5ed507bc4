#pragma once

#include <string>

// The module's factory line in the words help texts use.
namespace zarvel {

// The factory rate and framing, "9600 8N1": where a communication reset or a new module leaves
// the serial side.
std::string factoryLineWords();

}  // namespace zarvel
