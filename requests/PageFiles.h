// The page's own files, from the program's resources.
#pragma once

#include <QByteArray>

namespace requests {

enum class ERoute;

struct PageFile {
    QByteArray type;  // Content-Type
    QByteArray body;  // empty when the resource is missing
};

PageFile PageFileFor(ERoute route);

}  // namespace requests
