/*
 * Runs THtInetClient against one loopback server that the whole suite shares, and checks both what
 * the client returns and what the server recorded on the wire. A typical test makes calls through
 * Client, takes a snapshot with Wire() and compares method, path, headers, body and connection
 * number of the recorded requests. SetUp empties the record and resets the process-wide settings
 * of the net layer (trusted root, client certificates, size limit), so a test that changes them
 * needs no clean-up of its own. Errors come in two kinds: EOSError with a numeric code, read
 * through OsErrorOf, and EHtInetException with a message.
 */
#include "htinet.h"
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include "net/certstore.h"
#include "net/http.h"
#include "rtl/netencoding.h"
#include "support/loopback_server.h"
#include "support/ustring_printer.h"

using namespace qmt;
using qmt::rtl::UString;
using qmt::rtl::Utf8ToUtf16;
using qmt::test::TLoopbackServer;
using qmt::test::TWireRequest;

namespace {

class HtInetClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Loopback only: no proxy of the machine may get in between.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
        // Lives for the whole suite, so ports, certificate files and open connections carry over
        // from test to test.
        Server = new TLoopbackServer();
    }
    static void TearDownTestSuite() {
        // The setting names a file in the server's folder, so it is dropped before the server
        // object goes.
        net::SetRootCertificatesFile("");
        delete Server;
        Server = nullptr;
    }
    void SetUp() override {
        // The test server's self-signed certificate is the one trusted root.
        net::SetRootCertificatesFile(Server->Folder + "/server.pem");
        net::ClearClientCertificates();
        // Replaces the 1 MiB limit that CutsOffAResponseBodyBeyondTheLimit leaves set.
        net::SetMaxResponseSize(0);
        Server->Clear();
        // Credentials, Referer and TimeOut are client state and start afresh here. Connections may
        // outlive the client, so tests compare connection numbers with each other and not with
        // fixed values.
        Client = std::make_unique<THtInetClient>();
    }

    static UString Http(const std::string& path) { return Utf8ToUtf16(Server->HttpUrl(path)); }
    static UString Https(const std::string& path) { return Utf8ToUtf16(Server->HttpsUrl(path)); }
    // Returns a copy, oldest request first; requests made later do not show up in a snapshot
    // already taken.
    static std::vector<TWireRequest> Wire() { return Server->Requests(); }

    static TLoopbackServer* Server;
    std::unique_ptr<THtInetClient> Client;
};

TLoopbackServer* HtInetClient::Server = nullptr;

// The EOSError code a call raises, 0 when it returns.
template <typename F>
int32_t OsErrorOf(F&& call) {
    // An exception of another type is not caught here. It ends the test as a failure, so a wrong
    // kind of error cannot pass for a matching code.
    try {
        call();
    } catch (const rtl::EOSError& e) {
        return e.ErrorCode;
    }
    return 0;
}

TEST_F(HtInetClient, ReusesTheConnectionForTheSameHostAndOpensANewOneForHttps) {
    EXPECT_EQ(Client->Get(Http("/a")), u"ok GET /a");
    EXPECT_EQ(Client->Get(Http("/a")), u"ok GET /a");
    EXPECT_EQ(Client->Get(Http("/b?x=1")), u"ok GET /b?x=1");
    EXPECT_EQ(Client->Get(Https("/a")), u"ok GET /a");
    EXPECT_EQ(Client->Get(Https("/c")), u"ok GET /c");
    const auto wire = Wire();
    ASSERT_EQ(wire.size(), 5u);
    // Requests 0 to 2 share the plain connection and 3 and 4 the TLS one. The query string of
    // request 2 makes no difference to the reuse.
    EXPECT_EQ(wire[1].Connection, wire[0].Connection);
    EXPECT_EQ(wire[2].Connection, wire[0].Connection);
    EXPECT_EQ(wire[2].Path, "/b?x=1");
    EXPECT_NE(wire[3].Connection, wire[0].Connection);
    EXPECT_EQ(wire[3].Port, Server->HttpsPort);
    EXPECT_EQ(wire[4].Connection, wire[3].Connection);
    EXPECT_EQ(Client->ResponseCode(), 200u);
}

TEST_F(HtInetClient, ClientsShareTheSessionsConnections) {
    Client->Get(Http("/first"));
    // Destroying the client must not close its connection: the session holds it, and the next
    // client for the same host picks it up.
    Client.reset();
    THtInetClient other;
    other.Get(Http("/second"));
    const auto wire = Wire();
    ASSERT_EQ(wire.size(), 2u);
    EXPECT_EQ(wire[1].Connection, wire[0].Connection);
}

TEST_F(HtInetClient, SendsItsHeadersInOrderAndNothingElse) {
    Client->User = u"user";
    Client->Password = u"pass";
    Client->Referer = u"https://example.test/page";
    // Needs https, because plain http gets no Authorization header unless AllowBasicOverHttp is
    // set.
    Client->Get(Https("/h"));
    const auto wire = Wire();
    ASSERT_EQ(wire.size(), 1u);
    // Comparing the whole list catches an extra or reordered header, which a lookup by name would
    // miss.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Host", "127.0.0.1:" + std::to_string(Server->HttpsPort)},
        {"Authorization", "Basic dXNlcjpwYXNz"},
        {"Referer", "https://example.test/page"},
        {"User-Agent", "Mozilla/5.0"},
        {"Connection", "keep-alive"},
    };
    EXPECT_EQ(wire[0].Headers, expected);
}

TEST_F(HtInetClient, SendsBasicCredentialsOnlyWhereTheyAreSafe) {
    // With the colon and the five password bytes this makes 66 bytes, or 88 Base64 characters,
    // past the 76 at which MIME encoders break the line. A break inside the value would split the
    // header.
    const std::string longUser(60, 'u');  // long enough for a MIME line break
    struct {
        const char* Name;
        bool Secure;
        bool AllowHttp;
        std::string User, Password;
        const char* Expected;  // nullptr: no Authorization header
    } cases[] = {
        {"https", true, false, "user", "pass", "Basic dXNlcjpwYXNz"},
        {"no password", true, false, "user", "", nullptr},
        {"plain http", false, false, "user", "pass", nullptr},
        {"plain http allowed", false, true, "user", "pass", "Basic dXNlcjpwYXNz"},
        {"utf-8 and one line", true, false, longUser, "p\xC3\xA4ss",
         "Basic dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1dXV1Ong=="},
    };
    for (const auto& c : cases) {
        Server->Clear();
        THtInetClient client;
        client.User = Utf8ToUtf16(c.User);
        client.Password = Utf8ToUtf16(c.Password);
        client.AllowBasicOverHttp = c.AllowHttp;
        client.Get(c.Secure ? Https("/auth") : Http("/auth"));
        const auto wire = Wire();
        ASSERT_EQ(wire.size(), 1u) << c.Name;
        // Header returns a string whether or not the header exists, so the flag is what tells a
        // missing header from an empty one.
        bool found = false;
        const std::string value = wire[0].Header("Authorization", &found);
        if (!c.Expected) {
            EXPECT_FALSE(found) << c.Name;
        } else if (std::string(c.Name) == "utf-8 and one line") {
            // This row is checked by its properties: the scheme prefix, a value on one line, and
            // UTF-8 bytes that decode back to user, colon and password.
            EXPECT_EQ(value.rfind("Basic ", 0), 0u);
            EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos);
            EXPECT_EQ(rtl::TBase64Encoding::Base64String().Decode(value.substr(6)), c.User + ":" + c.Password);
        } else {
            EXPECT_EQ(value, c.Expected) << c.Name;
        }
    }
}

TEST_F(HtInetClient, PostSendsTheDefaultContentTypeAndTheByteLength) {
    // The u with umlaut takes two bytes, so the text has 11 characters but 12 bytes.
    // Content-Length has to be 12, or the server would lose the last byte.
    const std::string query = "name=J\xC3\xBCrgen";
    EXPECT_EQ(Client->Post(Http("/form"), query, u""), u"ok POST /form");
    // An empty type argument selects the default, which is also stored in the client. That is why
    // the GET that follows sends a Content-Type too.
    EXPECT_EQ(Client->ContentType, u"text/html; charset=utf-8");
    Client->Get(Http("/after"));
    const auto wire = Wire();
    ASSERT_EQ(wire.size(), 2u);
    EXPECT_EQ(wire[0].Method, "POST");
    EXPECT_EQ(wire[0].Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(wire[0].Header("Content-Length"), std::to_string(query.size()));
    EXPECT_EQ(wire[0].Body, query);
    EXPECT_EQ(wire[1].Method, "GET");
    EXPECT_EQ(wire[1].Header("Content-Type"), "text/html; charset=utf-8");
    // Starts as true, so the check fails if Header leaves the flag untouched.
    bool found = true;
    wire[1].Header("Content-Length", &found);
    EXPECT_FALSE(found);
}

TEST_F(HtInetClient, TheMethodIsPartOfTheReusedRequest) {
    // All four calls use one URL. If the URL alone decided whether a request is reused, the GET
    // would go out as a second DELETE. The two POSTs differ in nothing but the body, which must be
    // taken anew for each call.
    Client->Delete(Http("/item"), "", u"application/json");
    Client->Get(Http("/item"));
    Client->Post(Http("/item"), "a=1", u"application/x-www-form-urlencoded");
    Client->Post(Http("/item"), "a=2", u"application/x-www-form-urlencoded");
    const auto wire = Wire();
    ASSERT_EQ(wire.size(), 4u);
    EXPECT_EQ(wire[0].Method, "DELETE");
    EXPECT_EQ(wire[1].Method, "GET");
    EXPECT_EQ(wire[2].Method, "POST");
    EXPECT_EQ(wire[3].Body, "a=2");
    EXPECT_EQ(wire[3].Connection, wire[0].Connection);
}

TEST_F(HtInetClient, DecodesTextByItsCharset) {
    struct {
        const char* Path;
        UString Text;
        UString ContentType;
    } cases[] = {
        {"/utf8", u"\u00E9\u20AC", u"text/html; charset=UTF-8"},
        {"/cp1251", u"\u00C0\u00E9", u"text/html; charset=windows-1251"},  // the ANSI code page decodes it
        {"/nocharset", u"\u00C0\u00E9", u"text/html"},
        {"/longtype", u"\u00E9", u"text/html; profile=\"urn:example:a-rather-long-profile\"; charset=utf-8"},
    };
    for (const auto& c : cases) {
        // In the last row the charset follows a long parameter, so a type cut off at a short
        // buffer would lose it and the text would be decoded wrongly.
        EXPECT_EQ(Client->Get(Http(c.Path)), c.Text) << c.Path;
        // The type is reported with its case and parameters intact; lower-casing is left to
        // GetCharset.
        EXPECT_EQ(Client->ResponseContentType(), c.ContentType) << c.Path;
    }
}

TEST(HtInetClientCharset, TakesTheLowerCasedTrimmedCharset) {
    // The value runs from the equals sign to the next semicolon, then loses its outer blanks: "
    // Windows-1251 " becomes "windows-1251". A missing parameter and an empty one both give an
    // empty string.
    const std::pair<UString, UString> cases[] = {
        {u"text/html; charset=UTF-8", u"utf-8"},
        {u"text/html; Charset= Windows-1251 ; q=1", u"windows-1251"},
        {u"text/html", u""},
        {u"", u""},
        {u"text/plain;charset=", u""},
    };
    for (const auto& [type, charset] : cases) EXPECT_EQ(THtInetClient::GetCharset(type), charset) << rtl::Utf16ToUtf8(type);
}

TEST_F(HtInetClient, ReturnsA404BodyAndRaisesOnA401) {
    // A 404 returns like a normal page, so a caller who must tell them apart has to look at
    // ResponseCode.
    EXPECT_EQ(Client->Get(Http("/status/404")), u"not here");
    EXPECT_EQ(Client->ResponseCode(), 404u);
    try {
        Client->Get(Http("/status/401"));
        FAIL() << "401 must raise";
    } catch (const EHtInetException& e) {
        EXPECT_EQ(e.Message(), u"401: denied");
    }
    // The code is stored before the exception leaves Get, so a handler can still read it.
    EXPECT_EQ(Client->ResponseCode(), 401u);
}

TEST_F(HtInetClient, FollowsRedirectsOnlyToHttpAndHttpsAndNeverDownToHttp) {
    // Followed: http to http, http to https, https to https.
    EXPECT_EQ(Client->Get(Http("/redirect?to=/target")), u"ok GET /target");
    EXPECT_EQ(Client->Get(Http("/redirect?to=" + Server->HttpsUrl("/up"))), u"ok GET /up");
    EXPECT_EQ(Client->Get(Https("/redirect?to=/secure")), u"ok GET /secure");
    // Three calls, each with one request for the redirect and one for its target.
    EXPECT_EQ(Wire().size(), 6u);

    struct {
        const char* Name;
        std::string Url;
    } refused[] = {
        {"to file", Server->HttpUrl("/redirect?to=file:///etc/passwd")},
        {"https to http", Server->HttpsUrl("/redirect?to=" + Server->HttpUrl("/plain"))},
        {"to ftp", Server->HttpUrl("/redirect?to=ftp://127.0.0.1/x")},
    };
    for (const auto& c : refused) {
        Server->Clear();
        EXPECT_EQ(OsErrorOf([&] { Client->Get(Utf8ToUtf16(c.Url)); }), int32_t(net::ERROR_WINHTTP_REDIRECT_FAILED)) << c.Name;
        // The count matters most for the https to http row, whose target is this same server and
        // would be recorded. The file and ftp targets could not show up here, so for them the
        // error code carries the check.
        EXPECT_EQ(Wire().size(), 1u) << c.Name;  // the redirect itself only
    }
}

TEST_F(HtInetClient, KeepsCredentialsFromAnotherHostAfterARedirect) {
    Client->User = u"user";
    Client->Password = u"pass";
    // Name and address reach the same server and port, yet they are different hosts to the client.
    // Comparing port or resolved address would wrongly keep the credentials.
    const std::string other = "https://localhost:" + std::to_string(Server->HttpsPort) + "/elsewhere";
    EXPECT_EQ(Client->Get(Https("/redirect?to=" + other)), u"ok GET /elsewhere");
    const auto wire = Wire();
    ASSERT_EQ(wire.size(), 2u);
    EXPECT_EQ(wire[0].Header("Authorization"), "Basic dXNlcjpwYXNz");
    bool found = true;
    wire[1].Header("Authorization", &found);
    EXPECT_FALSE(found);
}

TEST_F(HtInetClient, RefusesAnUntrustedServerCertificateWithoutFallingBackToHttp) {
    net::SetRootCertificatesFile("");  // the system store does not know the test certificate
    EXPECT_EQ(OsErrorOf([&] { Client->Get(Https("/secret")); }), int32_t(net::ERROR_WINHTTP_SECURE_FAILURE));
    // The handshake fails before a request is written, and a retry over plain http would have left
    // an entry here.
    EXPECT_TRUE(Wire().empty());
}

TEST_F(HtInetClient, RefusesUrlsThatAreNotHttp) {
    // The last row has a valid scheme and host. Its line break would end the request line early
    // and turn the rest of the URL into a header, so it counts as an invalid URL.
    const std::pair<UString, uint32_t> cases[] = {
        {u"file:///etc/passwd", net::ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
        {u"ftp://127.0.0.1/", net::ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
        {u"not a url", net::ERROR_WINHTTP_INVALID_URL},
        {u"http://127.0.0.1/a\r\nX-Injected: 1", net::ERROR_WINHTTP_INVALID_URL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsErrorOf([&] { Client->Get(c.first); }), int32_t(c.second)) << rtl::Utf16ToUtf8(c.first);
}

TEST_F(HtInetClient, RefusesLineBreaksInHeaderValues) {
    // A lone CR or LF is refused like the pair. Both ways into the header block are tried: the
    // Referer field and the content type passed to Post.
    const UString bad[] = {u"a\r\nX-Injected: 1", u"a\nb", u"a\rb"};
    for (const auto& v : bad) {
        THtInetClient referer;
        referer.Referer = v;
        EXPECT_THROW(referer.Get(Http("/r")), EHtInetException);
        THtInetClient type;
        EXPECT_THROW(type.Post(Http("/r"), "x", v), EHtInetException);
    }
    EXPECT_TRUE(Wire().empty());
}

TEST_F(HtInetClient, GivesUpOnAServerThatStopsAnswering) {
    Client->TimeOut = 300;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OsErrorOf([&] { Client->Get(Http("/stall")); }), int32_t(net::ERROR_WINHTTP_TIMEOUT));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The 20 ms below the time-out leave room for a timer that fires a little early.
    EXPECT_GE(ms, 280);
    EXPECT_LT(ms, 5000);  // the point is "not the 30 s default"; loaded CI machines are slow
    // The client stays usable (with the default time-outs again: a loaded
    // machine may answer slower than 300 ms).
    Client->TimeOut = 0;
    EXPECT_EQ(Client->Get(Http("/next")), u"ok GET /next");
}

TEST_F(HtInetClient, GetBytesReturnsExactlyTheBodyBytes) {
    const auto bytes = Client->GetBytes(Http("/bytes/70000"));
    ASSERT_EQ(bytes.size(), 70000u);
    // The server fills byte i with i % 251. That period is no power of two, so a lost or repeated
    // block of such a size shifts the pattern. The stride of 997 takes 71 samples out of the 70000
    // bytes.
    for (size_t i = 0; i < bytes.size(); i += 997) ASSERT_EQ(bytes[i], i % 251) << i;
    EXPECT_TRUE(Client->GetBytes(Http("/bytes/0")).empty());
    EXPECT_EQ(Client->GetBytes(Http("/status/404")), (std::vector<uint8_t>{'n', 'o', 't', ' ', 'h', 'e', 'r', 'e'}));
    EXPECT_EQ(Client->ResponseCode(), 0u);  // GetBytes leaves it alone
}

TEST_F(HtInetClient, GetBytesReportsATruncatedBody) {
    EXPECT_EQ(OsErrorOf([&] { Client->GetBytes(Http("/short")); }), int32_t(net::ERROR_WINHTTP_CONNECTION_ERROR));
}

TEST_F(HtInetClient, CutsOffAResponseBodyBeyondTheLimit) {
    net::SetMaxResponseSize(1 << 20);
    // The limit is inclusive: 1048576 bytes still pass, while the "one byte over" row fails at
    // 1048577.
    EXPECT_EQ(Client->GetBytes(Http("/bytes/1048576")).size(), 1048576u);
    struct { const char* what; std::function<void()> call; } cases[] = {
        {"endless text", [&] { Client->Get(Http("/endless")); }},
        {"endless bytes", [&] { Client->GetBytes(Http("/endless")); }},
        {"one byte over", [&] { Client->GetBytes(Http("/bytes/1048577")); }},
    };
    for (const auto& c : cases) EXPECT_EQ(OsErrorOf(c.call), int32_t(net::ERROR_WINHTTP_CONNECTION_ERROR)) << c.what;
    // Cutting off a body leaves unread data behind, so the client must still be able to make a
    // clean request afterwards.
    EXPECT_EQ(Client->Get(Http("/next")), u"ok GET /next");
}

TEST_F(HtInetClient, GetBytesOfAnOverlongUrlReturnsEmptyWithoutARequest) {
    std::string url = Server->HttpUrl("/");
    // Fills the URL up to exactly 4097 characters, one more than GetBytes accepts. The pop_back
    // below brings it to the longest accepted length, 4096.
    url.append(4097 - url.size(), 'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Client->GetBytes(Utf8ToUtf16(url)).empty());
    // No hang; that no request went out shows on the wire below.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    url.pop_back();
    // The reply is "ok GET " plus the path, and the path is the URL without scheme, host and port.
    // With a 22-character base that is 7 + 4096 - 22 = 4081 bytes.
    EXPECT_EQ(Client->GetBytes(Utf8ToUtf16(url)).size(), std::string("ok GET ").size() + 4096 - Server->HttpUrl("").size());
    EXPECT_EQ(Wire().size(), 1u);
}

TEST_F(HtInetClient, PresentsAClientCertificateOnlyWhenTheHostConfiguredOne) {
    const UString url = Utf8ToUtf16("https://127.0.0.1:" + std::to_string(Server->MtlsPort) + "/mine");
    try {
        Client->Get(url);
        FAIL() << "a server that demands a certificate must be refused without one";
    } catch (const EHtInetException& e) {
        EXPECT_EQ(e.Message(), u"No SSL certificates found");
    }
    // Certificates belong to the process and not to a client, and SetUp removes this one before
    // the next test.
    net::AddClientCertificate({Server->Folder + "/client.pem", Server->Folder + "/client.key", "PEM", ""});
    THtInetClient client;
    EXPECT_EQ(client.Get(url), u"ok GET /mine");
    const auto wire = Wire();
    // The refused first attempt left no request, so entry 0 is the one made with the certificate.
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(wire[0].PeerName, "test-client");
}

}  // namespace
