// HTTP and HTTPS requests: the platform's web services, on libcurl.
//
// One process-wide session shares the DNS, connection and TLS-session caches
// of every request, so that requests to the same host and port reuse one
// connection. TLS is always verified (system CA store unless the host names
// another root file). Proxies come from the environment (http_proxy,
// https_proxy, no_proxy). Only http and https are reached, also on redirects,
// and an https request never follows a redirect to http.
//
// Calls report failure by returning false; GetLastError() and
// LastErrorMessage() then tell why, with the platform's error codes below.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "rtl/ustring.h"

namespace qmt::net {

constexpr uint32_t ERROR_WINHTTP_OUT_OF_HANDLES = 12001;
constexpr uint32_t ERROR_WINHTTP_TIMEOUT = 12002;
constexpr uint32_t ERROR_WINHTTP_INTERNAL_ERROR = 12004;
constexpr uint32_t ERROR_WINHTTP_INVALID_URL = 12005;
constexpr uint32_t ERROR_WINHTTP_UNRECOGNIZED_SCHEME = 12006;
constexpr uint32_t ERROR_WINHTTP_NAME_NOT_RESOLVED = 12007;
constexpr uint32_t ERROR_WINHTTP_INCORRECT_HANDLE_STATE = 12019;
constexpr uint32_t ERROR_WINHTTP_CANNOT_CONNECT = 12029;
constexpr uint32_t ERROR_WINHTTP_CONNECTION_ERROR = 12030;
constexpr uint32_t ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED = 12044;
constexpr uint32_t ERROR_WINHTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr uint32_t ERROR_WINHTTP_REDIRECT_FAILED = 12156;
constexpr uint32_t ERROR_WINHTTP_SECURE_FAILURE = 12175;

// The error of the last failed call on this thread.
uint32_t GetLastError();
rtl::UString LastErrorMessage();

// Opens the shared session (idempotent, thread-safe).
bool OpenSession();
// Releases the shared session once no request uses it any more.
void CloseSession();

// PEM file of the trusted roots; empty (the default) is the system CA store.
void SetRootCertificatesFile(const std::string& PemFile);

// Largest response body a request keeps (default 256 MiB); a longer one is cut
// off and the request fails with ERROR_WINHTTP_CONNECTION_ERROR. 0 restores the default.
constexpr size_t kDefaultMaxResponseSize = size_t(256) << 20;
void SetMaxResponseSize(size_t Bytes);

struct TUrlComponents {
    std::string Scheme;  // "http" or "https"
    std::string Host;
    uint16_t Port = 0;
    std::string UrlPath;  // path with query, at least "/"
    bool Secure() const { return Scheme == "https"; }
};

// Splits an absolute http or https URL.
bool CrackUrl(rtl::UStringView Url, TUrlComponents& Parts);

// A client certificate: a PEM or PKCS#12 ("P12") file; for PEM the key may be
// in the same file or in KeyFile.
struct TClientCertificate {
    std::string CertFile;
    std::string KeyFile;
    std::string Type = "PEM";
    std::string Password;
};

// The target of requests: host and port. Connections themselves live in the
// session's pool.
class THttpConnection {
public:
    THttpConnection(std::string Host, uint16_t Port) : FHost(std::move(Host)), FPort(Port) {}
    const std::string& Host() const { return FHost; }
    uint16_t Port() const { return FPort; }

private:
    std::string FHost;
    uint16_t FPort = 0;
};

// One request; it may be sent again (the same method and path) any number of
// times. Each send replaces the previous response.
class THttpRequest {
public:
    THttpRequest(const THttpConnection& Connection, std::string Method, std::string UrlPath, bool Secure);
    ~THttpRequest();
    THttpRequest(const THttpRequest&) = delete;
    THttpRequest& operator=(const THttpRequest&) = delete;

    // False when the session could not make the handle.
    bool Valid() const;
    const std::string& Method() const;

    // Milliseconds; 0 keeps the defaults (connect 60 s, send and receive 30 s).
    // Resolve and connect together bound the connection set-up; send and
    // receive bound each wait for the peer.
    void SetTimeouts(int32_t ResolveMs, int32_t ConnectMs, int32_t SendMs, int32_t ReceiveMs);
    // Presented when the server asks for a client certificate; nullptr for none.
    void SetClientCertificate(const TClientCertificate* Certificate);

    // Sends the request and reads the whole response. Headers are lines ending
    // with CR LF. A server that asks for a client certificate when none is set
    // fails with ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED.
    bool Send(std::string_view Headers, std::string_view Data);

    // Of the last response (after redirects).
    uint32_t StatusCode() const;
    // Content-Length, or -1 when the response has none.
    int64_t ContentLength() const;
    bool QueryHeader(std::string_view Name, std::string& Value) const;
    // The body, read in pieces.
    size_t QueryDataAvailable() const;
    size_t ReadData(void* Buffer, size_t Size);

    // DER-encoded issuer names the server accepts for client certificates, as
    // it sent them in its last request for one.
    const std::vector<std::string>& ClientCertIssuers() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace qmt::net
