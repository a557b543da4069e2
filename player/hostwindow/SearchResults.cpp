/*
 * Lists track search results as one top-level row per song group, with that group's other versions
 * as child rows, each row holding its own track id in a private role. Dragging a row packs that id
 * as decimal text under the rotation tree's track mime type, which is the format CRotationTree
 * accepts on drop.
 */
#include "player/hostwindow/SearchResults.h"

#include <QMimeData>

#include "library/LibrarySchema.h"
#include "player/hostwindow/RotationTree.h"

namespace {

constexpr int kTrackRole = Qt::UserRole + 1;

void Fill(QTreeWidgetItem* pItem, const library::FoundTrack& track) {
    pItem->setText(0, QString::fromStdString(track.strArtist));
    pItem->setText(1, QString::fromStdString(track.strTitle));
    pItem->setText(2, QString::fromStdString(track.strDiscId));
    pItem->setData(0, kTrackRole, static_cast<qlonglong>(track.nId));
    pItem->setToolTip(0, QString::fromStdString(track.strPath));
    // Tracks not marked present stay listed, greyed in all three columns, with a tooltip saying
    // the file is not there.
    if (track.nMissing != library::kPresent) {
        for (int n = 0; n < 3; ++n) {
            pItem->setForeground(n, QBrush(Qt::gray));
        }
        pItem->setToolTip(0,
                          QObject::tr("Not there: %1").arg(QString::fromStdString(track.strPath)));
    }
}

}  // namespace

CSearchResults::CSearchResults(QWidget* pParent) : QTreeWidget(pParent) {
    setColumnCount(3);
    setHeaderLabels({tr("Artist"), tr("Title"), tr("Disc ID")});
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setRootIsDecorated(true);
}

void CSearchResults::Show(const std::vector<host::SongVersions>& groups) {
    clear();
    for (const host::SongVersions& group : groups) {
        auto* pSong = new QTreeWidgetItem(this);
        // Each group must hold at least one version, since its first one heads the row.
        Fill(pSong, group.versions.front());
        for (size_t n = 1; n < group.versions.size(); ++n) {
            Fill(new QTreeWidgetItem(pSong), group.versions[n]);
        }
        if (group.versions.size() > 1) {
            // The head row's disc id gains a count of the others: a group of three versions shows
            // "<disc id> (+2)".
            pSong->setText(2, pSong->text(2) + tr(" (+%1)").arg(group.versions.size() - 1));
        }
    }
}

std::optional<int64_t> CSearchResults::TrackOf(const QTreeWidgetItem* pItem) {
    if (pItem == nullptr) {
        return std::nullopt;
    }
    // Head and child rows each carry their own id, so any row gives a track.
    return pItem->data(0, kTrackRole).toLongLong();
}

QStringList CSearchResults::mimeTypes() const {
    return {QString::fromLatin1(kTrackMimeType)};
}

QMimeData* CSearchResults::mimeData(const QList<QTreeWidgetItem*>& items) const {
    if (items.isEmpty()) {
        return nullptr;
    }
    auto* pData = new QMimeData;
    // Only the first item is used, as single selection allows one; the id goes out as decimal
    // text, which CRotationTree::dropEvent parses back.
    pData->setData(kTrackMimeType,
                   QByteArray::number(static_cast<qlonglong>(*TrackOf(items.front()))));
    return pData;
}
