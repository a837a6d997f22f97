#pragma once
// The service's TLS identity. On first start a CA (ECDSA P-256) and a server
// certificate for 127.0.0.1 and localhost signed by it are made and kept in the state
// folder: ca-key.pem and server-key.pem (0600), server.pem, and ca.pem, the file a
// development build of the client trusts. Later starts load them again.
#include "tools/family-service/OpenSsl.h"

#include <filesystem>

namespace brelo::service {

struct ServerIdentity {
    CertificatePointer certificate;
    KeyPointer key;
};

// Throws OpenSslFailure or FileFailure.
ServerIdentity loadOrCreateIdentity(const std::filesystem::path& folder);

} // namespace brelo::service
