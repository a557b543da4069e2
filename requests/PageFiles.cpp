// Reads the page from the Qt resources built into the program.
#include "requests/PageFiles.h"

#include <QFile>

#include "requests/RouteTable.h"

// Registers the resource collection named page, so ":/requests/page/..." paths can be opened. It
// is called at the start of each PageFileFor.
static void InitPageResources() {
    Q_INIT_RESOURCE(page);
}

namespace requests {

// A route outside the three gives empty type and body. A listed route whose resource cannot be
// opened keeps its Content-Type but has an empty body.
PageFile PageFileFor(ERoute route) {
    InitPageResources();
    PageFile file;
    QString strPath;
    switch (route) {
        case ERoute::Page:
            strPath = QStringLiteral(":/requests/page/index.html");
            file.type = "text/html; charset=utf-8";
            break;
        case ERoute::Script:
            strPath = QStringLiteral(":/requests/page/app.js");
            file.type = "text/javascript; charset=utf-8";
            break;
        case ERoute::Style:
            strPath = QStringLiteral(":/requests/page/app.css");
            file.type = "text/css; charset=utf-8";
            break;
        default:
            return file;
    }
    QFile resource(strPath);
    if (resource.open(QIODevice::ReadOnly)) {
        file.body = resource.readAll();
    }
    return file;
}

}  // namespace requests
