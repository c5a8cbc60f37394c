/*
 * Builds a 2048-bit RSA key and a self-signed X.509 certificate in memory with OpenSSL, then
 * writes both as PEM files. Every OpenSSL step goes through check(), which throws
 * std::runtime_error naming the step. The unique_ptr aliases free the key, the certificate, each
 * extension and each file on every path, including those throws.
 */
#include "market/service/testing/self_signed_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

namespace corvane::market::service::testing {

namespace {

// Deleter that calls the OpenSSL free function given as its template argument, so each alias below
// frees its object with the matching function.
template <auto Free>
struct Freed {
  template <class T>
  void operator()(T* p) const noexcept {
    Free(p);
  }
};
using Key = std::unique_ptr<EVP_PKEY, Freed<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freed<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freed<X509_EXTENSION_free>>;
struct Closed {
  void operator()(FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<FILE, Closed>;

void check(bool done, const char* step) {
  if (!done) throw std::runtime_error(std::string("self-signed certificate: ") + step + " failed");
}

// The extensions a self-signed certificate of the command-line tool carries: a CA's own
// certificate, named by its key, and valid for the host name the clients dial.
void add_extensions(X509* certificate) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is both issuer and subject here, so the authority key identifier names its own
  // key.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  const std::pair<int, const char*> extensions[] = {
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_subject_key_identifier, "hash"},
      {NID_authority_key_identifier, "keyid:always"},
      {NID_subject_alt_name, "DNS:localhost"},
  };
  for (const auto& [nid, value] : extensions) {
    const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    check(extension && X509_add_ext(certificate, extension.get(), -1) == 1, "an extension");
  }
}

// `write` must return 1 on success, as OpenSSL's PEM writers do. The flush is checked too, so a
// failed write is reported here instead of being lost when File closes.
void write_pem(const std::string& path, const auto& write) {
  const File file(std::fopen(path.c_str(), "w"));
  check(file != nullptr, "opening a file");
  check(write(file.get()) == 1 && std::fflush(file.get()) == 0, "writing a file");
}

}  // namespace

std::string write_self_signed_certificate(const std::string& base) {
  const Key key(EVP_RSA_gen(2048));
  check(key != nullptr, "the key");
  const Certificate certificate(X509_new());
  check(certificate != nullptr, "the certificate");
  X509* c = certificate.get();
  // The certificate is valid from now until one day later.
  constexpr long kOneDay = 24L * 60 * 60;
  check(X509_set_version(c, X509_VERSION_3) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(c), 1) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(c), 0) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(c), kOneDay) != nullptr && X509_set_pubkey(c, key.get()) == 1,
        "the certificate's fields");
  X509_NAME* name = X509_get_subject_name(c);
  // A length of -1 takes the length of the terminated text. The same name then becomes the issuer,
  // which is what makes the certificate self-signed.
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                                   -1, 0) == 1 &&
            X509_set_issuer_name(c, name) == 1,
        "the certificate's name");
  // Must follow X509_set_pubkey: the "hash" and "keyid:always" values are computed from the public
  // key already in the certificate.
  add_extensions(c);
  check(X509_sign(c, key.get(), EVP_sha256()) > 0, "signing");
  // The key is written without a cipher, so the file holds it unencrypted.
  write_pem(base + ".key",
            [&](FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  write_pem(base + ".pem", [&](FILE* f) { return PEM_write_X509(f, c); });
  return base;
}

}  // namespace corvane::market::service::testing
