// relaycat [-t SECONDS] LINK
// Joins the relay session LINK through relaywire's flat interface, sends
// standard input as binary messages (at most 64 KiB each, in order) and
// writes every binary message received to standard output. After the end of
// input it keeps receiving until the session closes, SECONDS pass without
// traffic, or it is interrupted.
#include "relaywire.h"

#include <unistd.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> closed{false};
std::atomic<bool> interrupted{false};
std::atomic<long long> lastTraffic{0};

long long now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void onData(const unsigned char* bytes, int32_t length) {
    std::fwrite(bytes, 1, static_cast<size_t>(length), stdout);
    std::fflush(stdout);
    lastTraffic = now();
}

void onClosed() { closed = true; }

void onInterrupt(int) { interrupted = true; }

// The link as relaywire takes it: UTF-8 (the command line's text on Linux;
// on Windows the C runtime's ANSI arguments, ASCII for relay links).
std::basic_string<srChar> utf16(const std::string& s) {
    std::basic_string<srChar> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = cp << 6 | (s[i + k] & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<srChar>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<srChar>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<srChar>(cp));
        }
    }
    return out;
}

int fail() {
    char text[4096];
    if (srGetLastError(text, sizeof text) != 0) std::strcpy(text, "error text too long");
    std::fprintf(stderr, "relaycat: %s\n", text);
    srDisconnect();
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    long idleSeconds = 0;
    int opt;
    while ((opt = getopt(argc, argv, "t:")) != -1) {
        if (opt != 't') break;
        idleSeconds = std::strtol(optarg, nullptr, 10);
    }
    if (optind + 1 != argc || idleSeconds < 0) {
        std::fprintf(stderr, "usage: relaycat [-t SECONDS] LINK\n");
        return 2;
    }
#if defined(_WIN32)
    // The messages are bytes: no newline translation on either stream.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
#else
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif

    srCallbacks callbacks{};
    callbacks.onData = onData;
    callbacks.onClosed = onClosed;
    srSetCallbacks(&callbacks);
    std::basic_string<srChar> link = utf16(argv[optind]);
    if (!srConnect(link.c_str())) return fail();
    lastTraffic = now();

    std::vector<unsigned char> chunk(64 * 1024);
    while (!interrupted && !closed) {
        ssize_t n = read(STDIN_FILENO, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::fprintf(stderr, "relaycat: cannot read standard input: %s\n",
                         std::strerror(errno));
            srDisconnect();
            return 1;
        }
        if (n == 0) break;
        if (!srSendExact(chunk.data(), static_cast<int32_t>(n))) return fail();
        lastTraffic = now();
    }
    while (!interrupted && !closed) {
        if (idleSeconds > 0 && now() - lastTraffic >= idleSeconds * 1000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    srDisconnect();
    return 0;
}
