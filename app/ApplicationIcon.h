#pragma once

#include <QIcon>

// The product's icon, drawn at the sizes desktops ask for.
namespace ApplicationIcon {

QIcon icon();

// Every window without an icon of its own shows the product's, message boxes included. The
// desktop file name lets a Wayland compositor match the windows to the menu entry.
void install();

} // namespace ApplicationIcon
