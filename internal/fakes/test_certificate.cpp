/*
 * Builds a self-signed test certificate entirely in memory with OpenSSL: a P-256 key, an X.509 v3
 * certificate whose issuer is its own subject, five extensions and a SHA-256 signature. The
 * certificate and key are then written to PEM through memory BIOs. Every OpenSSL object is held by
 * a unique_ptr with a matching deleter, so each early return frees what was made. Every failure
 * becomes an Error through opensslError.
 */
#include "internal/fakes/test_certificate.h"

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <memory>
#include <random>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace qen::fakes {

namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct ExtensionDeleter {
  void operator()(X509_EXTENSION* ext) const { X509_EXTENSION_free(ext); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// Takes the oldest queued OpenSSL error and then clears the queue, so a later failure does not
// report a stale entry. With nothing queued, the message is just what.
Error opensslError(std::string_view what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return Error(std::string(what));
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return Error(fmt::format("{}: {}", what, text.data()));
}

Status addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are both the certificate itself, since it is self-signed. The "hash"
  // subject key identifier is computed from this subject's public key, which is why the key is set
  // before any extension is added.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  const std::unique_ptr<X509_EXTENSION, ExtensionDeleter> ext(
      X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value));
  // X509_add_ext stores its own copy, so the unique_ptr still frees this extension.
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1)
    return opensslError(fmt::format("add extension {}", value));
  return {};
}

template <class Write>
Result<std::string> toPEM(Write write) {
  const std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  // The write callbacks follow the OpenSSL convention of returning 1 for success.
  if (!bio || write(bio.get()) != 1) return opensslError("write PEM");
  char* data = nullptr;
  // data points into the BIO's own buffer and is copied out before the BIO is freed on return.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

Result<TestCertificate> NewTestCertificate() {
  const std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
  if (!key) return opensslError("generate key");
  const std::unique_ptr<X509, CertificateDeleter> cert(X509_new());
  if (!cert) return opensslError("create certificate");

  std::random_device random;
  X509_set_version(cert.get(), X509_VERSION_3);
  // Masking to 31 bits keeps the serial number positive and within a long.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(random() & 0x7FFFFFFFu));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("qen test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Using the subject as the issuer makes the certificate self-signed.
  X509_set_issuer_name(cert.get(), name);
  // CA:TRUE with keyCertSign lets the certificate act as its own trust anchor when a client is
  // given it as the CA. The subject alternative names carry the IP and host name that clients
  // check.
  for (const auto& [nid, value] :
       {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
        std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"},
        std::pair{NID_ext_key_usage, "serverAuth"}, std::pair{NID_subject_key_identifier, "hash"},
        std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}}) {
    if (auto s = addExtension(cert.get(), nid, value); !s) return s.error();
  }
  // X509_sign returns the signature size, so 0 means failure.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return opensslError("sign certificate");

  auto certPEM = toPEM([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
  if (!certPEM) return certPEM.error();
  auto keyPEM = toPEM([&](BIO* bio) {
    // No cipher and no passphrase, so the key PEM is unencrypted.
    return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  if (!keyPEM) return keyPEM.error();
  return TestCertificate{std::move(*certPEM), std::move(*keyPEM)};
}

}  // namespace qen::fakes
