#include "net/http.h"
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdlib>
#include <memory>
#include <thread>
#include "support/loopback_server.h"
#include "support/ustring_printer.h"

using namespace qmt;

namespace {

TEST(CrackUrl, SplitsHttpAndHttpsUrls) {
    struct {
        std::u16string Url;
        const char* Scheme;
        const char* Host;
        uint16_t Port;
        const char* UrlPath;
    } cases[] = {
        {u"http://example.test", "http", "example.test", 80, "/"},
        {u"HTTPS://Example.test/a/b?x=1&y=2#frag", "https", "Example.test", 443, "/a/b?x=1&y=2"},
        {u"http://127.0.0.1:8080/p", "http", "127.0.0.1", 8080, "/p"},
        {u"https://[::1]:8443/", "https", "[::1]", 8443, "/"},
        {u"http://user:secret@example.test/x", "http", "example.test", 80, "/x"},
    };
    for (const auto& c : cases) {
        net::TUrlComponents parts;
        ASSERT_TRUE(net::CrackUrl(c.Url, parts)) << rtl::Utf16ToUtf8(c.Url);
        EXPECT_EQ(parts.Scheme, c.Scheme);
        EXPECT_EQ(parts.Host, c.Host);
        EXPECT_EQ(parts.Port, c.Port);
        EXPECT_EQ(parts.UrlPath, c.UrlPath);
    }
}

TEST(CrackUrl, RefusesOtherSchemesAndMalformedUrls) {
    const std::pair<std::u16string, uint32_t> cases[] = {
        {u"file:///etc/passwd", net::ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
        {u"ftp://example.test/", net::ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
        {u"javascript:alert(1)", net::ERROR_WINHTTP_INVALID_URL},
        {u"/relative/path", net::ERROR_WINHTTP_INVALID_URL},
        {u"http://", net::ERROR_WINHTTP_INVALID_URL},
        {u"", net::ERROR_WINHTTP_INVALID_URL},
    };
    for (const auto& c : cases) {
        net::TUrlComponents parts;
        EXPECT_FALSE(net::CrackUrl(c.first, parts)) << rtl::Utf16ToUtf8(c.first);
        EXPECT_EQ(net::GetLastError(), c.second) << rtl::Utf16ToUtf8(c.first);
    }
}

// A TLS 1.2 server on one kept-alive connection that answers every request
// with "ok" and, before answering the second, renegotiates and asks for a
// client certificate. Certificates are the loopback server's.
class TRenegotiatingServer {
public:
    explicit TRenegotiatingServer(const std::string& folder) : FCtx(SSL_CTX_new(TLS_server_method())) {
        SSL_CTX_set_max_proto_version(FCtx, TLS1_2_VERSION);
        SSL_CTX_use_certificate_chain_file(FCtx, (folder + "/server.pem").c_str());
        SSL_CTX_use_PrivateKey_file(FCtx, (folder + "/server.key").c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_set_client_CA_list(FCtx, SSL_load_client_CA_file((folder + "/clientca.pem").c_str()));
        // Sessions of a server that verifies clients need a context.
        SSL_CTX_set_session_id_context(FCtx, reinterpret_cast<const unsigned char*>("qmt"), 3);
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(FListen, reinterpret_cast<sockaddr*>(&a), len);
        listen(FListen, 1);
        getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
        Port = ntohs(a.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~TRenegotiatingServer() {
        shutdown(FListen, SHUT_RDWR);
        FThread.join();
        close(FListen);
        SSL_CTX_free(FCtx);
    }
    uint16_t Port = 0;

private:
    void Serve() {
        const int fd = accept(FListen, nullptr, nullptr);
        if (fd < 0) return;
        SSL* ssl = SSL_new(FCtx);
        SSL_set_fd(ssl, fd);
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (SSL_accept(ssl) == 1) {
            for (int request = 0; request < 2 && ReadRequest(ssl); ++request) {
                if (request == 1 && !Renegotiate(ssl, fd)) break;
                const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                SSL_write(ssl, reply, sizeof reply - 1);
            }
        }
        SSL_free(ssl);
        close(fd);
    }
    static bool ReadRequest(SSL* ssl) {
        std::string head;
        char c;
        while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
            if (SSL_read(ssl, &c, 1) != 1) return false;
            head += c;
        }
        return true;
    }
    // Runs the handshake to its end without waiting for data the client will not send.
    static bool Renegotiate(SSL* ssl, int fd) {
        SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
        SSL_set_options(ssl, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);  // a full handshake
        if (SSL_renegotiate(ssl) != 1 || SSL_do_handshake(ssl) != 1) return false;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        char c;
        while (SSL_renegotiate_pending(ssl)) {
            if (SSL_read(ssl, &c, 1) <= 0 && SSL_get_error(ssl, -1) != SSL_ERROR_WANT_READ) return false;
            pollfd p{fd, POLLIN, 0};
            if (SSL_renegotiate_pending(ssl) && poll(&p, 1, 5000) != 1) return false;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return true;
    }

    SSL_CTX* FCtx = nullptr;
    int FListen = -1;
    std::thread FThread;
};

TEST(HttpRequest, ARenegotiationOnAPooledConnectionReachesTheRequestThatIsRunning) {
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
    qmt::test::TLoopbackServer certificates;
    net::SetRootCertificatesFile(certificates.Folder + "/server.pem");
    TRenegotiatingServer server(certificates.Folder);
    net::THttpConnection target("127.0.0.1", server.Port);
    {
        // Opens the connection, which stays in the pool after this request is gone.
        net::THttpRequest first(target, "GET", "/first", true);
        ASSERT_TRUE(first.Send("", ""));
        EXPECT_TRUE(first.ClientCertIssuers().empty());
    }
    net::THttpRequest second(target, "GET", "/second", true);
    ASSERT_TRUE(second.Send("", "")) << rtl::Utf16ToUtf8(net::LastErrorMessage());
    EXPECT_EQ(second.StatusCode(), 200u);
    EXPECT_EQ(second.ClientCertIssuers().size(), 1u);
    net::SetRootCertificatesFile("");
}

}  // namespace
