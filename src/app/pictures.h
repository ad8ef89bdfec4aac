// The program's own pictures, drawn here rather than loaded: the About, Help
// and Start button pictures (each as hovered, normal and held down, lightest
// to darkest, on black, the buttons' transparent colour), the Tip of the Day
// heading picture and the application icon. configurePictureButtons() gives
// the main window's three picture buttons their pictures, layouts and tips.
// User-interface thread only (needs the QApplication).
#pragma once

#include <QIcon>
#include <QImage>

class ImageButton;

struct ButtonPictures {
    QImage hovered;
    QImage normal;
    QImage heldDown;
};

// 32 x 36: a white "i" on a blue ball.
ButtonPictures aboutButtonPictures();
// 32 x 36: a white "?" on a blue ball.
ButtonPictures helpButtonPictures();
// 64 x 73: a blue cog wheel.
ButtonPictures startButtonPictures();

// The heading picture of the Tip of the Day: a light bulb on white.
QImage tipHeadingPicture();
// A disc with a play mark, in the sizes a window icon needs.
QIcon applicationIcon();

// About and Help: caption beside the picture, tips "About" and "Help";
// Start: caption over the picture, tip "Starting work".
void configurePictureButtons(ImageButton& about, ImageButton& help, ImageButton& start);
