// CSearchResults: the library's tracks matching the host's words, versions of one song
// grouped under the one the preferred brands choose. Rows drag out as track ids.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QTreeWidget>

#include "host/SongVersions.h"

class CSearchResults : public QTreeWidget {
    Q_OBJECT

public:
    explicit CSearchResults(QWidget* pParent);

    // Shows the groups: a row per song (its best version), its other versions below.
    void Show(const std::vector<host::SongVersions>& groups);
    // The track of a row: a song's row gives its best version.
    static std::optional<int64_t> TrackOf(const QTreeWidgetItem* pItem);

protected:
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;
};
