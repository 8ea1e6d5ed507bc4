#pragma once

#include <QString>
#include <initializer_list>
#include <optional>
#include <utility>

// Text put into HTML: every character that HTML gives a meaning escaped, the same for element text
// and for quoted attribute values, so that a station named "<img src=x onerror=alert(1)>" shows
// those characters and runs nothing.
namespace zarvel::board {

QString escaped(const QString& text);

// A link's query, "?name=value&...", each value percent-encoded; pairs without a value are left
// out, and an empty query gives an empty string. Meant for an href, so the result is escaped.
QString linkQuery(std::initializer_list<std::pair<const char*, std::optional<QString>>> pairs);

}  // namespace zarvel::board
