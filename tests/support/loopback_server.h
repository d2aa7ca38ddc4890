// Starts tests/support/loopback_server.py for the life of the object and reads
// back what arrived on the wire.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace qmt::test {

struct TWireRequest {
    int Connection = 0;  // the server's number of the TCP connection
    int Port = 0;        // the port it arrived on
    std::string Method;
    std::string Path;
    std::vector<std::pair<std::string, std::string>> Headers;  // in the order sent
    std::string Body;
    std::string PeerName;  // common name of the client certificate, if any

    // The first header of that name (case-insensitive); Found tells if any.
    std::string Header(const std::string& Name, bool* Found = nullptr) const;
};

class TLoopbackServer {
public:
    TLoopbackServer();  // throws std::runtime_error when the server does not start
    ~TLoopbackServer();
    TLoopbackServer(const TLoopbackServer&) = delete;
    TLoopbackServer& operator=(const TLoopbackServer&) = delete;

    int HttpPort = 0;
    int HttpsPort = 0;
    int MtlsPort = 0;     // https that requires a client certificate
    std::string Folder;   // server.pem (the self-signed server certificate), client.pem/.key

    std::string HttpUrl(const std::string& Path) const;
    std::string HttpsUrl(const std::string& Path) const;

    std::vector<TWireRequest> Requests();
    void Clear();

private:
    std::string ReadLine();
    void WriteLine(const std::string& Line);
    pid_t FPid = -1;
    FILE* FIn = nullptr;   // the server's standard output
    FILE* FOut = nullptr;  // the server's standard input
};

}  // namespace qmt::test
