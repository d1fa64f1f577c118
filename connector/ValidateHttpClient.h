#pragma once
// The HTTP client the connector gives its SignalR connections: the default
// client plus, for https endpoints, the host's server-certificate callback
// and an optional client certificate.
#include "relaywire.h"
#include "signalr/DefaultHttpClient.h"

#include <atomic>
#include <memory>

namespace relaywire {

class ClientIdentity;

// The server-certificate callback most recently given to a connection object;
// with the flat table's entry, the callbacks the client recognises.
void recordObjectServerCertificateCallback(srCertificateCallback callback);

class ValidateHttpClient : public signalr::DefaultHttpClient {
public:
    // `clientCertificate` (may be null) is read here, not kept.
    ValidateHttpClient(srCertificateCallback callback, const srCertificate* clientCertificate);

    void initialise(const signalr::Connection& connection) override;

    // Whether the last judgement of a server certificate was a rejection.
    bool rejected() const;

private:
    struct Verdict {
        srCertificateCallback callback;
        std::atomic<bool> rejected{false};
        bool judge(const srCertificate* certificate);
    };

    std::shared_ptr<Verdict> m_verdict;
    std::shared_ptr<ClientIdentity> m_clientIdentity;
};

}  // namespace relaywire
