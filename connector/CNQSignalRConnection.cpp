#include "CNQSignalRConnection.h"

#include "ValidateHttpClient.h"
#include "signalr/Connection.h"

#include <cerrno>
#include <new>

namespace relaywire {

using signalr::Connection;
using signalr::ConnectionState;

CNQSignalRConnection::CNQSignalRConnection() : m_binding(std::make_shared<Binding>()) {
    m_binding->target = this;
}

CNQSignalRConnection::~CNQSignalRConnection() {
    std::lock_guard<std::recursive_mutex> guard(m_binding->lock);
    m_binding->target = nullptr;
}

void CNQSignalRConnection::setLastError(srString text) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_lastError = std::move(text);
}

std::shared_ptr<Connection> CNQSignalRConnection::connection() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_connection;
}

const srChar* CNQSignalRConnection::GetLastErrorText() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_lastError.c_str();
}

void CNQSignalRConnection::onError(const std::string& connectionId, const std::exception& error) {
    if (m_onError == nullptr) return;
    int code = errno;
    std::string text = connectionId;
    if (!connectionId.empty()) text += ". ";
    text +=
        std::string("exception: ") + error.what() + " " + "error code = " + std::to_string(code);
    srString message = toWide(text);
    setLastError(message);
    m_onError(m_context, message.c_str());
}

void CNQSignalRConnection::bindHandlers(Connection& connection) {
    std::shared_ptr<Binding> binding = m_binding;
    auto withTarget = [binding](auto&& call) {
        std::lock_guard<std::recursive_mutex> guard(binding->lock);
        if (binding->target != nullptr) call(*binding->target);
    };
    connection.setOnText([withTarget](const std::string& text) {
        withTarget([&](CNQSignalRConnection& self) {
            if (self.m_onText == nullptr) return;
            srString wide = toWide(text);
            self.m_onText(self.m_context, wide.c_str());
        });
    });
    connection.setOnBinary([withTarget](const std::string&, const std::vector<uint8_t>& bytes) {
        withTarget([&](CNQSignalRConnection& self) {
            if (self.m_onBinary)
                self.m_onBinary(self.m_context, bytes.data(), static_cast<int32_t>(bytes.size()));
        });
    });
    connection.setOnError([withTarget](const std::string& id, const std::exception& error) {
        withTarget([&](CNQSignalRConnection& self) { self.onError(id, error); });
    });
    connection.setOnStateChanged([withTarget](ConnectionState from, ConnectionState to) {
        withTarget([&](CNQSignalRConnection& self) {
            if (self.m_onStateChanged)
                self.m_onStateChanged(self.m_context, static_cast<int32_t>(from),
                                      static_cast<int32_t>(to));
        });
    });
    void* context = m_context;
    auto bindEvent = [context](srEventCallback callback) {
        return [callback, context] { callback(context); };
    };
    if (m_onReconnecting) connection.setOnReconnecting(bindEvent(m_onReconnecting));
    if (m_onReconnected) connection.setOnReconnected(bindEvent(m_onReconnected));
    if (m_onConnectionSlow) connection.setOnConnectionSlow(bindEvent(m_onConnectionSlow));
    if (m_onClosed) connection.setOnClosed(bindEvent(m_onClosed));
    if (m_traceEnabled) {
        connection.setTraceLevel(7);
        connection.setTraceWriter(
            [withTarget](int, const std::string& id, const std::string& message) {
                withTarget([&](CNQSignalRConnection& self) {
                    if (self.m_onTrace == nullptr) return;
                    srString wideId = toWide(id), wideMessage = toWide(message);
                    self.m_onTrace(self.m_context, wideId.c_str(), wideMessage.c_str());
                });
            });
    } else {
        connection.setTraceLevel(0);
    }
}

bool CNQSignalRConnection::Connect(const srChar* sessionLink) {
    setLastError(srString());
    srString link = hostText(sessionLink);
    size_t mark = link.find(srChar('?'));
    srString url = link.substr(0, mark);
    srString query = mark == srString::npos ? srString() : link.substr(mark + 1);
    if (url.empty()) {
        setLastError(toWide("Link is in wrong format."));
        if (m_onClosed) m_onClosed(m_context);
        return false;
    }
    std::shared_ptr<ValidateHttpClient> validator;
    std::shared_ptr<Connection> started;
    try {
        started = Connection::create(toUtf8(url), toUtf8(query));
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            m_connection = started;
        }
        bindHandlers(*started);
        started->setValidateCertificates(link.compare(0, 5, toWide("https")) == 0);
        validator = std::make_shared<ValidateHttpClient>(
            m_onServerCertificate, m_useClientCertificate ? m_clientCertificate : nullptr);
        started->start(validator).get();
    } catch (const std::exception& error) {
        // A server the host refused fails its handshake; that refusal leaves
        // the last error empty.
        if (!(validator && validator->rejected())) setLastError(toWide(error.what()));
        ReleaseConnection();
        if (m_onClosed) m_onClosed(m_context);
        return false;
    }
    if (started->state() == ConnectionState::connected && validator->rejected()) {
        Disconnect();
        return false;
    }
    return true;
}

bool CNQSignalRConnection::SendExact(const unsigned char* bytes, int32_t length) {
    std::shared_ptr<Connection> current = connection();
    if (!current) return false;
    try {
        std::vector<uint8_t> message;
        if (bytes != nullptr && length > 0) message.assign(bytes, bytes + length);
        current->send(std::move(message)).get();
        return true;
    } catch (const std::exception& error) {
        setLastError(toWide(error.what()));
        return false;
    }
}

void CNQSignalRConnection::Disconnect() {
    std::shared_ptr<Connection> current = connection();
    if (current) current->stop(current->stopTimeout());
}

void CNQSignalRConnection::ReleaseConnection() {
    std::shared_ptr<Connection> released;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    released.swap(m_connection);
}

void CNQSignalRConnection::SetUseClientCertificate(bool use) { m_useClientCertificate = use; }
void CNQSignalRConnection::SetOnBinaryReceived(srBinaryCallback callback) { m_onBinary = callback; }
void CNQSignalRConnection::SetOnTextReceived(srTextCallback callback) { m_onText = callback; }
void CNQSignalRConnection::SetOnServerCertificate(srCertificateCallback callback) {
    m_onServerCertificate = callback;
    recordObjectServerCertificateCallback(callback);
}
void CNQSignalRConnection::SetOnReconnecting(srEventCallback callback) {
    m_onReconnecting = callback;
}
void CNQSignalRConnection::SetOnReconnected(srEventCallback callback) {
    m_onReconnected = callback;
}
void CNQSignalRConnection::SetOnStateChanged(srStateCallback callback) {
    m_onStateChanged = callback;
}
void CNQSignalRConnection::SetOnClosed(srEventCallback callback) { m_onClosed = callback; }
void CNQSignalRConnection::SetOnConnectionSlow(srEventCallback callback) {
    m_onConnectionSlow = callback;
}
void CNQSignalRConnection::SetOnError(srErrorCallback callback) { m_onError = callback; }
void CNQSignalRConnection::SetClientCertificate(const srCertificate* certificate) {
    m_clientCertificate = certificate;
}
void CNQSignalRConnection::SetOnTrace(srTraceCallback callback) { m_onTrace = callback; }
void CNQSignalRConnection::SetTraceEnabled(bool enabled) { m_traceEnabled = enabled; }
void CNQSignalRConnection::SetCallbackContext(void* context) { m_context = context; }

}  // namespace relaywire

INQSignalRConnection::INQSignalRConnection() = default;
INQSignalRConnection::INQSignalRConnection(const INQSignalRConnection&) = default;
INQSignalRConnection& INQSignalRConnection::operator=(const INQSignalRConnection&) = default;
INQSignalRConnection::~INQSignalRConnection() = default;

extern "C" {

INQSignalRConnection* srCreateConnection() {
    try {
        return new relaywire::CNQSignalRConnection();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void srDestroyConnection(INQSignalRConnection* connection) { delete connection; }

}  // extern "C"
