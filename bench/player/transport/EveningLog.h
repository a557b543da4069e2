// CEveningLog: what the playback thread did during one track (each pass that executed
// packets, with the position it read, and each packet) and the commands the evening gave.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "player/transport/PlaybackTransport.h"

namespace evening {

using Clock = std::chrono::steady_clock;

enum class ECommand {
    Play,
    Pause,
    Resume,
    FastForward,
    KeyUp,
    KeyBack,
    VocalsOn,
    VocalsOff,
    ServerKill,
    ServerStart,
    OutputLost,  // seen by the evening: the player's output went to the discarding sink
    OutputBack,  // and back to the server
    Stop,
};
const char* CommandName(ECommand command);

struct Command {
    ECommand kind;
    Clock::time_point tBegin;
    Clock::time_point tEnd;
};

// The transport's listener and observer for the evening. The playback thread and the tick
// report; the evening's thread takes the record after the track has stopped.
class CEveningLog : public CPlaybackTransport::IListener, public IPlaybackObserver {
public:
    struct Pass {
        Clock::time_point tRead;
        double dPosition;
    };
    struct Packet {
        int32_t nIndex;
        uint32_t nPass;  // index into the passes
        Clock::time_point tExecuted;
    };

    CEveningLog() {
        // Reserved once, so that the record's memory does not grow from track to track.
        m_passes.reserve(kReserve);
        m_packets.reserve(kReserve);
    }

    // Forgets the last track's record, keeping the memory.
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_passes.clear();
        m_packets.clear();
        m_nPacketsEnded = 0;
    }
    // Copies the record into the caller's vectors (which keep their memory too).
    void CopyTo(std::vector<Pass>* pPasses, std::vector<Packet>* pPackets) {
        std::lock_guard lock(m_mutex);
        pPasses->assign(m_passes.begin(), m_passes.end());
        pPackets->assign(m_packets.begin(), m_packets.end());
    }
    int PacketsEnded() {
        std::lock_guard lock(m_mutex);
        return m_nPacketsEnded;
    }

    void OnPacketExecuted(int32_t nIndex, double dPosition, Clock::time_point tRead) override {
        const auto tNow = Clock::now();
        std::lock_guard lock(m_mutex);
        if (m_passes.empty() || m_passes.back().tRead != tRead) {
            m_passes.push_back({tRead, dPosition});
        }
        m_packets.push_back({nIndex, static_cast<uint32_t>(m_passes.size() - 1), tNow});
    }
    void OnStopPosted() override {}
    void OnTimeChanged(int) override {}
    void OnPacketsEnded() override {
        std::lock_guard lock(m_mutex);
        ++m_nPacketsEnded;
    }
    void OnAudioEnded() override {}
    bool ShowFrame() override { return true; }  // nothing to draw on: shown at once
    // The evening watches the output through the player itself.
    void OnOutputChanged(bool) override {}

private:
    static constexpr size_t kReserve = 64 * 1024;
    std::mutex m_mutex;
    std::vector<Pass> m_passes;     // guarded by m_mutex
    std::vector<Packet> m_packets;  // guarded by m_mutex
    int m_nPacketsEnded = 0;        // guarded by m_mutex
};

}  // namespace evening
