/*
 * Derives a sealed payload's keys on a thread of its own. start copies the password bytes and
 * parameters and launches derive. take joins the thread and hands over the keys and check value
 * only when they match what it is given. forget, run by take, by a failed start and by the
 * destructor, joins and wipes the copy, so a started thread is always joined before the object
 * goes.
 */
#include "payload/KeysAhead.h"

#include <cstring>

KeysAhead::~KeysAhead() { forget(); }

bool KeysAhead::start(const uint8_t* password, uint32_t length, const SealParameters& parameters) {
    // A second start is refused until take has ended the first; the thread reads the copy in
    // m_password, not the caller's bytes.
    if (m_started || !m_password.append(password, length)) return false;
    m_parameters = parameters;
    m_started = m_thread.start(derive, this);
    if (!m_started) forget();
    return m_started;
}

void KeysAhead::derive(void* self) {
    KeysAhead& ahead = *static_cast<KeysAhead*>(self);
    ahead.m_derived = ahead.m_seal.deriveKeys(ahead.m_password.getData(),
                                              ahead.m_password.getSize(), ahead.m_parameters.salt,
                                              ahead.m_parameters.iterations, ahead.m_check);
}

bool KeysAhead::take(const uint8_t* password, uint32_t length, const SealParameters& parameters,
                     PayloadSeal& seal, uint8_t check[payloadseal::kCheckBytes]) {
    if (!m_started) return false;
    m_thread.join();
    // A derivation that failed, or one made for other bytes or parameters, is dropped here, and
    // checkPassword then derives the keys itself.
    const bool same = m_derived && length == m_password.getSize() &&
                      std::memcmp(password, m_password.getData(), length) == 0 &&
                      parameters.iterations == m_parameters.iterations &&
                      std::memcmp(parameters.salt, m_parameters.salt, sizeof parameters.salt) == 0;
    const bool taken = same && seal.copyKeysFrom(m_seal);
    if (taken) std::memcpy(check, m_check, payloadseal::kCheckBytes);
    forget();
    return taken;
}

// Joins the thread and wipes the password copy. The keys go with the seal.
void KeysAhead::forget() {
    m_thread.join();
    if (m_password.getSize()) payloadseal::wipe(m_password.getData(), m_password.getSize());
    m_password.clear();
    payloadseal::wipe(m_check, sizeof m_check);
    m_derived = false;
    m_started = false;
}
