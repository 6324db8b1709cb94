#pragma once
// The program's icon (from the window's resources) and the eye of the password boxes.
#include <QIcon>

namespace ps::view {

// The program's icon in every size it ships in.
QIcon AppIcon();

// The eye of a password box's reveal toggle: open (`shown` false: the password can be
// shown) or struck through (true: it can be hidden again). The desktop theme's icon where
// it has one, else one of our own drawing in `color`.
QIcon RevealIcon(bool shown, const QColor& color);

}  // namespace ps::view
