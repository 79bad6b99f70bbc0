#pragma once

// How many cells of the session area's grid a character takes: two for the
// wide and full-width characters of East Asian scripts and for emoji shown as
// pictures (East Asian Width W and F, Unicode 14), one for every other.
namespace CellWidth {

int of(char32_t codePoint);

} // namespace CellWidth
