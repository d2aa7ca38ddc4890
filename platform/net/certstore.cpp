/*
 * Keeps the client certificates the host added in one list for the process and picks from it those
 * a server would accept. The match is on the DER bytes of the issuer, the same form in which
 * THttpRequest::ClientCertIssuers holds a server's accepted names, so that list can be passed
 * straight to FindClientCertificates. Issuers are not cached: each search reads the files again.
 */
#include "certstore.h"
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <algorithm>
#include <memory>
#include <mutex>

namespace qmt::net {

namespace {

std::mutex gStoreLock;
std::vector<TClientCertificate> gStore;

// The DER form of the certificate's issuer; empty when the file does not read.
std::string IssuerOf(const TClientCertificate& c) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(c.CertFile.c_str(), "rb"), BIO_free);
    if (!bio) return {};
    X509* cert = nullptr;
    if (c.Type == "P12") {
        std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12_bio(bio.get(), nullptr), PKCS12_free);
        EVP_PKEY* key = nullptr;
        // A file that does not parse or a wrong password ends in an empty issuer, which makes the
        // search pass over the entry.
        if (!p12 || !PKCS12_parse(p12.get(), c.Password.c_str(), &key, &cert, nullptr)) return {};
        EVP_PKEY_free(key);
    } else {
        cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    }
    if (!cert) return {};
    std::string r;
    unsigned char* der = nullptr;
    const int len = i2d_X509_NAME(X509_get_issuer_name(cert), &der);
    if (len > 0) r.assign(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    X509_free(cert);
    return r;
}

}  // namespace

void AddClientCertificate(const TClientCertificate& Certificate) {
    std::lock_guard<std::mutex> g(gStoreLock);
    gStore.push_back(Certificate);
}

void ClearClientCertificates() {
    std::lock_guard<std::mutex> g(gStoreLock);
    gStore.clear();
}

std::vector<TClientCertificate> FindClientCertificates(const std::vector<std::string>& Issuers) {
    std::vector<TClientCertificate> all;
    {
        // Copies the list so that the file reading below runs without the lock.
        std::lock_guard<std::mutex> g(gStoreLock);
        all = gStore;
    }
    std::vector<TClientCertificate> r;
    for (const auto& c : all) {
        const std::string issuer = IssuerOf(c);
        if (issuer.empty()) continue;
        if (Issuers.empty() || std::find(Issuers.begin(), Issuers.end(), issuer) != Issuers.end()) r.push_back(c);
    }
    return r;
}

}  // namespace qmt::net
