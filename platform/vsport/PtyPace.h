#pragma once

#include "PtyTermios2.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// The arithmetic of the baud-rate emulation: one token bucket per direction, in characters.
//
// A paced direction wakes when the bucket holds PtyPaceWakeSeconds' worth (at low rates, the few
// characters below) and may keep PtyPaceSlackSeconds' worth beyond that, so a timer that fires
// late (rounding to whole milliseconds, a busy event loop) loses nothing while the line stays
// busy. The bucket is also the largest burst the port ever sends: a few characters or
// milliseconds of the line.
//
// Between two bursts the line is quiet for longer than the bridge's packet time-out under strict
// emulation (44 bit-times plus 1 ms): a continuous stream then still leaves in packets of a few
// characters, as it did from a UART with a character gap, rather than only when the packet buffer
// is full (seconds at 9600). At 7 bits a character or more, 44 bit-times are at most 6.3
// characters; 1.5 ms covers the rest with room to spare.
constexpr double PtyPaceWakeSeconds = 0.002;
constexpr double PtyPaceSlackSeconds = 0.005;
constexpr double PtyPaceGapCharacters = 44.0 / 7.0;
constexpr double PtyPaceGapSeconds = 0.0015;

// Bits a UART sends per character at these settings: start, data, parity, stop (1, 1.5 or 2).
inline double PtyBitsPerCharacter(const PtyLineSettings &s)
{
    const double stop = s.StopBits == 2 ? 2.0 : s.StopBits == 1 ? 1.5 : 1.0;
    return 1.0 + double(s.Databits) + (s.Parity != 0 ? 1.0 : 0.0) + stop;
}

// Characters per second; 0 while no rate is set (the port then moves data unpaced).
inline double PtyCharacterRate(const PtyLineSettings &s)
{
    return s.Baudrate > 0 ? double(s.Baudrate) / PtyBitsPerCharacter(s) : 0.0;
}

struct PtyPaceBucket
{
    double tokens = 0;
    int64_t lastNs = 0;

    static double wakeLevel(double rate)
    {
        return std::max(rate * PtyPaceWakeSeconds, PtyPaceGapCharacters + rate * PtyPaceGapSeconds);
    }
    static double capacity(double rate) { return wakeLevel(rate) + rate * PtyPaceSlackSeconds; }

    // Full: a line that was idle may send one bucket at once.
    void reset(double rate, int64_t nowNs)
    {
        tokens = capacity(rate);
        lastNs = nowNs;
    }

    void refill(double rate, int64_t nowNs)
    {
        if (nowNs > lastNs)
            tokens = std::min(capacity(rate), tokens + double(nowNs - lastNs) * rate / 1e9);
        lastNs = nowNs;
    }

    // Whole characters that may go now; the fraction stays for the next ones.
    int64_t allowance() const { return tokens >= 1.0 ? int64_t(tokens) : 0; }
    void take(int64_t n) { tokens -= double(n); }

    // Milliseconds until the bucket reaches its wake level again, rounded up: never less than 1.
    int wakeMs(double rate) const
    {
        if (rate <= 0)
            return 1;
        const double missing = wakeLevel(rate) - tokens;
        return std::max(1, int(std::ceil(missing / rate * 1000.0)));
    }
};
