#pragma once

class QUrl;

namespace zarvel {

// Opens a web address (or a document) in the desktop's default application, as a user's click
// on a link would. Returns whether the desktop accepted the request; it does not wait for the
// browser.
//
// The browser cannot be asked to open without taking the focus: neither the desktop's opener
// nor the browsers it starts offer that, so the browser comes up the way it chooses.
bool OpenUrl(const QUrl& url);

}  // namespace zarvel
