// IHostPlayer: what the host window asks of the player that owns playback (the main
// dialog), so that host mode drives the very same playback and the window needs no part of
// the dialog itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QImage>
#include <QList>
#include <QString>

class QAction;

// UI thread only.
class IHostPlayer {
public:
    virtual ~IHostPlayer() = default;

    // Opens the track at strPath and plays it: the number the player gave this track, or
    // nullopt when it could not be opened (the player has said why).
    virtual std::optional<uint64_t> PlayTrack(const std::string& strPath) = 0;
    virtual void PlayPause() = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;
    // Where the track playing stands, in seconds of its audio.
    virtual double PositionSeconds() const = 0;
    // Sets the key for the next track opened, over what that song remembers, with no notice
    // over the picture: the key it will play in (limited to what the player can do), or
    // nullopt with the reason when key change cannot be had.
    virtual std::optional<int> ApplyKey(int nSemitones, QString* pWhyNot) = 0;
    // The karaoke commands (vocals, key, lyrics sync), as actions to put on buttons.
    virtual QList<QAction*> KaraokeActions() const = 0;
    // The picture as last shown.
    virtual QImage Picture() const = 0;
    // Called with a track's number when its audio has ended by itself (not by Stop, not by
    // another track opened).
    virtual void SetTrackEndListener(std::function<void(uint64_t)> listener) = 0;
};
