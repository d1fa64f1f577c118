#pragma once
// The SignalR client's own HTTP client over cpprestsdk: the library's
// default configuration, server certificates not inspected, no client
// certificate.
#include "signalr/IHttpClient.h"

#include <memory>

namespace relaywire::signalr {

class DefaultHttpClient : public IHttpClient {
public:
    void initialise(const Connection& connection) override;
    pplx::task<web::http::http_response> get(const std::string& pathAndQuery,
                                             const pplx::cancellation_token& token) override;
    pplx::task<web::http::http_response> post(const std::string& pathAndQuery,
                                              std::vector<unsigned char> body) override;
    pplx::task<web::http::http_response> post(const std::string& pathAndQuery, std::string body,
                                              const std::string& contentType) override;

protected:
    void createClient(const std::string& url, const web::http::client::http_client_config& config);

private:
    std::unique_ptr<web::http::client::http_client> m_client;
};

}  // namespace relaywire::signalr
