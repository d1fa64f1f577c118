#pragma once
#include <cstdint>

#include "base/DataBuffer.h"
#include "crypto/PayloadSeal.h"
#include "payload/SealParameters.h"
#include "platform/Threads.h"

// A sealed payload's keys derived on a thread of their own while the
// caller goes on: when the password is known from the start (-pwd,
// -pwdfile), the key derivation, which costs a fixed tenth of a second or
// more, overlaps the whole-payload check instead of following it.
class KeysAhead {
public:
    KeysAhead() = default;
    ~KeysAhead();
    KeysAhead(const KeysAhead&) = delete;
    KeysAhead& operator=(const KeysAhead&) = delete;

    // Starts deriving the keys from a copy of the password's bytes with the
    // parameters' salt and iteration count. False when one was started
    // already, or memory or a thread runs short.
    bool start(const uint8_t* password, uint32_t length, const SealParameters& parameters);

    // Waits for the derivation. When it was started for these password
    // bytes and these parameters: gives seal the keys, check their check
    // value, and returns true. Either way the derivation is done with.
    bool take(const uint8_t* password, uint32_t length, const SealParameters& parameters,
              PayloadSeal& seal, uint8_t check[payloadseal::kCheckBytes]);

private:
    static void derive(void* self);
    void forget();

    qv::Thread m_thread;
    DataBuffer m_password;
    SealParameters m_parameters;
    PayloadSeal m_seal;
    uint8_t m_check[payloadseal::kCheckBytes] = {};
    bool m_started = false;
    bool m_derived = false;  // set by the thread, read after the join
};
