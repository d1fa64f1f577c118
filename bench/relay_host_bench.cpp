// bench_relay_host LINK [MESSAGES [CYCLES]]
// A host program on relaywire's flat interface, built natively and as a
// Windows program, so that scripts/bench can run both against one
// relay-testserver and compare relaywire.dll under Wine with the native
// library. Prints two lines:
//   send_per_second R      MESSAGES srSendExact calls of 1 KiB in one session
//   resident_kib A B       resident memory after the first tenth of CYCLES
//                          connect and disconnect cycles, and after all
#include "relaywire.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#endif

namespace {

long residentKiB() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<long>(counters.WorkingSetSize / 1024);
#else
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4;
#endif
}

std::basic_string<srChar> link(const std::string& base, const std::string& session) {
    std::string s = base + "?session=" + session;
    return std::basic_string<srChar>(s.begin(), s.end());
}

int fail(const char* what) {
    char text[4096];
    if (srGetLastError(text, sizeof text) != 0) text[0] = 0;
    std::fprintf(stderr, "bench_relay_host: %s: %s\n", what, text);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: bench_relay_host LINK [MESSAGES [CYCLES]]\n");
        return 2;
    }
    const std::string base = argv[1];
    const long messages = argc > 2 ? std::atol(argv[2]) : 2000;
    const long cycles = argc > 3 ? std::atol(argv[3]) : 1000;
    if (messages < 1 || cycles < 10) {
        std::fprintf(stderr, "bench_relay_host: at least 1 message and 10 cycles\n");
        return 2;
    }

    if (!srConnect(link(base, "bench-send").c_str())) return fail("connect");
    std::vector<unsigned char> body(1024);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i * 131 + 7);
    for (int i = 0; i < 50; ++i)  // connections warmed up
        if (!srSendExact(body.data(), static_cast<int32_t>(body.size()))) return fail("send");
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < messages; ++i)
        if (!srSendExact(body.data(), static_cast<int32_t>(body.size()))) return fail("send");
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    srDisconnect();
    std::printf("send_per_second %.0f\n", static_cast<double>(messages) / took.count());
    std::fflush(stdout);

    long early = 0;
    for (long i = 1; i <= cycles; ++i) {
        if (!srConnect(link(base, "bench-cycles").c_str())) return fail("connect");
        srDisconnect();
        if (i == cycles / 10) early = residentKiB();
    }
    std::printf("resident_kib %ld %ld\n", early, residentKiB());
    return 0;
}
