#include "TlsHooks.h"

#include <openssl/x509.h>

#include <stdexcept>

namespace relaywire {
namespace {

void freeJudge(void*, void* judge, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<ServerCertificateJudge*>(judge);
}

int judgeIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, freeJudge);
    return index;
}

int verifyServerChain(X509_STORE_CTX* store, void*) {
    // The standard verification, with the per-connection callback (host name
    // check) that the HTTP library installed when validation is on.
    int chainResult = X509_verify_cert(store);
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (ssl == nullptr) return chainResult;
    auto* judge = static_cast<ServerCertificateJudge*>(
        SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), judgeIndex()));
    bool validating = (SSL_get_verify_mode(ssl) & SSL_VERIFY_PEER) != 0;
    if (judge == nullptr || (validating && chainResult <= 0)) return chainResult;

    unsigned char* der = nullptr;
    int length = i2d_X509(X509_STORE_CTX_get0_cert(store), &der);
    bool accepted = length > 0 && (*judge)(der, length);
    OPENSSL_free(der);
    if (accepted) return validating ? chainResult : 1;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    // With validation off the verdict would be ignored; make it count.
    if (!validating) SSL_set_verify(ssl, SSL_VERIFY_PEER, SSL_get_verify_callback(ssl));
    return 0;
}

}  // namespace

void installServerCertificateJudge(SSL_CTX* context, ServerCertificateJudge judge) {
    auto* stored = new ServerCertificateJudge(std::move(judge));
    if (SSL_CTX_set_ex_data(context, judgeIndex(), stored) != 1) {
        delete stored;
        throw std::runtime_error("The server-certificate hook could not be installed.");
    }
    SSL_CTX_set_cert_verify_callback(context, verifyServerChain, nullptr);
}

ClientIdentity::ClientIdentity(const unsigned char* certificate, int certificateLength,
                               const unsigned char* privateKey, int privateKeyLength) {
    const unsigned char* p = certificate;
    if (certificate != nullptr && certificateLength > 0)
        m_certificate = d2i_X509(nullptr, &p, certificateLength);
    p = privateKey;
    if (privateKey != nullptr && privateKeyLength > 0)
        m_privateKey = d2i_AutoPrivateKey(nullptr, &p, privateKeyLength);
    if (m_certificate == nullptr || m_privateKey == nullptr) {
        X509_free(m_certificate);
        EVP_PKEY_free(m_privateKey);
        throw std::invalid_argument("The client certificate or its private key is not valid DER.");
    }
}

ClientIdentity::~ClientIdentity() {
    X509_free(m_certificate);
    EVP_PKEY_free(m_privateKey);
}

void ClientIdentity::installOn(SSL_CTX* context) const {
    if (SSL_CTX_use_certificate(context, m_certificate) != 1 ||
        SSL_CTX_use_PrivateKey(context, m_privateKey) != 1)
        throw std::runtime_error("The client certificate could not be used.");
}

std::shared_ptr<ClientIdentity> makeClientIdentity(const srCertificate* certificate) {
    return std::make_shared<ClientIdentity>(certificate->certificate,
                                            certificate->certificateLength, certificate->privateKey,
                                            certificate->privateKeyLength);
}

void installCertificateHooks(web::http::client::http_client_config& config, CertificateJudge judge,
                             std::shared_ptr<ClientIdentity> identity) {
    config.set_ssl_context_callback([judge, identity](boost::asio::ssl::context& context) {
        installServerCertificateJudge(context.native_handle(),
                                      [judge](const unsigned char* der, int length) {
                                          srCertificate certificate{der, length, nullptr, 0};
                                          return judge(&certificate);
                                      });
        if (identity) identity->installOn(context.native_handle());
    });
}

}  // namespace relaywire
