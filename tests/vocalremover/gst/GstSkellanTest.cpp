// The `skellan` element through GstHarness: negotiation, buffers, properties and presets.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/vocalremover/gst/SkellanElementFixture.h"
#include "vocalremover/RemoveVocals.h"

namespace fs = std::filesystem;

using skellan::test::SkellanElement;

namespace {

// The only format the element changes; the other accepted formats pass through untouched.
constexpr char kStereo16[] =
    "audio/x-raw, format=S16LE, layout=interleaved, rate=44100, channels=2";

}  // namespace

// Rank none keeps automatic pipeline building from choosing the element, so it is only used when
// named; the file name shows the build's own plugin was loaded.
TEST_F(SkellanElement, IsRegisteredWithRankNoneAsAnAudioEffect) {
    GstElementFactory* factory = gst_element_factory_find("skellan");
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)), GST_RANK_NONE);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS),
                 "Filter/Effect/Audio");
    GstPlugin* plugin = gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(fs::path(gst_plugin_get_filename(plugin)).filename(), "libgstskellan.so");
    gst_object_unref(plugin);
    gst_object_unref(factory);
}

// The sink pad accepts U8 and S16LE interleaved at any rate and channel count, and refuses float,
// wider and big-endian samples, non-interleaved layout and video.
TEST_F(SkellanElement, AcceptsExactlyEightAndSixteenBitInterleavedPcm) {
    GstElement* element = gst_element_factory_make("skellan", nullptr);
    ASSERT_NE(element, nullptr);
    GstPad* sink = gst_element_get_static_pad(element, "sink");
    const std::pair<const char*, bool> cases[] = {
        {kStereo16, true},
        {"audio/x-raw, format=U8, layout=interleaved, rate=8000, channels=1", true},
        {"audio/x-raw, format=S16LE, layout=interleaved, rate=192000, channels=6", true},
        {"audio/x-raw, format=F32LE, layout=interleaved, rate=44100, channels=2", false},
        {"audio/x-raw, format=S24LE, layout=interleaved, rate=44100, channels=2", false},
        {"audio/x-raw, format=S32LE, layout=interleaved, rate=44100, channels=2", false},
        {"audio/x-raw, format=S16BE, layout=interleaved, rate=44100, channels=2", false},
        {"audio/x-raw, format=S8, layout=interleaved, rate=44100, channels=2", false},
        {"audio/x-raw, format=S16LE, layout=non-interleaved, rate=44100, channels=2", false},
        {"video/x-raw, format=RGB, width=4, height=4", false},
    };
    for (const auto& [text, accepted] : cases) {
        GstCaps* caps = gst_caps_from_string(text);
        // The gboolean is compared with FALSE to get a bool that matches the table.
        EXPECT_EQ(gst_pad_query_accept_caps(sink, caps) != FALSE, accepted) << text;
        gst_caps_unref(caps);
    }
    gst_object_unref(sink);
    gst_object_unref(element);
}

// With F32LE refused, the first push fails negotiation; the fixture's TearDown frees the harness.
TEST_F(SkellanElement, RefusedCapsFailNegotiation) {
    Harness("audio/x-raw, format=F32LE, layout=interleaved, rate=44100, channels=2");
    EXPECT_EQ(gst_harness_push(m_h, BufferOf(std::vector<uint8_t>(16))), GST_FLOW_NOT_NEGOTIATED);
}

// The element must give the same bytes as RemoveVocals on the same buffer with the same three
// settings.
TEST_F(SkellanElement, ProcessesBuffersExactlyAsTheTransform) {
    Harness(kStereo16);
    struct Settings {
        int level, balance, gain;
    };
    // Includes level 0 and a negative gain, values outside everyday use that are still passed
    // through as given.
    const Settings settings[] = {{100, 50, 100}, {37, 81, 250}, {200, 150, -100}, {0, 50, 100}};
    // The seed rises on every run, so each buffer holds different bytes.
    unsigned seed = 1;
    for (const Settings& s : settings) {
        // The settings change between buffers on one harness and apply from the next buffer
        // onward.
        g_object_set(m_h->element, "level", s.level, "balance", s.balance, "gain", s.gain, nullptr);
        // 4098 bytes is 1024 whole frames plus 2 bytes, and 3 bytes is less than one frame.
        for (const size_t size : {4096u, 4098u, 3u}) {  // trailing bytes stay as they are
            const auto in = RandomBytes(size, seed++);
            auto expected = in;
            skellan::RemoveVocals(expected.data(), static_cast<long>(expected.size()), 2, 2,
                                  s.level, s.balance, s.gain);
            EXPECT_EQ(Run(in), expected)
                << s.level << "/" << s.balance << "/" << s.gain << ", " << size << " bytes";
        }
    }
}

// With default settings, mono, four-channel and U8 streams pass through unchanged.
TEST_F(SkellanElement, PassesOtherPcmUnchanged) {
    for (const char* caps :
         {"audio/x-raw, format=U8, layout=interleaved, rate=8000, channels=2",
          "audio/x-raw, format=S16LE, layout=interleaved, rate=8000, channels=1",
          "audio/x-raw, format=S16LE, layout=interleaved, rate=8000, channels=4"}) {
        Harness(caps);
        const auto in = RandomBytes(1024, 99);
        EXPECT_EQ(Run(in), in) << caps;
        gst_harness_teardown(m_h);
        m_h = nullptr;
    }
}

// Starts at 100, 50 and 100; an extreme value such as G_MININT reads back unchanged, and the
// element exposes a non-null filter pointer.
TEST_F(SkellanElement, PropertiesRoundTripThroughTheFilter) {
    GstElement* element = gst_element_factory_make("skellan", nullptr);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(Params(element), (std::array{100, 50, 100}));
    g_object_set(element, "level", G_MININT, "balance", 150, "gain", 400, nullptr);
    EXPECT_EQ(Params(element), (std::array{G_MININT, 150, 400}));
    gpointer filter = nullptr;
    g_object_get(element, "filter", &filter, nullptr);
    EXPECT_NE(filter, nullptr);
    gst_object_unref(element);
}

TEST_F(SkellanElement, PropertiesDeclareWhatTheFilterInterfaceTakes) {
    // The filter's interface keeps any integer, neither clamped nor refused: the element's
    // ranges are the same, and each description gives the range of everyday use.
    GstElement* element = gst_element_factory_make("skellan", nullptr);
    ASSERT_NE(element, nullptr);
    const struct {
        const char* pszName;
        const char* pszUsual;
    } props[] = {{"level", "0 to 100"}, {"balance", "0 to 100"}, {"gain", "0 to 300"}};
    for (const auto& prop : props) {
        GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), prop.pszName);
        ASSERT_NE(spec, nullptr) << prop.pszName;
        const auto* range = G_PARAM_SPEC_INT(spec);
        EXPECT_EQ(range->minimum, G_MININT) << prop.pszName;
        EXPECT_EQ(range->maximum, G_MAXINT) << prop.pszName;
        const std::string blurb = g_param_spec_get_blurb(spec);
        EXPECT_NE(blurb.find(prop.pszUsual), std::string::npos) << blurb;
        EXPECT_NE(blurb.find("any integer is kept and used as given"), std::string::npos) << blurb;
    }
    // Values outside the usual ranges, up to G_MAXINT, also read back exactly as set.
    g_object_set(element, "level", 250, "balance", -20, "gain", G_MAXINT, nullptr);
    EXPECT_EQ(Params(element), (std::array{250, -20, G_MAXINT}));
    gst_object_unref(element);
}

// The preset is saved under the fixture's scratch data folder and found by a new instance.
TEST_F(SkellanElement, SettingsAreSavedAndLoadedAsPresets) {
    GstElement* first = gst_element_factory_make("skellan", nullptr);
    g_object_set(first, "level", 80, "balance", 45, "gain", 175, nullptr);
    ASSERT_TRUE(gst_preset_save_preset(GST_PRESET(first), "Karaoke night"));
    // The first element is freed before the second loads, so the preset outlives the instance that
    // saved it.
    gst_object_unref(first);

    GstElement* second = gst_element_factory_make("skellan", nullptr);
    gchar** names = gst_preset_get_preset_names(GST_PRESET(second));
    ASSERT_NE(names, nullptr);
    EXPECT_TRUE(g_strv_contains(names, "Karaoke night"));
    g_strfreev(names);
    ASSERT_TRUE(gst_preset_load_preset(GST_PRESET(second), "Karaoke night"));
    EXPECT_EQ(Params(second), (std::array{80, 45, 175}));
    // Loading an unknown name reports failure.
    EXPECT_FALSE(gst_preset_load_preset(GST_PRESET(second), "No such preset"));
    gst_object_unref(second);
}
