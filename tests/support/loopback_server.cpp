/*
 * Runs a Python server as a child process and talks to it in text lines over two pipes. The
 * constructor reads one line with the ports and the folder; after that each command written to the
 * child is followed by reading its whole reply, which keeps the two sides in step. Requests turns
 * the logged lines back into request records.
 */
#include "support/loopback_server.h"
#include "rtl/ustring.h"
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace qmt::test {

namespace {

// Two digits make one byte, so 4869 becomes Hi; an odd last digit is dropped.
std::string FromHex(const std::string& hex) {
    std::string r;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) r.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return r;
}

}  // namespace

std::string TWireRequest::Header(const std::string& Name, bool* Found) const {
    for (const auto& h : Headers)
        if (rtl::LowerCase(h.first) == rtl::LowerCase(Name)) {
            if (Found) *Found = true;
            return h.second;
        }
    if (Found) *Found = false;
    return {};
}

TLoopbackServer::TLoopbackServer() {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // The child must not keep the parent's pipe ends: holding the write end of its own input, it
    // would never see that input end.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::string script = std::string(QMT_SOURCE_DIR) + "/tests/support/loopback_server.py";
    char python[] = "python3";
    char* argv[] = {python, script.data(), nullptr};
    const int rc = posix_spawnp(&FPid, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends, so that reading reports end of file once the child is
    // gone instead of blocking.
    close(toChild[0]);
    close(fromChild[1]);
    if (rc != 0) throw std::runtime_error("cannot start python3");
    FOut = fdopen(toChild[1], "w");
    FIn = fdopen(fromChild[0], "r");
    std::istringstream first(ReadLine());
    std::string word;
    // Expects a line like: ports 8001 8002 8003 /tmp/x. Extraction stops at white space, so the
    // folder path must contain none.
    first >> word >> HttpPort >> HttpsPort >> MtlsPort >> Folder;
    if (word != "ports") throw std::runtime_error("the loopback server did not start");
}

TLoopbackServer::~TLoopbackServer() {
    // Closing comes before waitpid; the other way round, the child would still be waiting for
    // input and the wait would not end.
    if (FOut) fclose(FOut);  // end of input stops the server
    if (FIn) fclose(FIn);
    if (FPid > 0) {
        int status = 0;
        waitpid(FPid, &status, 0);
    }
}

std::string TLoopbackServer::HttpUrl(const std::string& Path) const {
    return "http://127.0.0.1:" + std::to_string(HttpPort) + Path;
}

std::string TLoopbackServer::HttpsUrl(const std::string& Path) const {
    return "https://127.0.0.1:" + std::to_string(HttpsPort) + Path;
}

std::string TLoopbackServer::ReadLine() {
    std::string line;
    char buf[4096];
    // A line longer than the buffer arrives in several pieces, which are joined until the newline
    // shows up. The newline itself is not returned.
    while (fgets(buf, sizeof buf, FIn)) {
        line += buf;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            return line;
        }
    }
    if (line.empty()) throw std::runtime_error("the loopback server stopped");
    return line;
}

void TLoopbackServer::WriteLine(const std::string& Line) {
    fputs((Line + "\n").c_str(), FOut);
    // Without the flush the command could stay in the buffer while the caller blocks waiting for
    // the reply.
    fflush(FOut);
}

std::vector<TWireRequest> TLoopbackServer::Requests() {
    WriteLine("log");
    std::vector<TWireRequest> r;
    // The reply is a flat list in which header, peer and body lines belong to the latest request
    // line before them; the word end closes it.
    for (std::string line = ReadLine(); line != "end"; line = ReadLine()) {
        const size_t sp = line.find(' ');
        const std::string kind = line.substr(0, sp);
        const std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (kind == "request") {
            TWireRequest q;
            std::istringstream in(rest);
            in >> q.Connection >> q.Port >> q.Method >> q.Path;
            r.push_back(q);
        } else if (r.empty()) {
            // A detail line ahead of the first request has no record to go to, and back() on an
            // empty vector would be undefined.
            continue;
        } else if (kind == "header") {
            // Splits at the first colon and space only, so a value may contain more of them.
            // Without a separator the whole text is the name and the value is empty.
            const size_t colon = rest.find(": ");
            r.back().Headers.emplace_back(rest.substr(0, colon), colon == std::string::npos ? "" : rest.substr(colon + 2));
        } else if (kind == "peer") {
            r.back().PeerName = rest;
        } else if (kind == "body") {
            r.back().Body = FromHex(rest);
        }
    }
    return r;
}

void TLoopbackServer::Clear() {
    WriteLine("clear");
    // Takes the one-line answer off the pipe; left there, it would be read as the start of the
    // next reply.
    ReadLine();
}

}  // namespace qmt::test
