/*
 * Turns drags over the singers' tree into signals and never moves rows itself. A track id dropped
 * on a singer row or one of its song rows becomes TrackDropped. A singer row dragged within the
 * tree becomes SingerMoved, carrying the top-level index under the drop point. SingerAt,
 * SingerIndexAt and SelectedSinger all climb from a song row to its singer row, so either kind of
 * row stands for its singer, and every drop ends with the ignore action so Qt leaves the rows in
 * place.
 */
#include "player/hostwindow/RotationTree.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

CRotationTree::CRotationTree(QWidget* pParent) : QTreeWidget(pParent) {
    setColumnCount(3);
    setHeaderLabels({tr("Singer / song"), tr("Key"), tr("Wait")});
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

std::optional<int64_t> CRotationTree::SingerAt(const QPoint& point) const {
    QTreeWidgetItem* pItem = itemAt(point);
    if (pItem == nullptr) {
        return std::nullopt;
    }
    // Songs sit one level below their singer, so one step up reaches the singer row.
    if (pItem->parent() != nullptr) {
        pItem = pItem->parent();
    }
    return pItem->data(0, kRotationIdRole).toLongLong();
}

int CRotationTree::SingerIndexAt(const QPoint& point) const {
    QTreeWidgetItem* pItem = itemAt(point);
    if (pItem == nullptr) {
        // Empty space below the rows counts as the last singer's place: with 4 singers a drop
        // there gives index 3, and an empty tree gives -1.
        return topLevelItemCount() - 1;
    }
    if (pItem->parent() != nullptr) {
        pItem = pItem->parent();
    }
    return indexOfTopLevelItem(pItem);
}

std::optional<int64_t> CRotationTree::SelectedSinger() const {
    QTreeWidgetItem* pItem = currentItem();
    if (pItem == nullptr) {
        return std::nullopt;
    }
    if (pItem->parent() != nullptr) {
        pItem = pItem->parent();
    }
    return pItem->data(0, kRotationIdRole).toLongLong();
}

std::optional<int64_t> CRotationTree::SelectedSong() const {
    QTreeWidgetItem* pItem = currentItem();
    // Only rows marked as songs give an id, because a singer row's id is a singer's, not a song's.
    if (pItem == nullptr || !pItem->data(0, kRotationIsSongRole).toBool()) {
        return std::nullopt;
    }
    return pItem->data(0, kRotationIdRole).toLongLong();
}

void CRotationTree::dragEnterEvent(QDragEnterEvent* pEvent) {
    // Only drags begun in this tree or carrying a track id are taken; anything else dragged in
    // from elsewhere is refused at once.
    if (pEvent->source() == this || pEvent->mimeData()->hasFormat(kTrackMimeType)) {
        pEvent->acceptProposedAction();
    } else {
        pEvent->ignore();
    }
}

void CRotationTree::dragMoveEvent(QDragMoveEvent* pEvent) {
    // The base class runs first for its scrolling and drop indicator; the accept or ignore below
    // then replaces its verdict.
    QTreeWidget::dragMoveEvent(pEvent);
    const bool bTrack = pEvent->mimeData()->hasFormat(kTrackMimeType);
    // A track needs a singer under it; a singer may land anywhere.
    if (bTrack ? SingerAt(pEvent->position().toPoint()).has_value() : pEvent->source() == this) {
        pEvent->acceptProposedAction();
    } else {
        pEvent->ignore();
    }
}

void CRotationTree::dropEvent(QDropEvent* pEvent) {
    const QPoint point = pEvent->position().toPoint();
    if (pEvent->mimeData()->hasFormat(kTrackMimeType)) {
        const std::optional<int64_t> nSinger = SingerAt(point);
        bool bNumber = false;
        // The payload is the track id as decimal text; one that does not parse leaves bNumber
        // false, and nothing is emitted.
        const qlonglong nTrack = pEvent->mimeData()->data(kTrackMimeType).toLongLong(&bNumber);
        if (nSinger && bNumber) {
            emit TrackDropped(*nSinger, nTrack);
        }
    } else if (pEvent->source() == this) {
        if (const std::optional<int64_t> nSinger = SelectedSinger()) {
            // The singer moved is read from the current item, the row the single-selection drag
            // began on.
            emit SingerMoved(*nSinger, SingerIndexAt(point));
        }
    }
    // The rows themselves never move: the rotation is filled in again.
    pEvent->setDropAction(Qt::IgnoreAction);
    pEvent->accept();
}
