/*
 * Sends HTTP and HTTPS requests through libcurl, reports failures with WinHTTP error codes, and
 * holds the whole response body in memory to be read piecemeal. A request's constructor attaches
 * it to one process-wide share of caches; Send sets the options and runs the transfer on the
 * calling thread, where the callbacks fill in the request's TImpl. Status, headers and body are
 * read from there afterwards. When a send fails because the server wants a client certificate, the
 * caller picks one by ClientCertIssuers, sets it and sends the same request again.
 */
#include "http.h"
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include "rtl/object.h"
#include "rtl/ustring.h"

namespace qmt::net {

using rtl::UString;
using Clock = std::chrono::steady_clock;

namespace {

// Written by Fail alone, so a success leaves the previous failure in place: read it only after a
// call has reported one, and on the thread that made that call.
thread_local uint32_t tLastError = 0;
thread_local UString tLastMessage;

bool Fail(uint32_t code, std::string_view message) {
    tLastError = code;
    tLastMessage = rtl::Utf8ToUtf16(message);
    return false;
}

constexpr int32_t kDefaultConnectMs = 60000;
constexpr int32_t kDefaultSendMs = 30000;
constexpr int32_t kDefaultReceiveMs = 30000;
// A long because curl_easy_setopt takes variable arguments and reads this option as a long; no
// conversion from int would happen.
constexpr long kMaxRedirects = 10;

// --- The shared session: one share of DNS, connection and TLS-session caches.
std::mutex gSessionLock;
CURLSH* gShare = nullptr;
int gRequests = 0;  // live requests attached to gShare
// One mutex for each kind of shared data, indexed by libcurl's own constant, so that a thread in
// the DNS cache does not hold up one in the TLS-session cache.
std::mutex gShareLocks[CURL_LOCK_DATA_LAST];
std::string gRootFile;  // guarded by gSessionLock
std::atomic<size_t> gMaxResponseSize{kDefaultMaxResponseSize};

// The access kind is ignored: readers lock as exclusively as writers.
void ShareLock(CURL*, curl_lock_data data, curl_lock_access, void*) { gShareLocks[data].lock(); }
void ShareUnlock(CURL*, curl_lock_data data, void*) { gShareLocks[data].unlock(); }

// The caller must hold gSessionLock. The result of libcurl's global set-up stays in a static, so
// it runs once and a failure is reported again by later calls. gShare is assigned last, which lets
// a non-null value mean a fully configured share.
bool OpenSessionLocked() {
    if (gShare) return true;
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK) return Fail(ERROR_WINHTTP_INTERNAL_ERROR, curl_easy_strerror(init));
    CURLSH* sh = curl_share_init();
    if (!sh) return Fail(ERROR_WINHTTP_OUT_OF_HANDLES, "cannot create the HTTP session");
    curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, ShareLock);
    curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, ShareUnlock);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    gShare = sh;
    return true;
}

// Perform comes here for failures it has not named itself (idle time-out, oversized body, missing
// certificate). A connect time-out gets the same code as an idle one. Codes not listed become an
// internal error, among them the CURLE_OUT_OF_MEMORY that Perform sets when the multi loop fails.
uint32_t MapCurlError(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return ERROR_WINHTTP_TIMEOUT;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_WINHTTP_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT: return ERROR_WINHTTP_CANNOT_CONNECT;
        case CURLE_URL_MALFORMAT: return ERROR_WINHTTP_INVALID_URL;
        // Every scheme but http and https is disabled, so only a redirect gets here.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_TOO_MANY_REDIRECTS: return ERROR_WINHTTP_REDIRECT_FAILED;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_CRL_BADFILE: return ERROR_WINHTTP_SECURE_FAILURE;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2: return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE: return ERROR_WINHTTP_CONNECTION_ERROR;
        default: return ERROR_WINHTTP_INTERNAL_ERROR;
    }
}

}  // namespace

uint32_t GetLastError() { return tLastError; }
UString LastErrorMessage() { return tLastMessage; }

bool OpenSession() {
    std::lock_guard<std::mutex> g(gSessionLock);
    return OpenSessionLocked();
}

// Does nothing while requests are attached, so destroy them first. Afterwards OpenSession or the
// next request's constructor creates a new share with empty caches.
void CloseSession() {
    std::lock_guard<std::mutex> g(gSessionLock);
    // A request still alive keeps the share; it goes with the process then.
    if (gShare && gRequests == 0) {
        curl_share_cleanup(gShare);
        gShare = nullptr;
    }
}

void SetRootCertificatesFile(const std::string& PemFile) {
    std::lock_guard<std::mutex> g(gSessionLock);
    gRootFile = PemFile;
}

// Zero restores the default. Send copies the limit into the request, so a change applies from the
// next send and not to a transfer already running.
void SetMaxResponseSize(size_t Bytes) { gMaxResponseSize = Bytes ? Bytes : kDefaultMaxResponseSize; }

// Fills a local result and moves it into Parts at the end, so Parts is unchanged on failure.
// UrlPath carries the query too: path /a with query b=1 gives /a?b=1. A fragment is not taken
// over.
bool CrackUrl(rtl::UStringView Url, TUrlComponents& Parts) {
    const std::string url = rtl::Utf16ToUtf8(Url);
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), curl_url_cleanup);
    if (!h) return Fail(ERROR_WINHTTP_OUT_OF_HANDLES, "out of memory");
    if (curl_url_set(h.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return Fail(ERROR_WINHTTP_INVALID_URL, "The URL is invalid");
    // Fetches one part and frees libcurl's copy. A part the URL lacks gives an empty string and
    // false, which is how a missing query is told apart below.
    auto part = [&](CURLUPart p, unsigned flags, std::string& out) {
        char* v = nullptr;
        const CURLUcode rc = curl_url_get(h.get(), p, &v, flags);
        out = rc == CURLUE_OK && v ? v : "";
        curl_free(v);
        return rc == CURLUE_OK;
    };
    TUrlComponents r;
    std::string port, query;
    part(CURLUPART_SCHEME, 0, r.Scheme);
    r.Scheme = rtl::LowerCase(r.Scheme);
    if (r.Scheme != "http" && r.Scheme != "https")
        return Fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "The URL scheme could not be recognized or is not supported");
    if (!part(CURLUPART_HOST, 0, r.Host) || r.Host.empty()) return Fail(ERROR_WINHTTP_INVALID_URL, "The URL is invalid");
    // The flag supplies the scheme's port when the URL names none: 80 for http, 443 for https.
    part(CURLUPART_PORT, CURLU_DEFAULT_PORT, port);
    r.Port = static_cast<uint16_t>(std::strtoul(port.c_str(), nullptr, 10));
    part(CURLUPART_PATH, 0, r.UrlPath);
    if (r.UrlPath.empty()) r.UrlPath.assign(1, '/');
    if (part(CURLUPART_QUERY, 0, query)) r.UrlPath += "?" + query;
    Parts = std::move(r);
    return true;
}

// --- Requests

struct THttpRequest::TImpl {
    // Easy and Multi are either both set or both null; a null Easy marks a request whose
    // construction failed, and the public methods test for it.
    CURL* Easy = nullptr;
    CURLM* Multi = nullptr;
    std::string Method;
    std::string Url;
    bool Secure = false;
    int32_t ConnectMs = kDefaultConnectMs;
    int32_t SendMs = kDefaultSendMs;
    int32_t ReceiveMs = kDefaultReceiveMs;
    bool HasCertificate = false;
    TClientCertificate Certificate;
    // The request's own copy of the body to send. libcurl is given a pointer into it and does not
    // copy, so it must not change until Perform returns.
    std::string Data;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};

    // The response being received; a new status line (a redirect's target,
    // an interim 100) starts it afresh.
    uint32_t BlockStatus = 0;
    // Names in lower case, values trimmed, in the order received; QueryHeader relies on the lower
    // case.
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    // Bytes of Body already handed out by ReadData; never beyond Body.size(), so the subtraction
    // in QueryDataAvailable cannot wrap.
    size_t ReadPos = 0;
    size_t MaxBody = kDefaultMaxResponseSize;
    bool BodyTooLarge = false;
    std::vector<std::string> Issuers;
    bool CertRequested = false;

    // Progress for the send and receive time-outs.
    bool Connected = false;  // set up and talking; the connect time-out rules before
    // Selects the idle limit in Perform: the send time-out until the body is out, the receive
    // time-out after that.
    bool Uploaded = false;
    Clock::time_point LastActivity;
    curl_off_t SeenDown = 0, SeenUp = 0;

    void Touch() { LastActivity = Clock::now(); }

    // libcurl calls this once a connection is ready and before the request goes out on it, for a
    // redirect's target as well. From here the idle limits replace the connect time-out, and the
    // counters start again. With nothing to upload, the receive limit applies at once.
    static int Prereq(void* self, char*, char*, int, int) {
        auto* d = static_cast<TImpl*>(self);
        d->Connected = true;
        d->Uploaded = d->Data.empty();
        d->SeenDown = d->SeenUp = 0;
        d->Touch();
        return CURL_PREREQFUNC_OK;
    }

    // Called with one header line at a time. Returning any count other than size * n would make
    // libcurl abort the transfer.
    static size_t OnHeader(char* p, size_t size, size_t n, void* self) {
        auto* d = static_cast<TImpl*>(self);
        const std::string_view line(p, size * n);
        d->Touch();
        d->Connected = true;
        if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
            d->Headers.clear();
            d->Body.clear();
            d->ReadPos = 0;
            const size_t sp = line.find(' ');
            // The three characters after the first space are the code: "HTTP/1.1 302 Found" gives
            // 302. A line without a space gives 0, which the redirect test below does not match.
            d->BlockStatus = sp == std::string_view::npos ? 0 : static_cast<uint32_t>(std::strtoul(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10));
            return size * n;
        }
        const std::string trimmed = rtl::Trim(line);
        if (trimmed.empty()) {
            // The end of a redirect's headers: the next connection set-up is
            // bounded by the connect time-out, not by the receive time-out.
            if (d->BlockStatus >= 300 && d->BlockStatus < 400) d->Connected = false;
            return size * n;
        }
        const size_t colon = trimmed.find(':');
        if (colon != std::string::npos)
            d->Headers.emplace_back(rtl::LowerCase(rtl::Trim(std::string_view(trimmed).substr(0, colon))),
                                    rtl::Trim(std::string_view(trimmed).substr(colon + 1)));
        return size * n;
    }

    static size_t OnWrite(char* p, size_t size, size_t n, void* self) {
        auto* d = static_cast<TImpl*>(self);
        // Compares with the room left instead of adding the sizes, which could overflow. Body
        // never exceeds MaxBody, so the subtraction cannot wrap. With a limit of 100 and 90 bytes
        // held, a block of 10 is kept and one of 11 stops the transfer.
        if (size * n > d->MaxBody - d->Body.size()) {
            d->BodyTooLarge = true;
            return 0;  // libcurl stops the transfer
        }
        d->Body.append(p, size * n);
        d->Touch();
        d->Connected = true;
        return size * n;
    }

    static int OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
        auto* d = static_cast<TImpl*>(self);
        // libcurl also calls this when nothing has moved, so only a changed count is activity;
        // touching on each call would keep a stalled transfer alive for ever.
        if (dlnow != d->SeenDown || ulnow != d->SeenUp) {
            d->SeenDown = dlnow;
            d->SeenUp = ulnow;
            d->Touch();
        }
        if (ultotal > 0 && ulnow >= ultotal) d->Uploaded = true;
        return 0;
    }

    // The request whose transfer runs on this thread. A pooled connection
    // outlives the request that opened it, so its TLS context cannot name one:
    // a renegotiation reaches the callback below while the current request runs.
    static thread_local TImpl* tPerforming;

    // Notes the server's request for a client certificate and the issuers it
    // accepts; gives none, so that the caller can choose one and send again.
    static int OnClientCert(SSL* ssl, X509**, EVP_PKEY**) {
        TImpl* d = tPerforming;
        if (!d) return 0;
        d->CertRequested = true;
        // The server's lists are not added up: a later request for a certificate replaces the
        // earlier one.
        d->Issuers.clear();
        if (const STACK_OF(X509_NAME)* names = SSL_get_client_CA_list(ssl)) {
            for (int i = 0; i < sk_X509_NAME_num(names); ++i) {
                unsigned char* der = nullptr;
                const int len = i2d_X509_NAME(sk_X509_NAME_value(names, i), &der);
                if (len > 0) d->Issuers.emplace_back(reinterpret_cast<char*>(der), static_cast<size_t>(len));
                OPENSSL_free(der);
            }
        }
        return 0;
    }

    // Runs when libcurl sets up a TLS context for a new connection, before the handshake, so the
    // callback is in place when the server asks for a certificate.
    static CURLcode OnSslContext(CURL*, void* ctx, void*) {
        SSL_CTX_set_client_cert_cb(static_cast<SSL_CTX*>(ctx), OnClientCert);
        return CURLE_OK;
    }

    bool Perform();
};

thread_local THttpRequest::TImpl* THttpRequest::TImpl::tPerforming = nullptr;

// Cannot report failure itself: it leaves Easy null and records the error through Fail, so the
// caller checks Valid.
THttpRequest::THttpRequest(const THttpConnection& Connection, std::string Method, std::string UrlPath, bool Secure)
    : FImpl(std::make_unique<TImpl>()) {
    TImpl& d = *FImpl;
    d.Method = std::move(Method);
    d.Secure = Secure;
    std::string host = Connection.Host();
    // An IPv6 address needs brackets to keep its colons apart from the port's: ::1 with port 8080
    // becomes [::1]:8080. A host already in brackets is left alone.
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    if (UrlPath.empty() || UrlPath.front() != '/') UrlPath.insert(UrlPath.begin(), '/');
    d.Url = std::string(Secure ? "https" : "http") + "://" + host + ":" + std::to_string(Connection.Port()) + UrlPath;
    // Held until gRequests is raised, so that CloseSession cannot free the share between its
    // opening and this request's attaching to it.
    std::lock_guard<std::mutex> g(gSessionLock);
    if (!OpenSessionLocked()) return;
    d.Easy = curl_easy_init();
    d.Multi = curl_multi_init();
    if (!d.Easy || !d.Multi) {
        if (d.Easy) curl_easy_cleanup(d.Easy);
        if (d.Multi) curl_multi_cleanup(d.Multi);
        d.Easy = nullptr;
        d.Multi = nullptr;
        Fail(ERROR_WINHTTP_OUT_OF_HANDLES, "cannot create the HTTP request");
        return;
    }
    curl_easy_setopt(d.Easy, CURLOPT_SHARE, gShare);
    ++gRequests;
}

// The count drops only after the easy handle is gone. The other way round, CloseSession could try
// to free a share that is still in use.
THttpRequest::~THttpRequest() {
    if (!FImpl->Easy) return;
    curl_multi_cleanup(FImpl->Multi);
    curl_easy_cleanup(FImpl->Easy);
    std::lock_guard<std::mutex> g(gSessionLock);
    --gRequests;
}

bool THttpRequest::Valid() const { return FImpl->Easy != nullptr; }
const std::string& THttpRequest::Method() const { return FImpl->Method; }

// Values that are not positive select the defaults. Resolve and connect count together, and only
// if both are positive: 5000 and 10000 give 15000, but 0 and 10000 give the default 60000. The new
// values apply from the next Send.
void THttpRequest::SetTimeouts(int32_t ResolveMs, int32_t ConnectMs, int32_t SendMs, int32_t ReceiveMs) {
    // Name resolution is part of libcurl's connection set-up.
    FImpl->ConnectMs = ResolveMs > 0 && ConnectMs > 0 ? ResolveMs + ConnectMs : kDefaultConnectMs;
    FImpl->SendMs = SendMs > 0 ? SendMs : kDefaultSendMs;
    FImpl->ReceiveMs = ReceiveMs > 0 ? ReceiveMs : kDefaultReceiveMs;
}

// Keeps a copy, so the caller's object need not outlive the call; null goes back to sending
// without a certificate. Takes effect at the next Send.
void THttpRequest::SetClientCertificate(const TClientCertificate* Certificate) {
    FImpl->HasCertificate = Certificate != nullptr;
    FImpl->Certificate = Certificate ? *Certificate : TClientCertificate{};
}

// Blocks until the transfer ends. May be called again on the same request, for example with a
// certificate set, so all that the last send left in the response fields is reset first. Headers
// holds lines separated by CRLF; the end of the last one is optional.
bool THttpRequest::Send(std::string_view Headers, std::string_view Data) {
    TImpl& d = *FImpl;
    if (!d.Easy) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE, "The request handle is not valid");
    CURL* e = d.Easy;
    d.Data.assign(Data);
    d.Headers.clear();
    d.Body.clear();
    d.ReadPos = 0;
    d.BlockStatus = 0;
    d.Issuers.clear();
    d.CertRequested = false;
    d.Connected = false;
    d.MaxBody = gMaxResponseSize;
    d.BodyTooLarge = false;
    // libcurl can fail without writing a message; the empty buffer then makes Perform use the
    // generic text, not one left from an earlier send.
    d.ErrorBuffer[0] = 0;

    curl_easy_setopt(e, CURLOPT_URL, d.Url.c_str());
    // Keeps libcurl from using signals for time-outs, which does not suit a process with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, d.ErrorBuffer);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request that began on https may not be redirected to plain http; such a redirect ends as
    // ERROR_WINHTTP_REDIRECT_FAILED.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, d.Secure ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        std::lock_guard<std::mutex> g(gSessionLock);
        // libcurl copies string options, so the lock is needed only while the path is read, not
        // during the transfer.
        curl_easy_setopt(e, CURLOPT_CAINFO, gRootFile.empty() ? nullptr : gRootFile.c_str());
    }
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &TImpl::OnSslContext);
    if (d.HasCertificate) {
        curl_easy_setopt(e, CURLOPT_SSLCERT, d.Certificate.CertFile.c_str());
        curl_easy_setopt(e, CURLOPT_SSLCERTTYPE, d.Certificate.Type.c_str());
        curl_easy_setopt(e, CURLOPT_SSLKEY, d.Certificate.KeyFile.empty() ? nullptr : d.Certificate.KeyFile.c_str());
        curl_easy_setopt(e, CURLOPT_KEYPASSWD, d.Certificate.Password.empty() ? nullptr : d.Certificate.Password.c_str());
    } else {
        // The easy handle keeps its options between sends, so a certificate set for an earlier one
        // has to be taken out explicitly.
        curl_easy_setopt(e, CURLOPT_SSLCERT, nullptr);
        curl_easy_setopt(e, CURLOPT_SSLKEY, nullptr);
        curl_easy_setopt(e, CURLOPT_KEYPASSWD, nullptr);
    }
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(d.ConnectMs));

    // The caller's headers only: no Accept or Expect of libcurl's own.
    curl_slist* list = nullptr;
    size_t start = 0;
    while (start < Headers.size()) {
        size_t end = Headers.find("\r\n", start);
        if (end == std::string_view::npos) end = Headers.size();
        const std::string line(Headers.substr(start, end - start));
        if (!line.empty()) list = curl_slist_append(list, line.c_str());
        // Steps over the CRLF. After a last line without one, start lands beyond the end and the
        // loop stops.
        start = end + 2;
    }
    list = curl_slist_append(list, "Accept:");
    list = curl_slist_append(list, "Expect:");
    // libcurl uses the list without copying it; this owner lives until Send returns, which is
    // after Perform has finished.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, curl_slist_free_all);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);

    if (d.Method == "GET" && d.Data.empty()) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        // A POST without data comes here too and sends a body of length zero.
        if (d.Method == "POST" || !d.Data.empty()) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, d.Data.data());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(d.Data.size()));
        }
        // POSTFIELDS turns the request into a POST, so any other method is put back by name: a GET
        // with data goes out as GET with a body. For POST itself libcurl's own choice stays, which
        // lets it change to GET after a redirect such as 303.
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, d.Method == "POST" ? nullptr : d.Method.c_str());
    }

    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &TImpl::Prereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &d);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &TImpl::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &d);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &TImpl::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &d);
    // Without this libcurl does not call OnProgress, and Perform would see neither upload progress
    // nor the end of the upload.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &TImpl::OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &d);
    return d.Perform();
}

// Runs the transfer in a multi loop, so that a peer that stops sending or
// receiving is given up after the send or receive time-out, to the millisecond.
bool THttpRequest::TImpl::Perform() {
    if (curl_multi_add_handle(Multi, Easy) != CURLM_OK) return Fail(ERROR_WINHTTP_INTERNAL_ERROR, "cannot start the request");
    tPerforming = this;
    auto done = rtl::Finally([] { tPerforming = nullptr; });
    // Starts the idle clock afresh, so that time since an earlier send does not count.
    Touch();
    bool timedOut = false;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(Multi, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            int left = 0;
            // The transfer's own result comes only through this message; curl_multi_perform
            // reports just the state of the loop.
            while (CURLMsg* msg = curl_multi_info_read(Multi, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == Easy) result = msg->data.result;
            break;
        }
        int waitMs = 1000;
        // Before the connection is up there is no idle check here; CURLOPT_CONNECTTIMEOUT_MS
        // bounds that phase inside libcurl.
        if (Connected) {
            const auto limit = std::chrono::milliseconds(Uploaded ? ReceiveMs : SendMs);
            const auto idle = Clock::now() - LastActivity;
            if (idle >= limit) {
                timedOut = true;
                break;
            }
            // The cast rounds down, so 1 ms is added: with 9.6 ms left the wait is 10, not 9.
            // Otherwise the loop would wake just short of the limit and spin through waits of 0.
            waitMs = static_cast<int>(std::min<int64_t>(waitMs, std::chrono::duration_cast<std::chrono::milliseconds>(limit - idle).count() + 1));
        }
        curl_multi_poll(Multi, nullptr, 0, waitMs, nullptr);
    }
    // Done on success and failure alike: it stops a transfer that timed out and lets the next Send
    // add the handle again.
    curl_multi_remove_handle(Multi, Easy);
    if (timedOut) {
        Body.clear();
        return Fail(ERROR_WINHTTP_TIMEOUT, "The operation timed out");
    }
    if (result != CURLE_OK) {
        // Swapping releases the memory, which clear would keep; a partial body can be nearly as
        // large as the limit.
        std::string().swap(Body);
        if (BodyTooLarge) return Fail(ERROR_WINHTTP_CONNECTION_ERROR, "The response is larger than the limit");
        const std::string message = ErrorBuffer[0] ? ErrorBuffer : curl_easy_strerror(result);
        // Whatever the TLS error was, a server that asked for a certificate and got none is
        // reported this way, telling the caller to choose one and send again. With a certificate
        // already set, the real error is mapped instead.
        if (CertRequested && !HasCertificate) return Fail(ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, message);
        return Fail(MapCurlError(result), message);
    }
    return true;
}

// Zero for an invalid request or before a response has come.
uint32_t THttpRequest::StatusCode() const {
    long code = 0;
    if (FImpl->Easy) curl_easy_getinfo(FImpl->Easy, CURLINFO_RESPONSE_CODE, &code);
    return static_cast<uint32_t>(code);
}

// Reports what the header says, not the size of the body received; -1 when the header is absent,
// empty or not a plain decimal number.
int64_t THttpRequest::ContentLength() const {
    std::string v;
    if (!QueryHeader("Content-Length", v)) return -1;
    int64_t n = 0;
    for (char c : v) {
        // The bound is tested before the multiplication: n may be at most 922337203685477579, so
        // that n * 10 + 9 still fits into an int64_t.
        if (c < '0' || c > '9' || n > (INT64_MAX - 9) / 10) return -1;
        n = n * 10 + (c - '0');
    }
    return v.empty() ? -1 : n;
}

// The name's case does not matter. If a header occurs more than once, the first value is given; if
// it is absent, Value is left unchanged.
bool THttpRequest::QueryHeader(std::string_view Name, std::string& Value) const {
    const std::string key = rtl::LowerCase(Name);
    for (const auto& h : FImpl->Headers)
        if (h.first == key) {
            Value = h.second;
            return true;
        }
    return false;
}

size_t THttpRequest::QueryDataAvailable() const { return FImpl->Body.size() - FImpl->ReadPos; }

// Consumes what it returns, in order; 0 means that the body is used up or that Size was 0.
size_t THttpRequest::ReadData(void* Buffer, size_t Size) {
    const size_t n = std::min(Size, QueryDataAvailable());
    if (n) std::memcpy(Buffer, FImpl->Body.data() + FImpl->ReadPos, n);
    FImpl->ReadPos += n;
    // Once all is read, the position goes back to 0 together with the body, so QueryDataAvailable
    // stays at 0.
    if (FImpl->ReadPos == FImpl->Body.size()) {
        FImpl->Body.clear();
        FImpl->ReadPos = 0;
    }
    return n;
}

const std::vector<std::string>& THttpRequest::ClientCertIssuers() const { return FImpl->Issuers; }

}  // namespace qmt::net
