// Test signals and measurements for interleaved int16 stereo: sines, noise, the amplitude
// of one frequency, energies of the sides and of the mono sum.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace skellan::test {

using Stereo = std::vector<int16_t>;  // interleaved left, right

inline int16_t Clip(double v) {
    return static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

inline double Sine(double amplitude, double frequency, double rate, size_t i) {
    return amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
}

// `frames` frames of fn(i) = {left, right}, rounded and clipped.
inline Stereo MakeStereo(size_t frames,
                         const std::function<std::pair<double, double>(size_t)>& fn) {
    Stereo out(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        const auto [l, r] = fn(i);
        out[2 * i] = Clip(l);
        out[2 * i + 1] = Clip(r);
    }
    return out;
}

// Uniform noise of the given peak, the same for the same seed.
inline std::vector<double> Noise(size_t n, double peak, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-peak, peak);
    std::vector<double> v(n);
    for (double& x : v)
        x = dist(rng);
    return v;
}

// One channel (0 left, 1 right), the mono sum (L+R)/2 (2) or the side (L-R)/2 (3) of
// frames [from, from + count).
inline std::vector<double> Part(const Stereo& s, int which, size_t from, size_t count) {
    std::vector<double> v(count);
    for (size_t i = 0; i < count; ++i) {
        const double l = s[2 * (from + i)];
        const double r = s[2 * (from + i) + 1];
        v[i] = which == 0 ? l : which == 1 ? r : which == 2 ? (l + r) / 2 : (l - r) / 2;
    }
    return v;
}
constexpr int kLeft = 0, kRight = 1, kMono = 2, kSide = 3;

// The amplitude of one frequency: exact for a window holding whole periods.
inline double AmplitudeAt(const std::vector<double>& x, double frequency, double rate) {
    std::complex<double> sum = 0;
    for (size_t i = 0; i < x.size(); ++i)
        sum += x[i] *
               std::polar(1.0, -2 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
    return 2 * std::abs(sum) / static_cast<double>(x.size());
}

inline double Energy(const std::vector<double>& x) {
    double e = 0;
    for (double v : x)
        e += v * v;
    return e;
}

inline double Db(double ratio) {
    return 20 * std::log10(ratio);
}
inline double EnergyDb(double a, double b) {
    return 10 * std::log10(a / b);
}

}  // namespace skellan::test
