#pragma once

#include <QFont>
#include <QList>
#include <QStringList>

#include <utility>

class QWidget;

// The terminal window's controls have fixed pixel geometry, so their font is
// sized in pixels too and chosen to fit them: a platform whose default font is
// larger than the layout was drawn for would otherwise clip the captions.
namespace InterfaceFont {

// The system font's size in the layout's unit (a point of a 72-dpi screen).
inline constexpr int kLargestPixelSize = 13;
// Below this the captions would no longer be comfortable to read; a family
// this wide is not worth shrinking further.
inline constexpr int kSmallestPixelSize = 9;

// Every text a control shows in the window's life, not only its first one.
using Captions = QList<std::pair<const QWidget *, QStringList>>;

// How wide a caption may be in control: what the style leaves for the text
// of a push button, check box, pop-up menu or label.
int captionRoom(const QWidget *control);

// base's family and style at the largest pixel size, from kLargestPixelSize
// down to kSmallestPixelSize, at which every caption fits its control.
QFont fitting(const QFont &base, const Captions &captions);

} // namespace InterfaceFont
