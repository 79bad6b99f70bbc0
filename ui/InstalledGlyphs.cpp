/*
 * Asks fontconfig once for every installed font's character set, merges them into one set, and
 * answers whether a character is in it. The set is built on the first call to anyFontHas and kept
 * for the life of the program.
 */
#include "ui/InstalledGlyphs.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace InstalledGlyphs {

namespace {

// Lets unique_ptr free the set with fontconfig's own destroy call.
struct CharSetRelease {
    void operator()(FcCharSet *set) const { FcCharSetDestroy(set); }
};
using CharSet = std::unique_ptr<FcCharSet, CharSetRelease>;

// Every character some installed font has: the union of their character sets.
CharSet collectCovered() {
    // Starts empty, so if listing fonts fails, every character is reported as missing.
    CharSet covered(FcCharSetCreate());
    FcPattern *anyFont = FcPatternCreate();
    FcObjectSet *charSets = FcObjectSetBuild(FC_CHARSET, nullptr);
    // An empty pattern matches every font, and the object set asks for nothing but each font's
    // character set.
    FcFontSet *fonts = FcFontList(nullptr, anyFont, charSets);
    FcObjectSetDestroy(charSets);
    FcPatternDestroy(anyFont);
    if (!fonts)
        return covered;
    for (int index = 0; index < fonts->nfont; ++index) {
        FcCharSet *font = nullptr;
        // A font with no character set recorded is skipped.
        if (FcPatternGetCharSet(fonts->fonts[index], FC_CHARSET, 0, &font) == FcResultMatch)
            FcCharSetMerge(covered.get(), font, nullptr);
    }
    FcFontSetDestroy(fonts);
    return covered;
}

} // namespace

bool anyFontHas(char32_t character) {
    // A function-local static is built once, on the first call, even with several threads calling.
    static const CharSet covered = collectCovered();
    return FcCharSetHasChar(covered.get(), character);
}

} // namespace InstalledGlyphs
