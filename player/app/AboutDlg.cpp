// CAboutDlg: the About box laid out from its dialog-unit template.
#include "player/app/AboutDlg.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "player/app/ButtonIcons.h"
#include "player/app/PlayerApp.h"
#include "player/util/DlgItem.h"
#include "tindlib/ui/HyperLink2.h"
#include "version/Version.h"

namespace {

// The id is given to the link through SetDlgItemId below, so the link can be found as a dialog
// item under this number.
constexpr int kIdWebLink = 1007;

// Dialog units of the dialog's font in pixels, as the template was drawn.
QRect MapRect(const QFont& font, int nLeft, int nTop, int nWidth, int nHeight) {
    const QFontMetrics metrics(font);
    // nBaseX is the average width of one letter, rounded to the nearest pixel: the 52 letters'
    // width over 26 gives twice that average, and (x + 1) / 2 halves it with rounding. For
    // example, 338 px gives 338 / 26 = 13, then (13 + 1) / 2 = 7.
    const int nBaseX = (metrics.horizontalAdvance(QStringLiteral(
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                            26 +
                        1) /
                       2;
    const int nBaseY = metrics.height();
    // A horizontal dialog unit is a quarter of nBaseX and a vertical one an eighth of nBaseY, each
    // rounded to nearest. For example, with nBaseX 7 the width 186 gives (186 * 7 * 2 + 4) / 8 =
    // 326.
    auto mapX = [nBaseX](int n) { return (n * nBaseX * 2 + 4) / 8; };
    auto mapY = [nBaseY](int n) { return (n * nBaseY * 2 + 8) / 16; };
    // Width and height are differences of mapped edges, so rectangles that touch in dialog units
    // still touch in pixels despite rounding.
    return QRect(mapX(nLeft), mapY(nTop), mapX(nLeft + nWidth) - mapX(nLeft),
                 mapY(nTop + nHeight) - mapY(nTop));
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent) {
    setWindowTitle(tr("About Quillet"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    const QRect client = MapRect(font(), 0, 0, 186, 164);
    setFixedSize(client.size());

    auto* pIcon = new QLabel(this);
    pIcon->setGeometry(MapRect(font(), 83, 30, 21, 20));
    // A square side keeps the application icon from being stretched when the label is not square.
    const int nSide = std::min(pIcon->width(), pIcon->height());
    pIcon->setPixmap(MakeButtonIcon(EButtonPicture::Application).pixmap(nSide, nSide));
    pIcon->setAlignment(Qt::AlignCenter);

    auto* pOk = new QPushButton(tr("OK"), this);
    pOk->setGeometry(MapRect(font(), 68, 143, 50, 14));
    pOk->setDefault(true);
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);

    struct Text {
        const char* pszText;
        QRect rect;
    };
    const Text texts[] = {
        {QT_TR_NOOP("Quillet"), {61, 7, 64, 8}},
        {QT_TR_NOOP("\u00a9 2026 Brindle"), {57, 59, 73, 8}},
        {QT_TR_NOOP("Portions: Qt, GStreamer, libsndfile"), {28, 76, 130, 8}},
        {QT_TR_NOOP("Get more CD+G tools from Brindle website:"), {13, 107, 160, 8}},
    };
    for (const Text& text : texts) {
        // QT_TR_NOOP only marks the texts for translation; tr here looks them up at run time.
        QString strText = tr(text.pszText);
        // The program's name carries its version.
        if (&text == &texts[0]) {
            strText += QLatin1Char(' ') + QLatin1String(quillet::kVersion);
        }
        auto* pLabel = new QLabel(strText, this);
        // Each rect in the table is in dialog units, like the template, and is mapped to pixels
        // here.
        pLabel->setGeometry(
            MapRect(font(), text.rect.x(), text.rect.y(), text.rect.width(), text.rect.height()));
        pLabel->setAlignment(Qt::AlignCenter);
    }

    // No public web site yet: the link shows and opens the help page.
    const QString strHelp = CPlayerApp::HelpPath();
    m_link = new tindlib::CHyperLink2(tr("Quillet help"), this);
    m_link->setGeometry(MapRect(font(), 53, 123, 80, 8));
    m_link->setAlignment(Qt::AlignCenter);
    m_link->SetURL(QUrl::fromLocalFile(strHelp).toString());
    SetDlgItemId(m_link, kIdWebLink);
}
