#pragma once
// Records the callbacks of one connection object through its context pointer.
#include "RelayTestSupport.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace relaytest {

struct ObjectRecorder {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> binaries;
    std::vector<std::string> texts, errors;
    std::vector<std::pair<int, int>> states;
    int closed = 0, reconnecting = 0, reconnected = 0, slow = 0, traces = 0;

    // Installs every callback of `connection` with this recorder as context.
    void attach(INQSignalRConnection& connection);

    template <class Condition>
    bool waitFor(Condition condition,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, timeout, [&] { return condition(*this); });
    }
    template <class Change>
    static void record(void* context, Change change) {
        auto* self = static_cast<ObjectRecorder*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        change(*self);
        // Under the lock: once a waiter sees the change, this call no longer
        // touches the recorder.
        self->changed.notify_all();
    }
};

inline void ObjectRecorder::attach(INQSignalRConnection& c) {
    c.SetCallbackContext(this);
    c.SetOnBinaryReceived([](void* ctx, const unsigned char* b, int32_t n) {
        record(ctx, [&](ObjectRecorder& r) { r.binaries.emplace_back(b, b + n); });
    });
    c.SetOnTextReceived([](void* ctx, const srChar* t) {
        record(ctx, [&](ObjectRecorder& r) { r.texts.push_back(narrow(t)); });
    });
    c.SetOnError([](void* ctx, const srChar* t) {
        record(ctx, [&](ObjectRecorder& r) { r.errors.push_back(narrow(t)); });
    });
    c.SetOnStateChanged([](void* ctx, int32_t from, int32_t to) {
        record(ctx, [&](ObjectRecorder& r) { r.states.emplace_back(from, to); });
    });
    c.SetOnClosed([](void* ctx) { record(ctx, [](ObjectRecorder& r) { ++r.closed; }); });
    c.SetOnReconnecting(
        [](void* ctx) { record(ctx, [](ObjectRecorder& r) { ++r.reconnecting; }); });
    c.SetOnReconnected([](void* ctx) { record(ctx, [](ObjectRecorder& r) { ++r.reconnected; }); });
    c.SetOnConnectionSlow([](void* ctx) { record(ctx, [](ObjectRecorder& r) { ++r.slow; }); });
    c.SetOnTrace([](void* ctx, const srChar*, const srChar*) {
        record(ctx, [](ObjectRecorder& r) { ++r.traces; });
    });
}

}  // namespace relaytest
