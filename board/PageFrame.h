#pragma once

#include <QDateTime>
#include <QString>

#include "board/Pages.h"

// The frame every page shares (head, header with the navigation and the language switch, the
// records database's state) and the small pieces the pages are made of.
namespace zarvel::board {

struct Frame {
    QString title;
    QString main;         // the <main> element, whole
    QString unavailable;  // why the records database cannot be reached, when it cannot
    bool script = false;  // the line page's refresh
};

QString framedPage(const PageContext& context, const Frame& frame);

// <time datetime="UTC">local time</time>
QString timeElement(const QDateTime& time);

// A link to one of the board's own pages, carrying lang= when the request gave it.
QString pageLink(const PageContext& context, const QString& path);

// The profile hash as pages show it: its first 12 digits, the whole in its title.
QString shortHash(const QString& hash);

// A random ID as a link to its module's page; "-" when unknown.
QString moduleLink(const PageContext& context, const std::optional<std::uint16_t>& randomId);

}  // namespace zarvel::board
