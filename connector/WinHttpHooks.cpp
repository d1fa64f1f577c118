// The certificate hooks over WinHTTP: the server certificate reaches the
// host through the HTTP library's server-certificate hook (called when the
// handshake is done and before the request goes out), and the client
// certificate is set on every request handle.
#include "CertificateHooks.h"

#include <windows.h>
#include <winhttp.h>

#include <stdexcept>

namespace relaywire {

class ClientIdentity {
public:
    explicit ClientIdentity(const CERT_CONTEXT* certificate) : m_certificate(certificate) {}

    void presentOn(HINTERNET request) const {
        // WinHTTP takes its own reference and finds the key through the
        // certificate's key-provider property.
        if (!WinHttpSetOption(request, WINHTTP_OPTION_CLIENT_CERT_CONTEXT,
                              const_cast<CERT_CONTEXT*>(m_certificate), sizeof(CERT_CONTEXT)))
            throw std::runtime_error("The client certificate could not be used (error " +
                                     std::to_string(GetLastError()) + ").");
    }

private:
    const CERT_CONTEXT* m_certificate;  // the host's, not owned
};

std::shared_ptr<ClientIdentity> makeClientIdentity(const srCertificate* certificate) {
    if (certificate->pbCertEncoded == nullptr || certificate->cbCertEncoded == 0)
        throw std::invalid_argument("The client certificate is empty.");
    return std::make_shared<ClientIdentity>(certificate);
}

void installCertificateHooks(web::http::client::http_client_config& config, CertificateJudge judge,
                             std::shared_ptr<ClientIdentity> identity) {
    config.set_server_certificate_hook(
        [judge](const CERT_CONTEXT* certificate) { return judge(certificate); });
    if (identity)
        config.set_nativehandle_options(
            [identity](web::http::client::native_handle request) { identity->presentOn(request); });
}

}  // namespace relaywire
