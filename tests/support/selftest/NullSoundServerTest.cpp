// The private sound servers, each kind: they play, their null output is the default, a
// killed server comes back on the same address, and none leaves a process or file behind.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/NullSoundServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A short tone played to its end through the server's default output; false when it could
// not be played within 10 s.
bool PlaysTone(const std::string& strAddress) {
    // audiotestsrc stops after ten buffers and sends end-of-stream, so a pipeline that reaches the
    // server finishes on its own.
    GError* pError = nullptr;
    GstElement* pPipeline = gst_parse_launch(
        ("audiotestsrc num-buffers=10 ! pulsesink server=" + strAddress).c_str(), &pError);
    if (pPipeline == nullptr) {
        g_clear_error(&pError);
        return false;
    }
    bool bEnded = false;
    // Only a failed state change skips the wait; otherwise the first end-of-stream or error
    // message on the bus, or none within 10 s, decides the result, and only end-of-stream counts
    // as played.
    if (gst_element_set_state(pPipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        GstBus* pBus = gst_element_get_bus(pPipeline);
        GstMessage* pMessage = gst_bus_timed_pop_filtered(
            pBus, 10 * GST_SECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        bEnded = pMessage != nullptr && GST_MESSAGE_TYPE(pMessage) == GST_MESSAGE_EOS;
        if (pMessage != nullptr) {
            gst_message_unref(pMessage);
        }
        gst_object_unref(pBus);
    }
    // The pipeline is set to NULL before it is released, so the sink leaves the server whether or
    // not the tone played.
    gst_element_set_state(pPipeline, GST_STATE_NULL);
    gst_object_unref(pPipeline);
    return bEnded;
}

// What pactl says about the server (its output, empty when it could not connect).
std::string Ask(const CNullSoundServer& server, const std::vector<std::string>& args) {
    // One log file per process, reused by each call and removed after it; pactl's output counts
    // only when it exited 0, so a server that is down yields the empty string the tests compare
    // against.
    const fs::path log = fs::temp_directory_path() / ("pactl-" + std::to_string(::getpid()));
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const int nExit = RunChild(argv, {"PULSE_SERVER=" + server.Address()}, log.string(), 10s);
    std::string strOut = ReadFileHead(log.string());
    fs::remove(log);
    return nExit == 0 ? strOut : std::string();
}

// This process's children, zombies included: a child not waited for stays listed.
std::vector<pid_t> Children() {
    std::vector<pid_t> children;
    // Each all-digit entry under /proc is a process; its stat line holds the command name in
    // parentheses, then the state and the parent pid.
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string strName = entry.path().filename().string();
        if (strName.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string strStat;
        std::getline(stat, strStat);
        const size_t nEnd = strStat.rfind(')');  // the command name may hold spaces
        if (nEnd == std::string::npos) {
            continue;
        }
        char cState = 0;
        long nParent = 0;
        // Scanning from after the last ')' reads "123 (my prog) S 4242 ..." as state 'S' and
        // parent 4242; a zombie still shows its parent, so a child not yet waited for is counted.
        if (std::sscanf(strStat.c_str() + nEnd + 1, " %c %ld", &cState, &nParent) == 2 &&
            nParent == ::getpid()) {
            children.push_back(std::stoi(strName));
        }
    }
    return children;
}

// The folder behind an address "unix:<folder>[/pulse]/native".
fs::path Folder(const CNullSoundServer& server) {
    // substr(5) drops "unix:": "unix:/tmp/a/pulse/native" has the parent /tmp/a/pulse, whose name
    // is "pulse", so /tmp/a is returned; "unix:/tmp/b/native" gives /tmp/b.
    fs::path socket = server.Address().substr(5);
    fs::path folder = socket.parent_path();
    return folder.filename() == "pulse" ? folder.parent_path() : folder;
}

class NullSoundServerTest : public ::testing::TestWithParam<SoundServerKind> {
protected:
    // GStreamer is set up once for the suite, before any test calls PlaysTone.
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

TEST_P(NullSoundServerTest, PlaysThroughItsDefaultNullOutput) {
    CNullSoundServer server(GetParam());
    ASSERT_TRUE(server.IsRunning()) << server.Error();
    EXPECT_EQ(std::getenv("PULSE_SERVER"), server.Address()) << "this process is pointed at it";
    EXPECT_EQ(Ask(server, {"get-default-sink"}), "null\n");
    const std::string strInfo = Ask(server, {"info"});
    // The test expects "on PipeWire" in the info text exactly when the kind is PipeWire, checking
    // from the client side which server answers.
    const bool bPipeWire = strInfo.find("on PipeWire") != std::string::npos;
    EXPECT_EQ(bPipeWire, GetParam() == SoundServerKind::PipeWire) << strInfo;
    const std::string strSinks = Ask(server, {"list", "short", "sinks"});
    // The short sink list has one line per output, so a single newline means the null output
    // stands alone.
    EXPECT_EQ(std::count(strSinks.begin(), strSinks.end(), '\n'), 1)
        << "the null output is the only one: " << strSinks;
    EXPECT_TRUE(PlaysTone(server.Address()));
}

TEST_P(NullSoundServerTest, ComesBackOnTheSameAddressAfterAStopOrACrash) {
    CNullSoundServer server(GetParam());
    ASSERT_TRUE(server.IsRunning()) << server.Error();
    const std::string strAddress = server.Address();
    // SIGTERM gives an orderly stop and SIGKILL a crash; each round checks that nobody answers
    // while it is down and that Start brings it back at the same address with its null output as
    // the default.
    for (int nSignal : {SIGTERM, SIGKILL}) {
        server.Kill(nSignal);
        EXPECT_FALSE(server.IsRunning());
        EXPECT_EQ(Ask(server, {"info"}), "") << "nobody answers while it is down";
        EXPECT_FALSE(PlaysTone(strAddress));
        ASSERT_TRUE(server.Start()) << strsignal(nSignal) << ": " << server.Error();
        EXPECT_EQ(server.Address(), strAddress);
        EXPECT_EQ(Ask(server, {"get-default-sink"}), "null\n") << strsignal(nSignal);
        EXPECT_TRUE(PlaysTone(strAddress)) << strsignal(nSignal);
    }
    // After the loop the server is running, so this Start is expected to return true without a
    // change.
    EXPECT_TRUE(server.Start()) << "starting a running server changes nothing";
    ASSERT_TRUE(server.Restart());
    EXPECT_TRUE(PlaysTone(strAddress));
}

TEST_P(NullSoundServerTest, OutputsComeAndGoAndBecomeTheDefault) {
    CNullSoundServer server(GetParam());
    ASSERT_TRUE(server.IsRunning()) << server.Error();
    EXPECT_EQ(server.DefaultOutput(), "null");
    ASSERT_TRUE(server.AddOutput("headset"));
    EXPECT_FALSE(server.AddOutput("headset")) << "one output of a name";
    EXPECT_EQ(server.DefaultOutput(), "null") << "a new output is not taken by itself";
    ASSERT_TRUE(server.SetDefaultOutput("headset"));
    EXPECT_EQ(Ask(server, {"get-default-sink"}), "headset\n");
    EXPECT_TRUE(PlaysTone(server.Address()));
    ASSERT_TRUE(server.RemoveOutput("headset"));
    EXPECT_FALSE(server.RemoveOutput("headset"));
    EXPECT_EQ(server.DefaultOutput(), "null") << "the default falls back when it vanishes";
    EXPECT_FALSE(server.SetDefaultOutput("nowhere"));

    // A headset added before Restart must be gone after it, which the default and a second
    // AddOutput of the same name both show.
    ASSERT_TRUE(server.AddOutput("headset"));
    ASSERT_TRUE(server.Restart());
    EXPECT_EQ(server.DefaultOutput(), "null") << "a restarted server has only its null output";
    EXPECT_TRUE(server.AddOutput("headset")) << "the old one went with the server";
    server.Kill();
    // Once killed, the server has no default and takes no outputs until it is started again.
    EXPECT_EQ(server.DefaultOutput(), "");
    EXPECT_FALSE(server.AddOutput("later"));
}

TEST_P(NullSoundServerTest, StartsOnlyFromTheMainThread) {
    CNullSoundServer server(GetParam());
    ASSERT_TRUE(server.IsRunning()) << server.Error();
    server.Kill();
    // bStarted starts true so that only a Start that returned false passes; the thread is joined
    // before the check reads it.
    bool bStarted = true;
    std::thread([&] { bStarted = server.Start(); }).join();
    EXPECT_FALSE(bStarted) << "its processes would end with that thread";
    EXPECT_NE(server.Error().find("main thread"), std::string::npos) << server.Error();
    EXPECT_TRUE(server.Start()) << server.Error();
    EXPECT_TRUE(PlaysTone(server.Address()));
}

TEST_P(NullSoundServerTest, LeavesNoProcessAndNoFileBehind) {
    // Snapshot of this process's children before the server exists, compared once it is destroyed.
    const std::vector<pid_t> before = Children();
    fs::path folder;
    {
        CNullSoundServer server(GetParam());
        ASSERT_TRUE(server.IsRunning()) << server.Error();
        folder = Folder(server);
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_GT(Children().size(), before.size());
        // The scope then ends a server restarted after a SIGKILL, so its destructor must also
        // clean up an instance started after a crash.
        ASSERT_TRUE(server.Restart(SIGKILL));
    }
    EXPECT_EQ(Children(), before) << "every process ended and waited for";
    EXPECT_FALSE(fs::exists(folder));
}

// Runs every test once per kind in kSoundServerKinds, with the kind's SoundServerName in the test
// name so a failure shows which kind it was.
INSTANTIATE_TEST_SUITE_P(Servers, NullSoundServerTest, ::testing::ValuesIn(kSoundServerKinds),
                         [](const ::testing::TestParamInfo<SoundServerKind>& info) {
                             return std::string(SoundServerName(info.param));
                         });

}  // namespace
