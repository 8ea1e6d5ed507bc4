#include "module/Settings.h"

namespace zarvel::module {}  // namespace zarvel::module
