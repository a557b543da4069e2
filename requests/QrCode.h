// A QR code of a text (the page's address) as a picture big enough to scan from a few
// metres: black modules on white with the standard quiet zone.
#pragma once

#include <QImage>
#include <QString>

namespace requests {

// Null when the text does not fit a QR code. Each module is a whole number of pixels, so
// the picture is at least nMinPixels wide and stays sharp.
QImage QrImage(const QString& strText, int nMinPixels = 720);

}  // namespace requests
