// Path fitting measured with the control's font, and message boxes through QMessageBox.
#include "player/util/DisplayText.h"

#include <vector>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QWidget>

#include "player/paths/PathUtil.h"
#include "player/util/ResourceStrings.h"

namespace {

constexpr const char* kEllipsis = "...";
// The message type keeps its buttons in the low four bits and its icon in the next four, so
// ButtonsOfType and IconOfType pick the two apart independently.
constexpr int kButtonMask = 0x0F;
constexpr int kIconMask = 0xF0;

// Drops the last character of a UTF-8 text (all of its bytes, so the text stays valid).
void DropLastCharacter(std::string& text) {
    // UTF-8 continuation bytes have the form 10xxxxxx; they are dropped first and then the lead
    // byte, so a multibyte character goes whole. An empty text stays empty.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
        text.pop_back();
    }
    if (!text.empty()) {
        text.pop_back();
    }
}

QMessageBox::StandardButtons ButtonsOfType(int nType) {
    // Any button value not listed here, the plain OK type included, falls back to a single OK
    // button.
    switch (nType & kButtonMask) {
        case kMbOkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case kMbAbortRetryIgnore:
            return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        case kMbYesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case kMbYesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case kMbRetryCancel:
            return QMessageBox::Retry | QMessageBox::Cancel;
        default:
            return QMessageBox::Ok;
    }
}

QMessageBox::Icon IconOfType(int nType) {
    // An icon value not listed gives a box without an icon.
    switch (nType & kIconMask) {
        case kMbIconError:
            return QMessageBox::Critical;
        case kMbIconQuestion:
            return QMessageBox::Question;
        case kMbIconWarning:
            return QMessageBox::Warning;
        case kMbIconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

QString FitPathToControl(const std::string& path, const QWidget* pControl, const char* pszPrefix,
                         const char* pszSuffix, int nWidth) {
    const std::string prefix = pszPrefix ? pszPrefix : "";
    const std::string suffix = pszSuffix ? pszSuffix : "";
    const QFontMetrics metrics(pControl ? pControl->font() : QApplication::font());
    // A positive nWidth wins. Otherwise the control's content width is used, and with neither the
    // limit is 0, so any non-empty path is cut as far as it goes.
    const int nLimit = nWidth > 0 ? nWidth : (pControl ? pControl->contentsRect().width() : 0);
    // The prefix and suffix count toward the width, so the path itself must fit in what they
    // leave.
    const auto measure = [&](const std::string& text) {
        return metrics.horizontalAdvance(QString::fromUtf8(prefix + text + suffix));
    };
    const auto result = [&](const std::string& text) {
        return QString::fromUtf8(prefix + text + suffix);
    };

    if (path.empty() || measure(path) <= nLimit) {
        return result(path);
    }

    // Keep the drive and the leading folder names, replacing more and more of the folders
    // nearest the file by "...".
    const char separator = pathutil::PreferredSeparator(path);
    std::vector<std::string> parts;
    SplitPath(path, parts);
    // entries holds the drive first and then the folder names, so the index j below walks the
    // drive and the folders alike.
    std::vector<std::string> entries{parts[0]};
    std::vector<std::string> names;
    SplitFolders(parts[1], names, true);
    entries.insert(entries.end(), names.begin(), names.end());
    const int nNames = static_cast<int>(names.size());

    std::string inHand = path;
    // Each round keeps one entry fewer ahead of the ellipsis. At m of 0 even the drive goes, and
    // only the ellipsis, the file name and its extension remain. The first candidate that fits is
    // returned.
    for (int m = nNames - 1; m >= 0; --m) {
        std::string folder;
        for (int j = 0; j < m; ++j) {
            folder = pathutil::JoinPathWith(folder, entries[j], separator);
        }
        folder = pathutil::JoinPathWith(folder, kEllipsis, separator);
        inHand = pathutil::MakePathWith(nullptr, folder.c_str(), parts[2].c_str(), parts[3].c_str(),
                                        separator);
        if (measure(inHand) < nLimit) {
            return result(inHand);
        }
    }

    // Nothing fitted: cut the file name from its end.
    std::string tail =
        pathutil::MakePathWith(nullptr, kEllipsis, parts[2].c_str(), parts[3].c_str(), separator);
    // The first round measures the folder loop's last candidate. Each later round drops a
    // character from the end of tail, which starts as the ellipsis folder followed by the file
    // name, and appends a further ellipsis.
    while (!tail.empty()) {
        if (measure(inHand) <= nLimit) {
            break;
        }
        DropLastCharacter(tail);
        inHand = tail + kEllipsis;
    }
    // Once tail has run empty, inHand is the ellipsis alone, and it is returned without being
    // measured.
    return result(inHand);
}

namespace {

void ShowMessageBox(const QString& text, int nType, QWidget* pParent, const QString& strDetail) {
    // The error shorthand becomes an OK button with the error icon before the masks are applied.
    if (nType == kMessageError) {
        nType = kMbOk | kMbIconError;
    }
    // The title is the application's display name. exec blocks until the box is closed, and the
    // button pressed is not passed back to the caller.
    QMessageBox box(IconOfType(nType), QApplication::applicationDisplayName(), text,
                    ButtonsOfType(nType), pParent);
    // An empty detail, which the two-argument overload always passes, adds no informative text.
    box.setInformativeText(strDetail);
    box.exec();
}

}  // namespace

void ShowMessage(int nStringId, int nType, QWidget* pParent) {
    const QString text = LoadResourceString(nStringId);
    // An id missing from the string table loads an empty text, and then no box is shown.
    if (!text.isEmpty()) {
        ShowMessage(text, nType, pParent);
    }
}

void ShowMessage(const QString& text, int nType, QWidget* pParent) {
    ShowMessageBox(text, nType, pParent, QString());
}

void ShowMessage(int nStringId, int nType, QWidget* pParent, const QString& strDetail) {
    const QString text = LoadResourceString(nStringId);
    if (!text.isEmpty()) {
        ShowMessageBox(text, nType, pParent, strDetail);
    }
}
