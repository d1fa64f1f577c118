#include "platform/QuiverRand.h"

#include <cstdlib>

#include "base/QuiverCritSec.h"
#include "platform/R250.h"
#include "platform/SystemRandom.h"

namespace {

struct State {
    R250 generator;
    QuiverCritSec lock;
    bool initialised = false;
};

State& state() {
    static State s;
    return s;
}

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

R250& generator() {
    State& s = state();
    if (!s.initialised) {
        s.initialised = true;
        fill(s.generator);
        std::srand(s.generator.next());
    }
    return s.generator;
}

}  // namespace

bool QuiverRand::systemRandom(int n, void* buffer) { return qv::systemRandom(n, buffer); }

uint32_t QuiverRand::next() {
    R250& g = generator();
    state().lock.enterCriticalSection();
    uint32_t r = g.next();
    state().lock.leaveCriticalSection();
    return r;
}

void QuiverRand::seed(uint32_t x) {
    R250& g = generator();
    state().lock.enterCriticalSection();
    std::srand(x);
    fill(g);
    state().lock.leaveCriticalSection();
}

uint32_t QuiverRand::range(uint32_t a, uint32_t b) {
    if (a == b) return a;
    uint64_t span = static_cast<uint64_t>(static_cast<uint32_t>(b - a)) + 1;
    uint32_t r = a + static_cast<uint32_t>(((next() & 0xFFFFFFu) * span) >> 24);
    return a < b && r > b ? b : r;
}
