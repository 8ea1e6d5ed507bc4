#include "module/Requests.h"

namespace zarvel::module {}  // namespace zarvel::module
