#pragma once
// The HTTP library's certificate facilities as the validating client uses
// them. TlsHooks.cpp implements them over OpenSSL, WinHttpHooks.cpp over
// WinHTTP.
#include "relaywire.h"

#include <cpprest/http_client.h>

#include <functional>
#include <memory>

namespace relaywire {

// Judges a server certificate; false rejects the server.
using CertificateJudge = std::function<bool(const srCertificate* certificate)>;

// A client certificate with its private key, ready to be presented.
class ClientIdentity;

// Reads the host's client certificate; throws std::invalid_argument when it
// cannot be used.
std::shared_ptr<ClientIdentity> makeClientIdentity(const srCertificate* certificate);

// Shows `judge` the server certificate of every https request made with
// `config` (after the chain has passed validation, when validation is on);
// a rejection stops the request before any of its bytes are sent. Presents
// `identity` (may be null) to servers that ask for a client certificate.
void installCertificateHooks(web::http::client::http_client_config& config, CertificateJudge judge,
                             std::shared_ptr<ClientIdentity> identity);

}  // namespace relaywire
