/*
 * Draws and formats autopack's packing progress. update stores the latest counts. It draws the
 * first line only after half a second and then redraws at most every quarter second, using a
 * carriage return and an erase-to-end-of-line escape. On done it records the elapsed time and
 * erases the line. line and summary are static formatters built on the size and count helpers, so
 * a caller can print the summary itself from counts() and seconds().
 */
#include "ProgressLine.h"

#include <cinttypes>

namespace {

// Work shorter than this ends without a progress line.
constexpr std::chrono::milliseconds kFirstDraw(500);
constexpr std::chrono::milliseconds kRedraw(250);

// Uses binary units with one decimal, and an exact count below 1024 bytes; 1536 gives "1.5 KiB".
// Values beyond the last unit stay in TiB, so 2048 TiB prints as "2048.0 TiB".
std::string size(uint64_t bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
        return text;
    }
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
        value /= 1024;
        ++unit;
    }
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string count(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

double secondsSince(ProgressLine::Clock::time_point start, ProgressLine::Clock::time_point now) {
    return std::chrono::duration<double>(now - start).count();
}

}  // namespace

ProgressLine::ProgressLine(FILE* stream, bool live)
    : m_stream(stream), m_live(live), m_start(Clock::now()), m_next(m_start + kFirstDraw) {}

void ProgressLine::update(const PackCounts& counts, bool done) {
    m_counts = counts;
    // Without a live terminal only the final call matters: the counts are kept and nothing is
    // drawn.
    if (!done && !m_live) return;
    const Clock::time_point now = Clock::now();
    if (done) {
        m_seconds = secondsSince(m_start, now);
        clear();
        return;
    }
    // m_next starts at m_start plus 500 ms, so short runs never draw, and each draw moves it 250
    // ms ahead.
    if (now < m_next) return;
    m_next = now + kRedraw;
    std::fprintf(m_stream, "\r%s\033[K", line(counts, secondsSince(m_start, now)).c_str());
    std::fflush(m_stream);
    m_drawn = true;
}

void ProgressLine::clear() {
    if (m_drawn) std::fputs("\r\033[K", m_stream);
    m_drawn = false;
}

std::string ProgressLine::line(const PackCounts& c, double seconds) {
    std::string text = "packing " + std::to_string(c.filesDone) + "/" +
                       count(c.files, "file", "files") + ": " + size(c.bytesIn) + " in, " +
                       size(c.bytesOut) + " out";
    if (seconds > 0 && c.bytesIn > 0) {
        const double rate = static_cast<double>(c.bytesIn) / seconds;
        text += ", " + size(static_cast<uint64_t>(rate)) + "/s";
        // Time left assumes the average rate so far holds. With 10 MiB of 30 MiB read in 2 s the
        // rate is 5 MiB/s, so 20 MiB / 5 gives 4 s, printed as "0:04 left".
        if (c.bytesTotal > c.bytesIn) {
            const uint64_t left =
                static_cast<uint64_t>(static_cast<double>(c.bytesTotal - c.bytesIn) / rate);
            char clock[32];
            std::snprintf(clock, sizeof clock, ", %" PRIu64 ":%02u left", left / 60,
                          static_cast<unsigned>(left % 60));
            text += clock;
        }
    }
    return text;
}

std::string ProgressLine::summary(const PackCounts& c, double seconds) {
    std::string text = "packed " + count(c.files, "file", "files") + ", " +
                       count(c.directories, "directory", "directories");
    if (c.links > 0) text += ", " + count(c.links, "link", "links");
    text += ": " + size(c.bytesIn) + " in, " + size(c.bytesOut) + " out";
    char tail[64];
    // The ratio is output over input; it is left out when nothing was read, to avoid dividing by
    // zero.
    if (c.bytesIn > 0) {
        std::snprintf(tail, sizeof tail, " (%.0f%%)",
                      100.0 * static_cast<double>(c.bytesOut) / static_cast<double>(c.bytesIn));
        text += tail;
    }
    std::snprintf(tail, sizeof tail, " in %.1f s", seconds);
    return text + tail;
}
