// The Preview dialog: the four pictures of a row (session/preview.h) as its
// file will show them, two by two, each with its time in the row, at the
// profile's frame size (halved until a picture fits 400 x 300 pixels).
// When the pictures stop short, the reason is shown beneath them. Close
// (or Escape) ends it. User-interface thread only.
#pragma once

#include "session/preview.h"

#include <QDialog>

#include <string>

class QImage;

class PreviewDialog : public QDialog {
public:
    // Controls: "picture0" .. "picture3", "time0" .. "time3", "failure", "close".
    PreviewDialog(const Preview& preview, const std::string& outputName, QWidget* parent = nullptr);
};

// The picture as Qt shows it; a null image for an empty one.
QImage previewImage(const PreviewPicture& picture);
