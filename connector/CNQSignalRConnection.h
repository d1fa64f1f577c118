#pragma once
// The object face: one SignalR connection per object, reporting through
// per-object callbacks that receive the host's context pointer.
#include "WideText.h"
#include "relaywire.h"

#include <memory>
#include <mutex>
#include <string>

namespace relaywire {

namespace signalr {
class Connection;
}

class CNQSignalRConnection : public INQSignalRConnection {
public:
    CNQSignalRConnection();
    ~CNQSignalRConnection() override;

    bool SendExact(const unsigned char* bytes, int32_t length) override;
    const srChar* GetLastErrorText() override;
    void SetUseClientCertificate(bool use) override;
    bool Connect(const srChar* sessionLink) override;
    void Disconnect() override;
    void ReleaseConnection() override;
    void SetOnBinaryReceived(srBinaryCallback callback) override;
    void SetOnTextReceived(srTextCallback callback) override;
    void SetOnServerCertificate(srCertificateCallback callback) override;
    void SetOnReconnecting(srEventCallback callback) override;
    void SetOnReconnected(srEventCallback callback) override;
    void SetOnStateChanged(srStateCallback callback) override;
    void SetOnClosed(srEventCallback callback) override;
    void SetOnConnectionSlow(srEventCallback callback) override;
    void SetOnError(srErrorCallback callback) override;
    void SetClientCertificate(const srCertificate* certificate) override;
    void SetOnTrace(srTraceCallback callback) override;
    void SetTraceEnabled(bool enabled) override;
    void SetCallbackContext(void* context) override;

private:
    // Lets the connection's handlers reach this object only while it lives;
    // a connection may outlive the object that started it.
    struct Binding {
        std::recursive_mutex lock;
        CNQSignalRConnection* target;
    };

    void bindHandlers(signalr::Connection& connection);
    void setLastError(srString text);
    std::shared_ptr<signalr::Connection> connection();
    void onError(const std::string& connectionId, const std::exception& error);

    srBinaryCallback m_onBinary = nullptr;
    srTextCallback m_onText = nullptr;
    srCertificateCallback m_onServerCertificate = nullptr;
    srEventCallback m_onReconnecting = nullptr;
    srEventCallback m_onReconnected = nullptr;
    srStateCallback m_onStateChanged = nullptr;
    srEventCallback m_onClosed = nullptr;
    srEventCallback m_onConnectionSlow = nullptr;
    srErrorCallback m_onError = nullptr;
    srTraceCallback m_onTrace = nullptr;
    bool m_traceEnabled = false;
    void* m_context = nullptr;
    std::recursive_mutex m_lock;  // guards the last error text and the connection
    std::shared_ptr<signalr::Connection> m_connection;
    srString m_lastError;
    bool m_useClientCertificate = false;
    const srCertificate* m_clientCertificate = nullptr;
    std::shared_ptr<Binding> m_binding;
};

}  // namespace relaywire
