/*
 * Sends GET, POST and DELETE requests and returns the answer as text or raw bytes, blocking until
 * it is there. The verb methods go through SendGetRequest, which reuses or rebuilds the connection
 * and the request, writes the headers and leaves the sending to SendOnce. GetResponse and GetBytes
 * then read from the request that was left open, so they depend on a send before them. The Last
 * fields describe the open connection and request and have to change together with them.
 */
#include "htinet.h"
#include <algorithm>
#include "net/certstore.h"
#include "rtl/codepages.h"
#include "rtl/netencoding.h"

namespace qmt {

using namespace qmt::rtl;

QMT_IMPLEMENT_CLASS(THtInetClient, TObject)

namespace {

// Checked in GetBytes, in UTF-16 units; the text methods have no such limit.
constexpr size_t kMaxUrlLength = 4096;
// Content-Length comes from the server: preallocate no more than this.
constexpr size_t kMaxPrealloc = 1 << 20;

// Call this straight after the failing network call, before another one can replace the last
// error.
[[noreturn]] void RaiseLastNetError() {
    throw EOSError(static_cast<int32_t>(net::GetLastError()), net::LastErrorMessage());
}

// Header values must not smuggle further header lines.
void CheckHeaderValue(const UString& Value) {
    if (Value.find_first_of(u"\r\n") != UString::npos) throw EHtInetException("Invalid header value");
}

}  // namespace

THtInetClient::THtInetClient() {
    // A failed session throws here, so no client exists without one. The session is closed by the
    // unit's finalization, not by the destructor.
    if (!net::OpenSession()) RaiseLastNetError();
}

// Members are destroyed in reverse order of declaration, so Request goes before the Connect it was
// built on. Keep that order in the class.
THtInetClient::~THtInetClient() = default;

UString THtInetClient::GetCharset(const UString& ContentType) {
    // Positions count from 1, and 0 means not found. In "text/html; Charset=UTF-8; x=1" the match
    // is at 12, the rest from 20 on is "utf-8; x=1", and the semicolon at 6 cuts it to "utf-8".
    const UString lower = LowerCase(ContentType);
    const int32_t p = Pos(u"charset=", lower);
    if (p == 0) return UString();
    UString rest = Copy(lower, p + 8);
    const int32_t semi = Pos(u";", rest);
    if (semi > 0) rest = Copy(rest, 1, semi - 1);
    return Trim(rest);
}

void THtInetClient::SendGetRequest(const UString& URL, const UString& Method, const std::string& Data) {
    // Both values are checked before the connection or the request is touched, so a rejected
    // header leaves the client as it was.
    CheckHeaderValue(Referer);
    CheckHeaderValue(ContentType);
    const std::string method = Utf16ToUtf8(Method);
    // The method belongs to the request: a DELETE followed by a GET of the
    // same URL must not repeat the DELETE.
    if (URL != LastURL || !Request || Request->Method() != method) {
        net::TUrlComponents parts;
        if (!net::CrackUrl(URL, parts)) RaiseLastNetError();
        const UString host = Utf8ToUtf16(parts.Host);
        const UString path = Utf8ToUtf16(parts.UrlPath);
        if (!Connect || host != LastHost || parts.Port != LastPort || parts.Secure() != LastSecure) {
            // The request belongs to the old connection and has to go before that connection is
            // replaced.
            Request.reset();
            Connect = std::make_unique<net::THttpConnection>(parts.Host, parts.Port);
            LastHost = host;
            LastPort = parts.Port;
            LastSecure = parts.Secure();
            LastPath.clear();
        }
        if (!Request || LastPath != path || Request->Method() != method) {
            Request.reset();
            // Kept in a local until it proves valid. If this throws, Request stays empty and the
            // next call builds a new one, even for the URL in LastURL.
            auto r = std::make_unique<net::THttpRequest>(*Connect, method, parts.UrlPath, parts.Secure());
            if (!r->Valid()) RaiseLastNetError();
            Request = std::move(r);
        }
        LastPath = path;
        LastURL = URL;
    }

    // Set on reused requests too, because TimeOut may have changed between calls. The first two
    // limits stay at 5000 ms when TimeOut is set.
    if (TimeOut != 0)
        Request->SetTimeouts(5000, 5000, TimeOut, TimeOut);
    else
        Request->SetTimeouts(0, 0, 0, 0);

    std::string headers;
    // LastSecure describes the current URL by now, whether the request was rebuilt or reused.
    // Without a password no credentials are sent, even if User is set.
    if (!Password.empty() && (LastSecure || AllowBasicOverHttp))
        headers += "Authorization: Basic " + TBase64Encoding::Base64String().Encode(Utf16ToUtf8(User + u":" + Password)) + "\r\n";
    if (!Referer.empty()) headers += "Referer: " + Utf16ToUtf8(Referer) + "\r\n";
    if (!ContentType.empty()) headers += "Content-Type: " + Utf16ToUtf8(ContentType) + "\r\n";
    if (!Data.empty()) headers += "Content-Length: " + std::to_string(Data.size()) + "\r\n";
    headers += "User-Agent: Mozilla/5.0\r\nConnection: keep-alive\r\n";
    SendOnce(headers, Data);
}

void THtInetClient::SendOnce(const std::string& Headers, const std::string& Data) {
    if (Request->Send(Headers, Data)) return;
    // Just the demand for a client certificate leads to a second attempt; other failures are
    // raised at once. The retry repeats the same headers and body with the first certificate
    // found.
    if (net::GetLastError() != net::ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED) RaiseLastNetError();
    std::vector<net::TClientCertificate> certificates;
    GetClientCertificates(certificates);
    if (certificates.empty()) throw EHtInetException("No SSL certificates found");
    Request->SetClientCertificate(&certificates.front());
    if (!Request->Send(Headers, Data)) RaiseLastNetError();
}

void THtInetClient::GetClientCertificates(std::vector<net::TClientCertificate>& List) {
    const auto found = net::FindClientCertificates(Request ? Request->ClientCertIssuers() : std::vector<std::string>{});
    // Appends, so entries already in List stay.
    List.insert(List.end(), found.begin(), found.end());
}

UString THtInetClient::GetResponse() {
    if (!Request) return UString();
    std::string contentType;
    UString charset;
    if (Request->QueryHeader("Content-Type", contentType)) {
        FResponseContentType = Utf8ToUtf16(contentType);
        charset = GetCharset(FResponseContentType);
    }
    std::string body;
    const size_t available = Request->QueryDataAvailable();
    body.resize(available);
    // Cut to the number of bytes really read, so no padding zeros reach the decoder.
    body.resize(Request->ReadData(body.data(), available));
    const UString text = charset == u"utf-8" ? Utf8ToUtf16(body) : AnsiToUnicode(body, 0);
    // Stored before the 401 check, so ResponseCode can still be read after the exception. Other
    // error codes return their body as normal text.
    FResponseCode = Request->StatusCode();
    if (FResponseCode == 401) throw EHtInetException(u"401: " + text);
    return text;
}

UString THtInetClient::Get(const UString& AURL) {
    // GetResponse leaves this field alone when the answer has no Content-Type, so an earlier type
    // must not linger.
    FResponseContentType.clear();
    SendGetRequest(AURL, u"GET", std::string());
    return GetResponse();
}

std::vector<uint8_t> THtInetClient::GetBytes(const UString& AURL) {
    std::vector<uint8_t> r;
    if (AURL.size() > kMaxUrlLength) return r;
    SendGetRequest(AURL, u"GET", std::string());
    const int64_t expected = Request->ContentLength();
    // The test for a positive length comes before the cast, as a negative one would turn into a
    // huge size. A length of 5000000 reserves 1048576 bytes, and the loop grows the rest.
    if (expected > 0) r.reserve(std::min(static_cast<size_t>(expected), kMaxPrealloc));
    while (const size_t n = Request->QueryDataAvailable()) {
        const size_t at = r.size();
        r.resize(at + n);
        // Grown by the announced amount, then cut to what arrived: with 100 bytes held, 50
        // announced and 40 read, the size goes to 150 and back to 140.
        r.resize(at + Request->ReadData(r.data() + at, n));
    }
    return r;
}

UString THtInetClient::Post(const UString& AURL, const std::string& query, const UString& AContentType) {
    ContentType = AContentType.empty() ? UString(u"text/html; charset=utf-8") : AContentType;
    SendGetRequest(AURL, u"POST", query);
    return GetResponse();
}

UString THtInetClient::Delete(const UString& AURL, const std::string& query, const UString& AContentType) {
    ContentType = AContentType.empty() ? UString(u"text/html; charset=utf-8") : AContentType;
    SendGetRequest(AURL, u"DELETE", query);
    return GetResponse();
}

void htinet_Initialization() {}

void htinet_Finalization() { net::CloseSession(); }

}  // namespace qmt
