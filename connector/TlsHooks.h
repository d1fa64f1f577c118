#pragma once
// The two certificate hooks on an OpenSSL context that cpprestsdk hands to
// its SSL-context callback: the host's judgement of the server certificate,
// and a client certificate with its private key.
#include "CertificateHooks.h"

#include <openssl/ssl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace relaywire {

// Judges the server's certificate (DER); false rejects it.
using ServerCertificateJudge = std::function<bool(const unsigned char* der, int length)>;

// Calls `judge` once per handshake with the server's own certificate, after
// the chain has passed validation (when validation is on). A rejection fails
// the handshake, so no request reaches a server the host refused.
void installServerCertificateJudge(SSL_CTX* context, ServerCertificateJudge judge);

// A client certificate and its private key, parsed from DER.
class ClientIdentity {
public:
    // Throws std::invalid_argument when either part cannot be parsed.
    ClientIdentity(const unsigned char* certificate, int certificateLength,
                   const unsigned char* privateKey, int privateKeyLength);
    ~ClientIdentity();
    ClientIdentity(const ClientIdentity&) = delete;
    ClientIdentity& operator=(const ClientIdentity&) = delete;

    // Presents this identity on every connection made with `context`.
    void installOn(SSL_CTX* context) const;

private:
    X509* m_certificate = nullptr;
    EVP_PKEY* m_privateKey = nullptr;
};

}  // namespace relaywire
