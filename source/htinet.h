// The synchronous HTTP and HTTPS client through which documents, style sheets
// and images are fetched from the web.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "net/http.h"
#include "rtl/exceptions.h"
#include "rtl/object.h"
#include "rtl/ustring.h"

namespace qmt {

// The client's own errors.
class EHtInetException : public rtl::Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EHtInetException"; }
};

// Keeps one connection and one request open between calls: a request to the
// same URL with the same method reuses the request, another path on the same
// host, port and scheme reuses the connection.
class THtInetClient : public rtl::TObject {
    QMT_DECLARE_CLASS(THtInetClient)
public:
    THtInetClient();
    ~THtInetClient() override;
    THtInetClient(const THtInetClient&) = delete;
    THtInetClient& operator=(const THtInetClient&) = delete;

    rtl::UString Get(const rtl::UString& AURL);
    // The body bytes; neither sets ResponseCode nor checks the status. A URL
    // of more than 4096 characters gives an empty result without a request.
    std::vector<uint8_t> GetBytes(const rtl::UString& AURL);
    // An empty AContentType sends "text/html; charset=utf-8"; the content
    // type stays for later requests.
    rtl::UString Post(const rtl::UString& AURL, const std::string& query, const rtl::UString& AContentType);
    rtl::UString Delete(const rtl::UString& AURL, const std::string& query, const rtl::UString& AContentType);

    // The lower-cased, trimmed text after "charset=" up to the next ";".
    static rtl::UString GetCharset(const rtl::UString& ContentType);
    // The host's client certificates that the server accepts.
    void GetClientCertificates(std::vector<net::TClientCertificate>& List);
    void SendGetRequest(const rtl::UString& URL, const rtl::UString& Method, const std::string& Data);
    rtl::UString GetResponse();

    const rtl::UString& ResponseContentType() const { return FResponseContentType; }
    uint32_t ResponseCode() const { return FResponseCode; }

    // Send and receive time-out in milliseconds; 0 keeps the platform's defaults.
    int32_t TimeOut = 0;
    rtl::UString User;
    rtl::UString Password;
    rtl::UString Referer;
    rtl::UString ContentType;
    // Basic credentials travel in clear text over http: only when the host
    // allows it are they sent to an http URL.
    bool AllowBasicOverHttp = false;

private:
    void SendOnce(const std::string& Headers, const std::string& Data);

    rtl::UString LastHost;
    rtl::UString LastPath;
    rtl::UString LastURL;
    uint16_t LastPort = 0;
    bool LastSecure = false;
    std::unique_ptr<net::THttpConnection> Connect;
    std::unique_ptr<net::THttpRequest> Request;
    rtl::UString FResponseContentType;
    uint32_t FResponseCode = 0;
};

void htinet_Initialization();
void htinet_Finalization();

}  // namespace qmt
