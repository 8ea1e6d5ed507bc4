#include "module/Replies.h"

namespace zarvel::module {}  // namespace zarvel::module
