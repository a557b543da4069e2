// The `skellan` element in a playing pipeline while its settings switch a thousand times:
// no error, every frame through, and no step in the output beyond the cross-fade's own.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/vocalremover/StereoSignals.h"

namespace fs = std::filesystem;
using namespace skellan::test;

namespace {

constexpr int kRate = 44100;
constexpr size_t kBufferFrames = 2048;  // longer than a fade (882 frames), so each shows
constexpr size_t kFadeFrames = kRate * 20 / 1000;
constexpr int kSwitches = 1000;

// The build's plugin before the system's (appsrc and appsink come from there), in a
// registry of this test's own.
class SkellanSwitching : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_scratch = fs::temp_directory_path() / ("gstskellan-switch-" + std::to_string(::getpid()));
        fs::create_directories(s_scratch);
        ::setenv("GST_PLUGIN_PATH_1_0", SKELLAN_PLUGIN_DIR, 1);
        ::setenv("GST_REGISTRY_1_0", (s_scratch / "registry.bin").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (s_scratch / "data").c_str(), 1);
        // Plugins are scanned in this process: under ThreadSanitizer the forked scanner
        // cannot load the sanitized plugin.
        ::setenv("GST_REGISTRY_FORK", "no", 1);
        gst_init(nullptr, nullptr);
    }
    static void TearDownTestSuite() { fs::remove_all(s_scratch); }

    // Two voices and a centred bass line: every setting sounds different.
    static Stereo Input(size_t buffers) {
        return MakeStereo(buffers * kBufferFrames, [](size_t i) {
            const double bass = Sine(5000, 55, kRate, i);
            return std::pair{bass + Sine(9000, 220, kRate, i),
                             bass + Sine(7000, 330, kRate, i + 17)};
        });
    }

    struct Result {
        Stereo out;
        std::string errors;
    };

    // Plays `in` through appsrc ! skellan ! appsink; before each buffer after the first,
    // `change(i)` may set properties on the element while it plays.
    template <typename Change>
    static Result Play(const Stereo& in, Change change) {
        const std::string description =
            "appsrc name=src format=time block=true max-bytes=" +
            std::to_string(4 * kBufferFrames) +
            " caps=audio/x-raw,format=S16LE,layout=interleaved,channels=2,rate=" +
            std::to_string(kRate) + " ! skellan name=vocals ! appsink name=sink sync=false";
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
        Result result;
        if (error != nullptr) {
            result.errors = error->message;
            g_error_free(error);
            return result;
        }
        GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
        GstElement* vocals = gst_bin_get_by_name(GST_BIN(pipeline), "vocals");
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        const size_t buffers = in.size() / 2 / kBufferFrames;
        for (size_t i = 0; i < buffers; ++i) {
            if (i == 1) {
                GstState state = GST_STATE_NULL;
                gst_element_get_state(pipeline, &state, nullptr, 10 * GST_SECOND);
                EXPECT_EQ(state, GST_STATE_PLAYING);
            }
            if (i > 0)
                change(vocals, i - 1);
            GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 4 * kBufferFrames, nullptr);
            gst_buffer_fill(buffer, 0, in.data() + 2 * i * kBufferFrames, 4 * kBufferFrames);
            GST_BUFFER_PTS(buffer) =
                gst_util_uint64_scale_int(i * kBufferFrames, GST_SECOND, kRate);
            if (gst_app_src_push_buffer(GST_APP_SRC(src), buffer) != GST_FLOW_OK)
                break;
        }
        gst_app_src_end_of_stream(GST_APP_SRC(src));
        while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            const size_t at = result.out.size();
            result.out.resize(at + gst_buffer_get_size(buffer) / 2);
            gst_buffer_extract(buffer, 0, result.out.data() + at, gst_buffer_get_size(buffer));
            gst_sample_unref(sample);
        }
        GstBus* bus = gst_element_get_bus(pipeline);
        while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* e = nullptr;
            gst_message_parse_error(message, &e, nullptr);
            result.errors += std::string(e->message) + "\n";
            g_error_free(e);
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(vocals);
        gst_object_unref(src);
        gst_object_unref(pipeline);
        return result;
    }

    // The largest step between neighbouring samples of either channel, after the first
    // buffer (where the sines start from nothing).
    static int MaxStep(const Stereo& s) {
        int step = 0;
        for (size_t i = 2 * kBufferFrames + 2; i < s.size(); ++i)
            step = std::max(step, std::abs(s[i] - s[i - 2]));
        return step;
    }
    static int Peak(const Stereo& s) {
        int peak = 0;
        for (const int16_t v : s)
            peak = std::max(peak, std::abs(static_cast<int>(v)));
        return peak;
    }

    static inline fs::path s_scratch;
};

const char* const kChannels[] = {"both", "left", "both", "right"};

}  // namespace

TEST_F(SkellanSwitching, ChannelAndKeepBassSwitchAThousandTimesWithoutAClick) {
    GstElementFactory* factory = gst_element_factory_find("skellan");
    ASSERT_NE(factory, nullptr);
    GstPlugin* plugin = gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory));
    EXPECT_EQ(fs::path(gst_plugin_get_filename(plugin)).parent_path(),
              fs::path(SKELLAN_PLUGIN_DIR));
    gst_object_unref(plugin);
    gst_object_unref(factory);

    // Each setting held: the steps and peaks the music itself has.
    const Stereo steady = Input(100);
    int stepHeld = 0, peak = 0;
    for (const char* channel : {"both", "left", "right"}) {
        for (const int hz : {0, 150}) {
            const Result r = Play(steady, [&](GstElement* e, size_t i) {
                if (i == 0) {
                    gst_util_set_object_arg(G_OBJECT(e), "channel", channel);
                    g_object_set(e, "keep-bass", hz, nullptr);
                }
            });
            ASSERT_EQ(r.errors, "");
            ASSERT_EQ(r.out.size(), steady.size());
            // Past the first switch's fade: the setting alone.
            const Stereo tail(r.out.begin() + 4 * kBufferFrames, r.out.end());
            stepHeld = std::max(stepHeld, MaxStep(tail));
            peak = std::max(peak, Peak(tail));
        }
    }

    const Stereo in = Input(kSwitches + 1);
    const Result r = Play(in, [](GstElement* e, size_t i) {
        if (i % 2 == 0)
            gst_util_set_object_arg(G_OBJECT(e), "channel", kChannels[(i / 2) % 4]);
        else
            g_object_set(e, "keep-bass", (i / 2) % 2 ? 0 : 150, nullptr);
    });
    EXPECT_EQ(r.errors, "");
    ASSERT_EQ(r.out.size(), in.size());

    // A fade moves at most (new - old) / fade frames a frame on top of the music's own step.
    const int bound = stepHeld + 2 * peak / static_cast<int>(kFadeFrames) + 2;
    const int step = MaxStep(r.out);
    std::cout << "largest step: held " << stepHeld << ", switching " << step << ", bound " << bound
              << " (peak " << peak << ")\n";
    EXPECT_LE(step, bound);

    // The switches were heard: stretches with one channel on both sides come and go.
    int stretches = 0;
    size_t run = 0;
    for (size_t i = 0; i < r.out.size() / 2; ++i) {
        run = r.out[2 * i] == r.out[2 * i + 1] ? run + 1 : 0;
        if (run == 500)
            ++stretches;
    }
    std::cout << "one-channel stretches: " << stretches << "\n";
    EXPECT_GE(stretches, 100);
}
