#pragma once
#include <chrono>
#include <cstdio>
#include <string>

#include "PackProgress.h"

// autopack's report on a terminal: a line redrawn in place while packing
// runs longer than a moment (files, bytes in and out, rate, time left), at
// most four times a second, and a one-line summary at the end.
class ProgressLine : public PackProgress {
public:
    using Clock = std::chrono::steady_clock;

    // live: draw the progress line (stream is a terminal).
    ProgressLine(FILE* stream, bool live);
    void update(const PackCounts& counts, bool done) override;
    // Erases the progress line, if drawn, so that a message can follow.
    void clear();

    // "packed 3 files and 1 directory: 1.2 MiB in, 0.4 MiB out (33%) in 0.2 s"
    static std::string summary(const PackCounts& counts, double seconds);
    // "packing 2/3 files: 1.0 MiB in, 0.3 MiB out, 5.1 MiB/s, 0:03 left"
    static std::string line(const PackCounts& counts, double seconds);
    // The final counts and the time they took, once done.
    const PackCounts& counts() const { return m_counts; }
    double seconds() const { return m_seconds; }

private:
    FILE* m_stream;
    bool m_live;
    bool m_drawn = false;
    Clock::time_point m_start;
    Clock::time_point m_next;  // no redraw before this
    PackCounts m_counts;
    double m_seconds = 0;
};
