// CRotationTree: the singers in rotation order, each with their queued songs below. Drags
// never move its rows themselves: a singer dropped elsewhere, or a track dropped from the
// search on a singer, is handed on as a request, and the tree is filled again from the
// rotation once it is carried out.
#pragma once

#include <cstdint>
#include <optional>

#include <QTreeWidget>

// Item data: the singer's or the song's id, and which of the two a row is.
inline constexpr int kRotationIdRole = Qt::UserRole + 1;
inline constexpr int kRotationIsSongRole = Qt::UserRole + 2;
// Mime type of the search results dragged: a track id.
inline constexpr char kTrackMimeType[] = "application/x-quillet-track";

class CRotationTree : public QTreeWidget {
    Q_OBJECT

public:
    explicit CRotationTree(QWidget* pParent);

    // The singer of the row at a point (a song row gives its singer), if any.
    std::optional<int64_t> SingerAt(const QPoint& point) const;
    // The index in the singers' list a singer dropped at a point lands at.
    int SingerIndexAt(const QPoint& point) const;
    std::optional<int64_t> SelectedSinger() const;
    std::optional<int64_t> SelectedSong() const;

signals:
    void SingerMoved(int64_t nSinger, int nIndex);
    void TrackDropped(int64_t nSinger, int64_t nTrack);

protected:
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dragMoveEvent(QDragMoveEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;
};
