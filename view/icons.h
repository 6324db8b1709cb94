#pragma once
// The program's icon (from the window's resources), the eye of the password boxes and the
// marks of the hints.
#include <QIcon>

#include "app/hints.h"

namespace ps::view {

// The program's icon in every size it ships in.
QIcon AppIcon();

// The eye of a password box's reveal toggle: open (`shown` false: the password can be
// shown) or struck through (true: it can be hidden again). The desktop theme's icon where
// it has one, else one of our own drawing in `color`.
QIcon RevealIcon(bool shown, const QColor& color);

// The mark of a hint: the style's warning sign or its information sign for a note.
QIcon HintIcon(app::HintSeverity severity);

}  // namespace ps::view
