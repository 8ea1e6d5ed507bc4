#pragma once

namespace zarvel {

// The windows were laid out in twips. Qt places widgets in device-independent pixels, 15 twips
// each, and scales those itself on high-dpi screens; a twips value converts to the nearest pixel.
constexpr int px(int twips) { return (twips + 7) / 15; }

}  // namespace zarvel
