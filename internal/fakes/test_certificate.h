#pragma once

#include <string>

#include "internal/base/result.h"

namespace qen::fakes {

// A self-signed certificate for 127.0.0.1 and localhost with its private key, both PEM encoded.
struct TestCertificate {
  std::string CertificatePEM;
  std::string PrivateKeyPEM;
};

// Makes a fresh certificate (P-256 key, valid from an hour ago for a day) without any files.
Result<TestCertificate> NewTestCertificate();

}  // namespace qen::fakes
