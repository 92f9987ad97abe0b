#include "turntable.h"

#include <cmath>
#include <cstdio>

namespace vgyro {

namespace {

// splitmix64: tiny, full-period, and defined by integer arithmetic alone.
uint64_t nextRandom(uint64_t &state)
{
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A standard normal deviate, approximated by the sum of twelve uniform
// numbers less six (Irwin-Hall). The sum is taken in integers, so the only
// rounding is one conversion to double; Box-Muller would need log and cos,
// whose last bits differ between C libraries.
double nextStandardNormal(uint64_t &state)
{
    // Twelve 53-bit uniforms sum to less than 2^57: exact in 64 bits.
    uint64_t sum = 0;
    for (int i = 0; i < 12; ++i) {
        sum += nextRandom(state) >> 11;
    }
    return static_cast<double>(sum) * 0x1.0p-53 - 6.0;
}

// Signed 8-bit drive of a command value 0-255.
int driveOf(int command)
{
    int low = command & 0xFF;
    return low >= 128 ? low - 256 : low;
}

}  // namespace

Counts Turntable::step(int command)
{
    double target = RATE_PER_DRIVE * driveOf(command);
    // Backward-Euler step of the lag rate' = (target - rate) / tau: stable
    // for every dt and needs no exp().
    double lagFactor = dt / (MOTOR_TIME_CONSTANT + dt);
    rate = rate + lagFactor * (target - rate);

    // One draw per request whatever the sigma, so the noise of request k
    // does not depend on the options that scale it.
    double measured = rate + noiseSigma * nextStandardNormal(noiseState);

    // The device integrates what it measures, as a real rate gyro does.
    angle = angle + measured * dt;

    return Counts{rateCountOf(measured), angleCountOf(angle)};
}

int16_t rateCountOf(double rate)
{
    double count = std::round(rate / COUNT_SCALE);
    if (!(count >= -32768.0)) {
        return count != count ? 0 : -32768;  // NaN reads as no rate
    }
    if (count > 32767.0) {
        return 32767;
    }
    return static_cast<int16_t>(count);
}

int32_t angleCountOf(double angle)
{
    double count = std::round(angle * 1000.0 / COUNT_SCALE);
    if (!std::isfinite(count)) {
        return 0;
    }
    // fmod is exact, so the wrap loses nothing.
    double wrapped = std::fmod(count, 4294967296.0);
    if (wrapped < 0.0) {
        wrapped += 4294967296.0;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

std::string formatCounts(Counts counts)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X%08X",
                  static_cast<unsigned>(static_cast<uint16_t>(counts.rate)),
                  static_cast<unsigned>(static_cast<uint32_t>(counts.angle)));
    return text;
}

}  // namespace vgyro
