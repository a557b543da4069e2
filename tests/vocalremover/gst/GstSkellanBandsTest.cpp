// The `skellan` element's own settings: keep-bass, output, channel, and its readings.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "tests/vocalremover/StereoSignals.h"
#include "tests/vocalremover/gst/SkellanElementFixture.h"
#include "vocalremover/RemoveVocals.h"

using namespace skellan::test;

namespace {

// The measuring window kFrom to kFrom + kCount is exactly one second at this rate, so AmplitudeAt
// sees 60 whole periods at 60 Hz and 440 at 440 Hz and reads them without leakage.
constexpr int kRate = 48000;  // one second holds whole periods of every whole frequency
// 100 ms at 48000 Hz; three seconds split into 30 such buffers and two and a half seconds into 25,
// so no short buffer occurs in these tests.
constexpr size_t kBufferFrames = 4800;
// Matches kRate and the two-channel layout that Through and the Stereo helpers assume.
constexpr char kStereo48k[] =
    "audio/x-raw, format=S16LE, layout=interleaved, rate=48000, channels=2";

// Adds to the element fixture a buffered, time-stamped push loop and a property-description
// lookup.
class SkellanBands : public SkellanElement {
protected:
    // Pushes the frames in 100 ms buffers stamped with their time; returns what comes out.
    Stereo Through(const Stereo& in) {
        Stereo out;
        // Two int16 samples per frame, so 6000 samples make 3000 frames.
        const size_t frames = in.size() / 2;
        for (size_t done = 0; done < frames; done += kBufferFrames) {
            // The last buffer is shorter when the frame count is not a multiple of 4800.
            const size_t n = std::min(kBufferFrames, frames - done);
            // Frame `done` starts at sample 2 * done; one frame is 4 bytes, two channels of 2
            // bytes each.
            const auto* bytes = reinterpret_cast<const uint8_t*>(in.data() + 2 * done);
            GstBuffer* buffer = BufferOf(std::vector<uint8_t>(bytes, bytes + 4 * n));
            // The stamps give seconds of stream time, for example done = 48000 gives 1 s, and the
            // reading timestamps checked later come from these values.
            GST_BUFFER_PTS(buffer) = gst_util_uint64_scale_int(done, GST_SECOND, kRate);
            GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(n, GST_SECOND, kRate);
            // Each push is answered by one pull, so the output holds the buffers in input order.
            EXPECT_EQ(gst_harness_push(m_h, buffer), GST_FLOW_OK);
            // BytesOf copies the bytes out and drops the pulled buffer's reference.
            const auto got = BytesOf(gst_harness_pull(m_h));
            const size_t at = out.size();
            // Grows by the output's sample count: bytes divided by 2 for int16.
            out.resize(at + got.size() / 2);
            std::memcpy(out.data() + at, got.data(), got.size());
        }
        return out;
    }

    // Returns an empty string for an unknown property, so callers' find() checks fail cleanly
    // instead of dereferencing null.
    static std::string Blurb(GstElement* element, const char* name) {
        GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
        return spec ? g_param_spec_get_blurb(spec) : "";
    }
};

// The last second of three: the crossover and the filter have long settled.
constexpr size_t kFrom = 2 * kRate, kCount = kRate;

}  // namespace

// keep-bass is an int in 0 to 1000 defaulting to 0, output and channel are enums whose nicks come
// in value order, and all three can change while playing.
TEST_F(SkellanBands, PropertiesShowTheirRangesDefaultsAndValues) {
    GstElement* element = gst_element_factory_make("skellan", nullptr);
    ASSERT_NE(element, nullptr);
    GParamSpec* bass = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "keep-bass");
    ASSERT_NE(bass, nullptr);
    EXPECT_EQ(G_PARAM_SPEC_INT(bass)->minimum, 0);
    EXPECT_EQ(G_PARAM_SPEC_INT(bass)->maximum, 1000);
    EXPECT_EQ(G_PARAM_SPEC_INT(bass)->default_value, 0);
    EXPECT_NE(Blurb(element, "keep-bass").find("Linkwitz-Riley"), std::string::npos);
    // Nick order matters: index i is enum value i, so "mono-safe" is 1 and "right" is 2, as read
    // back below.
    const struct {
        const char* pszName;
        std::vector<std::string> nicks;
    } enums[] = {{"output", {"stereo", "mono-safe"}}, {"channel", {"both", "left", "right"}}};
    for (const auto& e : enums) {
        GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), e.pszName);
        ASSERT_NE(spec, nullptr) << e.pszName;
        EXPECT_TRUE(spec->flags & GST_PARAM_MUTABLE_PLAYING) << e.pszName;
        const GEnumClass* klass = G_PARAM_SPEC_ENUM(spec)->enum_class;
        // The count is checked first so that e.nicks[i] below stays in range.
        ASSERT_EQ(klass->n_values, e.nicks.size()) << e.pszName;
        for (guint i = 0; i < klass->n_values; ++i)
            EXPECT_EQ(klass->values[i].value_nick, e.nicks[i]) << e.pszName;
        EXPECT_EQ(G_PARAM_SPEC_ENUM(spec)->default_value, 0) << e.pszName;  // stereo, both
        EXPECT_FALSE(Blurb(element, e.pszName).empty());
    }
    EXPECT_TRUE(bass->flags & GST_PARAM_MUTABLE_PLAYING);
    // Enums are set by nick string but read back by g_object_get as plain ints.
    gst_util_set_object_arg(G_OBJECT(element), "output", "mono-safe");
    gst_util_set_object_arg(G_OBJECT(element), "channel", "right");
    g_object_set(element, "keep-bass", 150, nullptr);
    gint output = 0, channel = 0, hz = 0;
    g_object_get(element, "output", &output, "channel", &channel, "keep-bass", &hz, nullptr);
    EXPECT_EQ(output, 1);
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(hz, 150);
    // Made without the harness, so the fixture's TearDown does not free it.
    gst_object_unref(element);
}

// Three frames, including both int16 extremes, through each exact path, compared with values
// worked out by hand.
TEST_F(SkellanBands, ExactPathsGiveHandComputedFrames) {
    // Frames (1000, -2000), (32767, -32768) and (-5, 7).
    const Stereo in = {1000, -2000, 32767, -32768, -5, 7};
    const struct {
        const char* name;
        const char *pszOutput, *pszChannel;
        int gain;
        Stereo expected;
    } cases[] = {
        {"left", "stereo", "left", 100, {1000, 1000, 32767, 32767, -5, -5}},
        // -32768 * 1.5 saturates; 7 * 1.5 = 10.5 truncates toward zero, as the filter does.
        {"right, gain 150", "stereo", "right", 150, {-3000, -3000, -32768, -32768, 10, 10}},
        // The filter gives (1500, -1500), (32767, -32767) and (-6, 6); mono-safe output
        // plays its left side on both.
        {"mono-safe", "mono-safe", "both", 100, {1500, 1500, 32767, 32767, -6, -6}},
        {"stereo", "stereo", "both", 100, {1500, -1500, 32767, -32767, -6, 6}},
    };
    // Each case gets its own harness, so no setting or filter state carries over between cases.
    for (const auto& c : cases) {
        m_h = gst_harness_new("skellan");
        // Set before the stream's format: the first frame is already the setting's own.
        gst_util_set_object_arg(G_OBJECT(m_h->element), "output", c.pszOutput);
        gst_util_set_object_arg(G_OBJECT(m_h->element), "channel", c.pszChannel);
        g_object_set(m_h->element, "gain", c.gain, nullptr);
        // Caps are set only after the properties, so the format is negotiated with the case's
        // settings already in place.
        gst_harness_set_src_caps_str(m_h, kStereo48k);
        const auto* bytes = reinterpret_cast<const uint8_t*>(in.data());
        // in.size() counts samples: 6 samples are 12 bytes.
        const auto out = Run(std::vector<uint8_t>(bytes, bytes + 2 * in.size()));
        Stereo got(out.size() / 2);
        std::memcpy(got.data(), out.data(), out.size());
        EXPECT_EQ(got, c.expected) << c.name;
        // m_h is reset to null after teardown so the fixture's TearDown does not tear it down a
        // second time.
        gst_harness_teardown(m_h);
        m_h = nullptr;
    }
}

// Mono, four-channel and U8 stereo streams come out byte for byte as they went in, even with
// keep-bass, channel and output all changed from their defaults.
TEST_F(SkellanBands, OtherFormatsPassUnchangedWhateverTheSettings) {
    for (const char* caps :
         {"audio/x-raw, format=U8, layout=interleaved, rate=8000, channels=2",
          "audio/x-raw, format=S16LE, layout=interleaved, rate=8000, channels=1",
          "audio/x-raw, format=S16LE, layout=interleaved, rate=8000, channels=4"}) {
        // Here the caps come before the settings, the opposite order to the exact-path cases.
        Harness(caps);
        g_object_set(m_h->element, "keep-bass", 150, nullptr);
        gst_util_set_object_arg(G_OBJECT(m_h->element), "channel", "left");
        gst_util_set_object_arg(G_OBJECT(m_h->element), "output", "mono-safe");
        const auto in = RandomBytes(1024, 7);
        EXPECT_EQ(Run(in), in) << caps;
        gst_harness_teardown(m_h);
        m_h = nullptr;
    }
}

// The lowest rates the caps allow still give a usable crossover and whole frames.
TEST_F(SkellanBands, KeepBassAtTheLowestRatesStaysFinite) {
    // At 1 and 3 Hz a 1000 Hz crossover lies far above half the rate; the check is only that all
    // four frames come out.
    for (const char* caps : {"audio/x-raw, format=S16LE, layout=interleaved, rate=1, channels=2",
                             "audio/x-raw, format=S16LE, layout=interleaved, rate=3, channels=2"}) {
        Harness(caps);
        g_object_set(m_h->element, "keep-bass", 1000, nullptr);
        const Stereo in = {1000, -1000, 30000, 30000, -32768, 32767, 5, 5};
        const auto* bytes = reinterpret_cast<const uint8_t*>(in.data());
        const auto out = Run(std::vector<uint8_t>(bytes, bytes + 2 * in.size()));
        // Four frames of two int16 samples are 16 bytes.
        EXPECT_EQ(out.size(), 2 * in.size()) << caps;
        gst_harness_teardown(m_h);
        m_h = nullptr;
    }
}

// Centred 60 Hz bass and 440 Hz voice, noise only in the sides, at keep-bass 150.
TEST_F(SkellanBands, KeepBassKeepsTheBassAndSidesAndRemovesTheVoice) {
    // The noise is added to the left and subtracted from the right, so it lives only in the side
    // (L-R)/2 while both sines sit in the centre.
    const auto noise = Noise(3 * kRate, 3000, 11);
    // Peak 6000 + 6000 + 3000 = 15000 stays below 32767, so Clip never cuts the input.
    const Stereo in = MakeStereo(3 * kRate, [&](size_t i) {
        const double centre = Sine(6000, 60, kRate, i) + Sine(6000, 440, kRate, i);
        return std::pair{centre + noise[i], centre - noise[i]};
    });
    // Output over input amplitude at one frequency on one channel, in dB: a ratio of 0.01 gives
    // -40 dB.
    const auto measure = [&](const Stereo& out, int which, double hz) {
        return Db(AmplitudeAt(Part(out, which, kFrom, kCount), hz, kRate) /
                  AmplitudeAt(Part(in, which, kFrom, kCount), hz, kRate));
    };
    // 0 runs without the crossover; at 150 Hz the 60 Hz bass lies below the crossover and the 440
    // Hz voice above it.
    for (const int hz : {0, 150}) {
        Harness(kStereo48k);
        g_object_set(m_h->element, "keep-bass", hz, nullptr);
        const Stereo out = Through(in);
        ASSERT_EQ(out.size(), in.size());
        // Side energy in the last second, output against input; it must stay within 1 dB of 0 in
        // both runs.
        const double sidesDb = EnergyDb(Energy(Part(out, kSide, kFrom, kCount)),
                                        Energy(Part(in, kSide, kFrom, kCount)));
        for (const int ch : {kLeft, kRight}) {
            const double bassDb = measure(out, ch, 60);
            const double voiceDb = measure(out, ch, 440);
            std::cout << "keep-bass=" << hz << " channel " << ch << ": bass " << bassDb
                      << " dB, voice " << voiceDb << " dB, sides " << sidesDb << " dB\n";
            // Without the crossover the centred bass is removed like the voice; with it, the bass
            // must come back within 1 dB.
            if (hz == 0) {
                EXPECT_LT(bassDb, -30);  // without it the bass goes with the voice
            } else {
                EXPECT_NEAR(bassDb, 0, 1);
            }
            EXPECT_LT(voiceDb, -30);
            EXPECT_NEAR(sidesDb, 0, 1);
        }
        gst_harness_teardown(m_h);
        m_h = nullptr;
    }
}

// Side-only noise: stereo output cancels in a mono sum, mono-safe output keeps it.
TEST_F(SkellanBands, MonoSafeOutputKeepsTheMusicInAMonoSum) {
    // Right is exactly minus left, so the input's mono sum is zero and all of the signal is side.
    const auto noise = Noise(3 * kRate, 10000, 12);
    const Stereo in = MakeStereo(3 * kRate, [&](size_t i) {
        return std::pair{noise[i], -noise[i]};
    });
    const struct {
        const char* pszOutput;
        int keepBass;
    } cases[] = {{"stereo", 0}, {"mono-safe", 0}, {"mono-safe", 150}};
    for (const auto& c : cases) {
        Harness(kStereo48k);
        gst_util_set_object_arg(G_OBJECT(m_h->element), "output", c.pszOutput);
        g_object_set(m_h->element, "keep-bass", c.keepBass, nullptr);
        const Stereo out = Through(in);
        // Energies over the last second, after the filter and crossover have settled.
        const double mono = Energy(Part(out, kMono, kFrom, kCount));
        const double left = Energy(Part(out, kLeft, kFrom, kCount));
        const double right = Energy(Part(out, kRight, kFrom, kCount));
        std::cout << "output=" << c.pszOutput << " keep-bass=" << c.keepBass
                  << ": mono sum vs left " << EnergyDb(mono, left) << " dB, vs right "
                  << EnergyDb(mono, right) << " dB\n";
        // Stereo output pairs each left sample with its negation, as in the exact-path cases, so
        // (L+R)/2 is exactly zero.
        if (std::string(c.pszOutput) == "stereo") {
            EXPECT_EQ(mono, 0.0);  // today's anti-phase pair: silence
        } else {
            // Mono-safe output plays one side on both channels, so the mono sum carries about the
            // energy of either channel.
            EXPECT_NEAR(EnergyDb(mono, left), 0, 3);
            EXPECT_NEAR(EnergyDb(mono, right), 0, 3);
        }
        gst_harness_teardown(m_h);
        m_h = nullptr;
    }
}

// Readings of correlation, centre share and level come as element messages once per second of
// stream time, and the last one is also kept in the last-reading property.
TEST_F(SkellanBands, PostsCorrelationAndCentreShareAboutOnceASecond) {
    const auto a = Noise(3 * kRate, 8000, 21);
    const auto b = Noise(3 * kRate, 8000, 22);
    // 120000 frames: seconds 0 and 1 are complete, and the half second left over posts nothing.
    const size_t frames = 5 * kRate / 2;  // two and a half seconds: two readings
    // Running the filter on the unrelated noise with the element's defaults (100, 50, 100) gives
    // the stereo output the element would make, which should read correlation -1 and centre share
    // 0.
    Stereo filtered = MakeStereo(frames, [&](size_t i) { return std::pair{a[i], b[i]}; });
    skellan::RemoveVocals(reinterpret_cast<uint8_t*>(filtered.data()),
                          static_cast<long>(2 * filtered.size()), 2, 2, 100, 50, 100);
    const struct {
        const char* name;
        Stereo in;
        double correlation, centreShare, tolerance;
    } cases[] = {
        {"mono",
         MakeStereo(frames,
                    [&](size_t i) {
                        return std::pair{a[i], a[i]};
                    }),
         1, 1, 1e-9},
        {"the filter's stereo output", filtered, -1, 0, 1e-4},
        {"unrelated channels",
         MakeStereo(frames,
                    [&](size_t i) {
                        return std::pair{a[i], b[i]};
                    }),
         0, 0.5, 0.02},
    };
    // Each case gets a fresh harness and a private bus, so messages from one case cannot reach
    // another.
    for (const auto& c : cases) {
        Harness(kStereo48k);
        GstBus* bus = gst_bus_new();
        // With a bus set, the element's posts collect here and are popped directly, with no main
        // loop.
        gst_element_set_bus(m_h->element, bus);
        // The audio is dropped; only the posted readings are examined.
        Through(c.in);
        GstStructure* last = nullptr;
        // The property returns a copy, freed after the loop.
        g_object_get(m_h->element, "last-reading", &last, nullptr);
        ASSERT_NE(last, nullptr) << c.name;
        for (int second = 0; second < 2; ++second) {
            GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ELEMENT);
            ASSERT_NE(message, nullptr) << c.name << ", reading " << second;
            const GstStructure* s = gst_message_get_structure(message);
            EXPECT_TRUE(gst_structure_has_name(s, "skellan"));
            // Starting values of 2 lie outside the range every case expects, so a reading that
            // leaves them unset cannot pass.
            double correlation = 2, share = 2, rms = 0;
            guint64 timestamp = 0, duration = 0, running = 0;
            EXPECT_TRUE(gst_structure_get(s, "correlation", G_TYPE_DOUBLE, &correlation,
                                          "centre-share", G_TYPE_DOUBLE, &share, "rms",
                                          G_TYPE_DOUBLE, &rms, "timestamp", G_TYPE_UINT64,
                                          &timestamp, "duration", G_TYPE_UINT64, &duration,
                                          "running-time", G_TYPE_UINT64, &running, nullptr));
            std::cout << c.name << ": correlation " << correlation << ", centre share " << share
                      << ", rms " << rms << " dB\n";
            EXPECT_NEAR(correlation, c.correlation, c.tolerance) << c.name;
            EXPECT_NEAR(share, c.centreShare, c.tolerance) << c.name;
            // Reading n covers [n s, n+1 s) by the PTS that Through stamped; with the harness's
            // segment starting at zero, running time equals the timestamp.
            EXPECT_EQ(timestamp, second * GST_SECOND);
            EXPECT_EQ(running, second * GST_SECOND);
            EXPECT_EQ(duration, GST_SECOND);
            // The property holds the last one posted, for applications off the bus.
            EXPECT_EQ(gst_structure_is_equal(s, last), second == 1) << c.name;
            gst_message_unref(message);
        }
        // Only two full seconds went through, so a third reading would be an extra.
        EXPECT_EQ(gst_bus_pop_filtered(bus, GST_MESSAGE_ELEMENT), nullptr) << c.name;
        gst_structure_free(last);
        // The bus is detached from the element before its reference is dropped.
        gst_element_set_bus(m_h->element, nullptr);
        gst_object_unref(bus);
        gst_harness_teardown(m_h);
        m_h = nullptr;
    }
}
