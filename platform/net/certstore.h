// The certificate store: the client certificates the host configured. Linux
// has no per-user store, so the host adds PEM or PKCS#12 files here.
#pragma once
#include <string>
#include <vector>
#include "http.h"

namespace qmt::net {

void AddClientCertificate(const TClientCertificate& Certificate);
void ClearClientCertificates();

// The configured certificates whose issuer is one of Issuers (DER names);
// every readable one when Issuers is empty.
std::vector<TClientCertificate> FindClientCertificates(const std::vector<std::string>& Issuers);

}  // namespace qmt::net
