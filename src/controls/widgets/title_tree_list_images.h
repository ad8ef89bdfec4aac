// The title list's pictures, 16 x 16 with transparent backgrounds, drawn by
// the program itself on first use: the seven row images in TreeImage order
// and the two check-box images. Needs a QGuiApplication; UI thread only.
#pragma once

#include <QPixmap>

inline constexpr int kTreeImageSize = 16;

// One of TreeImage's pictures; an index outside them gives the document.
const QPixmap& treeImage(int index);
const QPixmap& checkBoxImage(bool checked);
