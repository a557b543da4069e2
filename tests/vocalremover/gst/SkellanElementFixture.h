// The `skellan` element's test fixture: only the build's plugin, in a registry of its own.
#pragma once

#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace skellan::test {

namespace fs = std::filesystem;

// Only the build's plugin is visible, with a registry and a data folder of this test's own.
class SkellanElement : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_scratch = fs::temp_directory_path() / ("gstskellan-test-" + std::to_string(::getpid()));
        fs::create_directories(s_scratch);
        ::setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
        ::setenv("GST_PLUGIN_PATH_1_0", SKELLAN_PLUGIN_DIR, 1);
        ::setenv("GST_REGISTRY_1_0", (s_scratch / "registry.bin").c_str(), 1);
        ::setenv("GST_REGISTRY", (s_scratch / "registry.bin").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (s_scratch / "data").c_str(), 1);  // user presets go here
        gst_init(nullptr, nullptr);
    }
    static void TearDownTestSuite() { fs::remove_all(s_scratch); }

    void TearDown() override {
        if (m_h != nullptr)
            gst_harness_teardown(m_h);
    }

    GstHarness* Harness(const char* caps) {
        m_h = gst_harness_new("skellan");
        gst_harness_set_src_caps_str(m_h, caps);
        return m_h;
    }

    static GstBuffer* BufferOf(const std::vector<uint8_t>& bytes) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
        gst_buffer_fill(buffer, 0, bytes.data(), bytes.size());
        return buffer;
    }

    static std::vector<uint8_t> BytesOf(GstBuffer* buffer) {
        std::vector<uint8_t> bytes(gst_buffer_get_size(buffer));
        gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
        gst_buffer_unref(buffer);
        return bytes;
    }

    // Pushes bytes through and returns what comes out.
    std::vector<uint8_t> Run(const std::vector<uint8_t>& in) {
        const GstFlowReturn flow = gst_harness_push(m_h, BufferOf(in));
        EXPECT_EQ(flow, GST_FLOW_OK);
        if (flow != GST_FLOW_OK)
            return {};  // nothing to pull: do not wait for it
        GstBuffer* out = gst_harness_pull(m_h);
        EXPECT_NE(out, nullptr);
        return out ? BytesOf(out) : std::vector<uint8_t>{};
    }

    static std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(rng());
        return bytes;
    }

    // Level, balance and gain as the element reports them.
    static std::array<int, 3> Params(GstElement* element) {
        std::array<int, 3> v{};
        g_object_get(element, "level", &v[0], "balance", &v[1], "gain", &v[2], nullptr);
        return v;
    }

    static inline fs::path s_scratch;
    GstHarness* m_h = nullptr;
};

}  // namespace skellan::test
