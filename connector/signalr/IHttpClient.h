#pragma once
// The HTTP client a SignalR connection makes its requests through.
#include <cpprest/http_client.h>

#include <string>
#include <vector>

namespace relaywire::signalr {

class Connection;

class IHttpClient {
public:
    virtual ~IHttpClient() = default;

    // Called by the connection when it starts: builds the client for the
    // connection's URL, replacing any earlier one.
    virtual void initialise(const Connection& connection) = 0;

    // Requests relative to the connection's URL. The response completes when
    // its headers have arrived; the body streams on.
    virtual pplx::task<web::http::http_response> get(const std::string& pathAndQuery,
                                                     const pplx::cancellation_token& token) = 0;
    virtual pplx::task<web::http::http_response> post(const std::string& pathAndQuery,
                                                      std::vector<unsigned char> body) = 0;
    virtual pplx::task<web::http::http_response> post(const std::string& pathAndQuery,
                                                      std::string body,
                                                      const std::string& contentType) = 0;
};

}  // namespace relaywire::signalr
