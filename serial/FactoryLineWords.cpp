/*
 * Joins the factory rate and the factory framing's short text with one space.
 */
#include "serial/FactoryLineWords.h"

#include "module/Rates.h"
#include "serial/Framing.h"

namespace zarvel {

std::string factoryLineWords() {
    return std::to_string(module::kFactoryRate) + " " + kFactoryFraming.text();
}

}  // namespace zarvel
