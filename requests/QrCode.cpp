// libqrencode makes the modules; error correction M survives a screen's glare and a
// phone's shake at a distance.
#include "requests/QrCode.h"

#include <memory>

#include <qrencode.h>

namespace requests {

namespace {

constexpr int kQuietModules = 4;  // the white border the standard asks for

}  // namespace

QImage QrImage(const QString& strText, int nMinPixels) {
    const QByteArray text = strText.toUtf8();
    std::unique_ptr<QRcode, void (*)(QRcode*)> pCode(
        QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M), QRcode_free);
    if (!pCode) {
        return {};
    }
    const int nModules = pCode->width + 2 * kQuietModules;
    const int nScale = std::max(1, (nMinPixels + nModules - 1) / nModules);
    QImage image(nModules * nScale, nModules * nScale, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < pCode->width; ++y) {
        for (int x = 0; x < pCode->width; ++x) {
            if ((pCode->data[y * pCode->width + x] & 1) == 0) {
                continue;
            }
            for (int dy = 0; dy < nScale; ++dy) {
                uchar* pRow = image.scanLine((y + kQuietModules) * nScale + dy);
                std::fill_n(pRow + (x + kQuietModules) * nScale, nScale, uchar{0});
            }
        }
    }
    return image;
}

}  // namespace requests
