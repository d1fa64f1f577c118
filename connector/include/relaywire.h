#pragma once
// relaywire: joins a relay session on an ASP.NET SignalR server and exchanges
// binary messages over it. Two faces: flat functions driving one process-wide
// session, and INQSignalRConnection objects with one connection each.
// The binary interface is described in docs/relaywire-abi.md.
#include <cstdint>
#include <exception>

#if defined(_WIN32)
#include <windows.h>
#include <wincrypt.h>
#if defined(RELAYWIRE_BUILD)
#define RELAYWIRE_API __declspec(dllexport)
#else
#define RELAYWIRE_API __declspec(dllimport)
#endif
// UTF-16 code units of every text crossing the interface.
typedef wchar_t srChar;
// A certificate handed to or by the host.
typedef CERT_CONTEXT srCertificate;
#else
#define RELAYWIRE_API __attribute__((visibility("default")))
typedef char16_t srChar;
// A certificate in DER form. For a client certificate the private key comes
// with it (DER, PKCS#8 or the key type's own form); for a server certificate
// the key fields are null and 0. The bytes belong to whoever hands it over.
struct srCertificate {
    const unsigned char* certificate;
    int32_t certificateLength;
    const unsigned char* privateKey;
    int32_t privateKeyLength;
};
#endif

// Server-certificate judgement: false rejects the server.
typedef bool (*srCertificateCallback)(const srCertificate* certificate);

// Callback table of the flat face; any entry may be null.
struct srCallbacks {
    void (*onData)(const unsigned char* bytes, int32_t length);
    void (*onClosed)();
    srCertificateCallback onServerCertificate;
    void (*onError)(const std::exception* error);
    void (*onReconnecting)();
    void (*onReconnected)();
};

// Callbacks of the object face; the first argument is the context pointer
// given to SetCallbackContext.
typedef void (*srBinaryCallback)(void* context, const unsigned char* bytes, int32_t length);
typedef void (*srTextCallback)(void* context, const srChar* text);
typedef void (*srEventCallback)(void* context);
typedef void (*srStateCallback)(void* context, int32_t oldState, int32_t newState);
typedef void (*srErrorCallback)(void* context, const srChar* message);
typedef void (*srTraceCallback)(void* context, const srChar* connectionId, const srChar* message);

// Connection states passed to the state callback.
enum srConnectionState : int32_t {
    srConnecting = 0,
    srConnected = 1,
    srReconnecting = 2,
    srDisconnected = 3,
};

class RELAYWIRE_API INQSignalRConnection {
public:
    INQSignalRConnection();
    INQSignalRConnection(const INQSignalRConnection& other);
    INQSignalRConnection& operator=(const INQSignalRConnection& other);
    virtual ~INQSignalRConnection();

    virtual bool SendExact(const unsigned char* bytes, int32_t length) = 0;
    virtual const srChar* GetLastErrorText() = 0;
    virtual void SetUseClientCertificate(bool use) = 0;
    virtual bool Connect(const srChar* sessionLink) = 0;
    virtual void Disconnect() = 0;
    virtual void ReleaseConnection() = 0;
    virtual void SetOnBinaryReceived(srBinaryCallback callback) = 0;
    virtual void SetOnTextReceived(srTextCallback callback) = 0;
    virtual void SetOnServerCertificate(srCertificateCallback callback) = 0;
    virtual void SetOnReconnecting(srEventCallback callback) = 0;
    virtual void SetOnReconnected(srEventCallback callback) = 0;
    virtual void SetOnStateChanged(srStateCallback callback) = 0;
    virtual void SetOnClosed(srEventCallback callback) = 0;
    virtual void SetOnConnectionSlow(srEventCallback callback) = 0;
    virtual void SetOnError(srErrorCallback callback) = 0;
    virtual void SetClientCertificate(const srCertificate* certificate) = 0;
    virtual void SetOnTrace(srTraceCallback callback) = 0;
    virtual void SetTraceEnabled(bool enabled) = 0;
    virtual void SetCallbackContext(void* context) = 0;
};

extern "C" {
RELAYWIRE_API void srSetCallbacks(const srCallbacks* callbacks);
RELAYWIRE_API bool srConnect(const srChar* sessionLink);
RELAYWIRE_API bool srSendExact(const unsigned char* bytes, int32_t length);
RELAYWIRE_API void srDisconnect();
// 0 copied; 22 buffer missing or size 0; 34 text does not fit (buffer[0] = 0).
RELAYWIRE_API int32_t srGetLastError(char* buffer, int32_t bufferSize);
RELAYWIRE_API INQSignalRConnection* srCreateConnection();
RELAYWIRE_API void srDestroyConnection(INQSignalRConnection* connection);
}
