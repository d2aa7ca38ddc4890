#include "net/http.h"
#include <gtest/gtest.h>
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

}  // namespace
