#pragma once

#include <QString>
#include <optional>

#include "board/Reply.h"

// The style, script and picture of the pages, compiled into the board: nothing is fetched from
// anywhere else.
namespace zarvel::board {

// The asset served at `path` ("/static/board.css"), if there is one.
std::optional<Reply> staticAsset(const QString& path);

}  // namespace zarvel::board
