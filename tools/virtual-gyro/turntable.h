// The simulated turntable behind the virtual gyro: a motor whose rate
// follows the drive of each command, an angle that integrates the measured
// rate, and sensor noise from a seeded generator. Everything is plain IEEE
// double arithmetic in a fixed order (no libm transcendental, no fused
// multiply-add), so one seed and one command sequence give the same counts
// on every platform and C library.
#pragma once

#include <cstdint>
#include <string>

#include "device_protocol.h"

namespace vgyro {

// Rate the motor settles at per unit of drive: full drive (-128) gives
// -250 deg/s and +127 gives 248.046875 deg/s, inside the int16 rate range
// (+-250.137 deg/s).
constexpr double RATE_PER_DRIVE = 250.0 / 128.0;

// Time constant of the motor's first-order lag, in seconds.
constexpr double MOTOR_TIME_CONSTANT = 0.5;

// What one reply carries.
struct Counts {
    int16_t rate;
    int32_t angle;
};

// The table as it stands, started as {dt, noise sigma, seed}.
struct Turntable {
    double dt;            // simulated seconds per request
    double noiseSigma;    // deg/s
    uint64_t noiseState;  // of the splitmix64 generator
    double rate = 0.0;    // true motor rate, deg/s
    double angle = 0.0;   // integral of the measured rate, deg

    // Advances the table by one request of `command` (0-255, taken as a
    // signed 8-bit drive: 255 is -1) and returns the counts the device
    // reports for it.
    Counts step(int command);
};

// Rate count: round(rate / COUNT_SCALE), clamped to the int16 range.
int16_t rateCountOf(double rate);

// Angle count: round(angle * 1000 / COUNT_SCALE), wrapped into int32 two's complement
// as the device's running total wraps.
int32_t angleCountOf(double angle);

// The twelve upper-case hex digits of a reply, without the line end.
std::string formatCounts(Counts counts);

}  // namespace vgyro
