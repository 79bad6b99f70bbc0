#pragma once

#include <QFont>

// The fixed-pitch 11-point font of the text areas: Monaco where it is
// installed, else DejaVu Sans Mono, else the system's fixed font. Some
// fontconfig setups answer "monospace" with a font that Qt does not report as
// fixed pitch, so a known family comes first.
namespace SessionFont {

inline constexpr int kPointSize = 11;

QFont font();

} // namespace SessionFont
