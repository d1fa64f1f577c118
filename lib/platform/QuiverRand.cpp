#include "platform/QuiverRand.h"

#include <cstdlib>

#include "platform/R250.h"
#include "platform/SystemRandom.h"
#include "platform/Threads.h"

namespace {

// The state from 1000 bytes of the system's source, or from the C
// library's generator seeded weakly when that source fails.
void fill(R250& generator) {
    uint32_t words[R250::kWords];
    if (!qv::systemRandom(sizeof words, words)) {
        std::srand(qv::weakSeed());
        R250::wordsFromRand(words);
    }
    generator.load(words);
}

// The one generator, filled on first use (the initialisation of a
// function's static runs once, whichever thread comes first); numbers are
// taken under its lock, which is never held across a system call.
struct Shared {
    Shared() {
        fill(generator);
        std::srand(generator.next());
    }
    qv::Mutex lock;
    R250 generator;
};

Shared& shared() {
    static Shared s;
    return s;
}

}  // namespace

bool QuiverRand::systemRandom(int n, void* buffer) { return qv::systemRandom(n, buffer); }

uint32_t QuiverRand::next() {
    Shared& s = shared();
    qv::MutexLock hold(s.lock);
    return s.generator.next();
}

void QuiverRand::seed(uint32_t x) {
    Shared& s = shared();
    std::srand(x);
    R250 refilled;
    fill(refilled);
    qv::MutexLock hold(s.lock);
    s.generator = refilled;
}

uint32_t QuiverRand::range(uint32_t a, uint32_t b) {
    if (a == b) return a;
    uint64_t span = static_cast<uint64_t>(static_cast<uint32_t>(b - a)) + 1;
    uint32_t r = a + static_cast<uint32_t>(((next() & 0xFFFFFFu) * span) >> 24);
    return a < b && r > b ? b : r;
}
