#include "signalr/DefaultHttpClient.h"

#include "signalr/Connection.h"

#include <stdexcept>

namespace relaywire::signalr {

using utility::conversions::to_string_t;
using web::http::http_request;
using web::http::methods;

void DefaultHttpClient::initialise(const Connection& connection) {
    createClient(connection.url(), web::http::client::http_client_config());
}

void DefaultHttpClient::createClient(const std::string& url,
                                     const web::http::client::http_client_config& config) {
    m_client = std::make_unique<web::http::client::http_client>(web::uri(to_string_t(url)), config);
}

pplx::task<web::http::http_response> DefaultHttpClient::get(const std::string& pathAndQuery,
                                                            const pplx::cancellation_token& token) {
    if (!m_client) throw std::logic_error("The HTTP client is not initialised.");
    http_request request(methods::GET);
    request.set_request_uri(to_string_t(pathAndQuery));
    return m_client->request(request, token);
}

pplx::task<web::http::http_response> DefaultHttpClient::post(const std::string& pathAndQuery,
                                                             std::vector<unsigned char> body) {
    if (!m_client) throw std::logic_error("The HTTP client is not initialised.");
    http_request request(methods::POST);
    request.set_request_uri(to_string_t(pathAndQuery));
    request.set_body(std::move(body));  // application/octet-stream
    return m_client->request(request);
}

pplx::task<web::http::http_response> DefaultHttpClient::post(const std::string& pathAndQuery,
                                                             std::string body,
                                                             const std::string& contentType) {
    if (!m_client) throw std::logic_error("The HTTP client is not initialised.");
    http_request request(methods::POST);
    request.set_request_uri(to_string_t(pathAndQuery));
    request.set_body(std::move(body), contentType);
    return m_client->request(request);
}

}  // namespace relaywire::signalr
