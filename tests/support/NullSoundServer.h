// A private sound server with a null output, so tests play through a real sound server the
// way a desktop does, without a sound card: PulseAudio, or PipeWire with its PulseAudio
// replacement (what Debian's GNOME desktop runs). Clients reach either through the
// PulseAudio protocol at Address().
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/types.h>

enum class SoundServerKind { PulseAudio, PipeWire };

// Both kinds, for parametrised tests.
inline constexpr SoundServerKind kSoundServerKinds[] = {SoundServerKind::PulseAudio,
                                                        SoundServerKind::PipeWire};

// The name a user knows it by ("PulseAudio", "PipeWire"); fit for a test's name.
const char* SoundServerName(SoundServerKind kind);
// How GoogleTest shows a test parameter of this kind: by its name.
void PrintTo(SoundServerKind kind, std::ostream* pOut);

// Starts the server in a temporary folder (its runtime folder and home: no user's state and
// no session bus reach it), with one null output made the default, and points this process
// at it (PULSE_SERVER). Every process it starts is ended and waited for by the destructor,
// which also removes the folder. Use it from the test's main thread.
class CNullSoundServer {
public:
    explicit CNullSoundServer(SoundServerKind kind = SoundServerKind::PulseAudio);
    ~CNullSoundServer();
    CNullSoundServer(const CNullSoundServer&) = delete;
    CNullSoundServer& operator=(const CNullSoundServer&) = delete;

    SoundServerKind Kind() const { return m_kind; }
    // False (and why in Error) when the server could not be started or has been killed.
    bool IsRunning() const { return !m_pids.empty(); }
    const std::string& Error() const { return m_strError; }
    // The address clients use ("unix:<folder>/..."); the same across Kill and Start.
    std::string Address() const;

    // Ends every process of the server, as when a desktop's audio stack stops (SIGTERM)
    // or crashes (SIGKILL); its clients lose their connection. Waits until all are gone.
    void Kill(int nSignal = SIGTERM);
    // Starts the server again on the same address, its null output the default once more
    // (a no-op while it runs). False, and why in Error, when it does not come up.
    bool Start();
    // Kill then Start: the audio stack restarting under a playing client.
    bool Restart(int nSignal = SIGTERM);

    // Another null output (as a headset that connects); false when the server refuses.
    bool AddOutput(const std::string& strName);
    // Removes an output AddOutput made, as a device that vanishes; its streams move on.
    bool RemoveOutput(const std::string& strName);
    // Makes the named output the default, as the user or the desktop does.
    bool SetDefaultOutput(const std::string& strName);
    // The default output's name ("null" after Start), empty when the server does not answer.
    std::string DefaultOutput();

    // Points PULSE_SERVER at a socket nobody listens on: as on a machine with no server.
    static void UseNoServer();

private:
    bool StartPulseAudio();
    bool StartPipeWire();
    bool Spawn(const std::vector<std::string>& args, const std::string& strLogName);
    bool WaitListening(const std::string& strSocket, const std::string& strWhat);
    bool Pactl(const std::vector<std::string>& args, std::string* pstrOut = nullptr);
    bool Fail(const std::string& strWhy);
    std::vector<std::string> ServerEnvironment() const;

    SoundServerKind m_kind;
    std::string m_strFolder;
    std::string m_strError;
    std::vector<pid_t> m_pids;  // the server's processes, in the order they started
    std::map<std::string, std::string> m_outputModules;  // AddOutput's name -> module index
};

// The one server of each kind of a test program, started on first use and stopped at its
// end (the PulseAudio one when no kind is named).
CNullSoundServer& TestSoundServer(SoundServerKind kind = SoundServerKind::PulseAudio);
