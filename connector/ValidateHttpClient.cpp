#include "ValidateHttpClient.h"

#include "CertificateHooks.h"
#include "FlatSession.h"
#include "signalr/Connection.h"

namespace relaywire {
namespace {

std::atomic<srCertificateCallback> objectServerCertificateCallback{nullptr};

}  // namespace

void recordObjectServerCertificateCallback(srCertificateCallback callback) {
    objectServerCertificateCallback.store(callback);
}

bool ValidateHttpClient::Verdict::judge(const srCertificate* certificate) {
    if (callback == nullptr) return true;
    // Only a callback the host still has installed is asked.
    if (callback != flatServerCertificateCallback() &&
        callback != objectServerCertificateCallback.load())
        return true;
    bool accepted = callback(certificate);
    rejected.store(!accepted);
    return accepted;
}

ValidateHttpClient::ValidateHttpClient(srCertificateCallback callback,
                                       const srCertificate* clientCertificate)
    : m_verdict(std::make_shared<Verdict>()) {
    m_verdict->callback = callback;
    if (clientCertificate != nullptr) m_clientIdentity = makeClientIdentity(clientCertificate);
}

bool ValidateHttpClient::rejected() const { return m_verdict->rejected.load(); }

void ValidateHttpClient::initialise(const signalr::Connection& connection) {
    web::http::client::http_client_config config;
    if (web::uri(utility::conversions::to_string_t(connection.url())).scheme() ==
        _XPLATSTR("https")) {
        config.set_validate_certificates(connection.validateCertificates());
        std::shared_ptr<Verdict> verdict = m_verdict;
        installCertificateHooks(
            config,
            [verdict](const srCertificate* certificate) { return verdict->judge(certificate); },
            m_clientIdentity);
    }
    createClient(connection.url(), config);
}

}  // namespace relaywire
