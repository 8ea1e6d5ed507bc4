#include "board/Assets.h"

#include <QFile>
#include <array>

namespace zarvel::board {

namespace {

struct Asset {
    const char* path;
    const char* contentType;
};

// Each is the resource of the same path (board/static/, compiled in).
constexpr std::array<Asset, 3> kAssets{{
    {"/static/board.css", "text/css; charset=utf-8"},
    {"/static/board.js", "text/javascript; charset=utf-8"},
    {"/static/icon.svg", "image/svg+xml"},
}};

}  // namespace

std::optional<Reply> staticAsset(const QString& path) {
    for (const Asset& asset : kAssets) {
        if (path != QLatin1String(asset.path)) continue;
        QFile file(QLatin1Char(':') + path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        Reply reply;
        reply.contentType = asset.contentType;
        reply.body = file.readAll();
        // A page loaded again within minutes takes them from the browser's cache.
        reply.headers.emplace_back("Cache-Control", "max-age=300");
        return reply;
    }
    return std::nullopt;
}

}  // namespace zarvel::board
