#include "ValidateHttpClient.h"

#include "FlatSession.h"
#include "TlsHooks.h"
#include "signalr/Connection.h"

namespace relaywire {
namespace {

std::atomic<srCertificateCallback> objectServerCertificateCallback{nullptr};

}  // namespace

void recordObjectServerCertificateCallback(srCertificateCallback callback) {
    objectServerCertificateCallback.store(callback);
}

bool ValidateHttpClient::Verdict::judge(const unsigned char* der, int length) {
    if (callback == nullptr) return true;
    // Only a callback the host still has installed is asked.
    if (callback != flatServerCertificateCallback() && callback != objectServerCertificateCallback.load())
        return true;
    srCertificate certificate{der, length, nullptr, 0};
    bool accepted = callback(&certificate);
    rejected.store(!accepted);
    return accepted;
}

ValidateHttpClient::ValidateHttpClient(srCertificateCallback callback, const srCertificate* clientCertificate)
    : m_verdict(std::make_shared<Verdict>()) {
    m_verdict->callback = callback;
    if (clientCertificate != nullptr)
        m_clientIdentity = std::make_shared<ClientIdentity>(
            clientCertificate->certificate, clientCertificate->certificateLength, clientCertificate->privateKey,
            clientCertificate->privateKeyLength);
}

bool ValidateHttpClient::rejected() const { return m_verdict->rejected.load(); }

void ValidateHttpClient::initialise(const signalr::Connection& connection) {
    web::http::client::http_client_config config;
    if (web::uri(connection.url()).scheme() == "https") {
        config.set_validate_certificates(connection.validateCertificates());
        std::shared_ptr<Verdict> verdict = m_verdict;
        std::shared_ptr<ClientIdentity> identity = m_clientIdentity;
        config.set_ssl_context_callback([verdict, identity](boost::asio::ssl::context& context) {
            installServerCertificateJudge(context.native_handle(), [verdict](const unsigned char* der, int length) {
                return verdict->judge(der, length);
            });
            if (identity) identity->installOn(context.native_handle());
        });
    }
    createClient(connection.url(), config);
}

}  // namespace relaywire
