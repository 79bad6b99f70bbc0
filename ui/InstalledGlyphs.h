#pragma once

// Whether any font installed on the system has a glyph for a character, as fontconfig
// records it. Asking Qt instead means laying the character out: for a character no font
// has, Qt opens and checks every fallback font first, which stalls the drawing thread for
// tens of milliseconds for each script it meets.
namespace InstalledGlyphs {

// Reads the fonts' character sets from fontconfig's cache the first time, in a few
// milliseconds; every answer after that is a lookup. Fonts installed later are not seen,
// as Qt does not see them either.
bool anyFontHas(char32_t character);

} // namespace InstalledGlyphs
