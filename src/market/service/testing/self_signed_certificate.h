#pragma once

// A key and a self-signed certificate for the TLS cases of the tests and benchmarks, which hand
// them to the loopback stand-ins (`--tls <base>.pem <base>.key`) and trust the certificate through
// SSL_CERT_FILE. Made with the OpenSSL library, not its command-line tool through a shell: the
// files may lie in a folder whose path has spaces. Compiled in corvane_market_service_loopback.

#include <string>

namespace corvane::market::service::testing {

// Writes <base>.key (an unencrypted RSA key) and <base>.pem (its certificate for "localhost":
// subject and DNS name, valid for a day) and returns `base`; throws std::runtime_error when the
// OpenSSL library or a file fails.
std::string write_self_signed_certificate(const std::string& base);

}  // namespace corvane::market::service::testing
