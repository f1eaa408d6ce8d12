/*
 * Makes a throwaway certificate authority with OpenSSL and runs HTTPS servers that present a
 * certificate signed by it. TestCA builds the authority first, since the server certificate takes
 * its issuer name, key identifier and signature from it, and then writes the authority's
 * certificate, without its key, to a PEM file. HttpsStandIn records requests on the server's
 * threads and hands out copies, both under one mutex. Start binds the port, listens on a thread of
 * its own and returns once the server runs; the destructor stops and joins it.
 */
#include "support/tls_stand_in.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include "base/file_util.h"

namespace cobbleden::testing {

namespace {

EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

// The context tells OpenSSL which certificates the value refers to: "hash" uses the subject's
// public key, and "keyid" copies the issuer's key identifier.
void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr) << value;
  // X509_add_ext stores a copy, so the extension made here is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Whether the certificate's ECDSA signature has r and s of the curve's full
// 32 bytes.
bool FullWidthSignature(const X509* cert) {
  const ASN1_BIT_STRING* sig = nullptr;
  X509_get0_signature(&sig, nullptr, cert);
  // d2i_ECDSA_SIG moves the pointer it is given forward, so it gets a local copy and not the
  // certificate's own.
  const unsigned char* p = sig->data;
  ECDSA_SIG* ecdsa = d2i_ECDSA_SIG(nullptr, &p, sig->length);
  if (!ecdsa) return false;
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(ecdsa, &r, &s);
  // BN_num_bytes leaves out leading zero bytes: an r whose top byte is 0 counts as 31 or fewer and
  // fails the test.
  const bool full = BN_num_bytes(r) == 32 && BN_num_bytes(s) == 32;
  ECDSA_SIG_free(ecdsa);
  return full;
}

// Signs `cert` so that r and s both take the full 32 bytes. Wine's
// certificate chain check rejects a signature with a shorter r or s as not
// valid (CertGetCertificateChain error mask 0x8), which about 1 in 128
// signatures has, so the Windows build's TLS test under Wine failed now and
// then. ECDSA signing is randomised: signing again gives another pair.
void SignFullWidth(X509* cert, EVP_PKEY* key) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);
    if (FullWidthSignature(cert)) return;
  }
  FAIL() << "no full-width ECDSA signature in 64 attempts";
}

// Builds a certificate for key and signs it. Without an issuer it is self-signed: the subject's
// own name, certificate and key stand in for the issuer's.
X509* NewCert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
              long serial, bool is_ca) {
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, which extensions need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Valid from an hour ago, which allows for a clock running slightly behind, until seven days
  // from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* issuer_for_ext = issuer ? issuer : cert;
  if (is_ca) {
    AddExt(cert, issuer_for_ext, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(cert, issuer_for_ext, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be present on the authority, because "keyid:always" on the server certificate fails
    // without an identifier to copy.
    AddExt(cert, issuer_for_ext, NID_subject_key_identifier, "hash");
  } else {
    AddExt(cert, issuer_for_ext, NID_basic_constraints, "critical,CA:FALSE");
    AddExt(cert, issuer_for_ext, NID_key_usage, "critical,digitalSignature");
    AddExt(cert, issuer_for_ext, NID_ext_key_usage, "serverAuth");
    AddExt(cert, issuer_for_ext, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    AddExt(cert, issuer_for_ext, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last, as the signature covers the names, dates, key and extensions set above.
  SignFullWidth(cert, issuer_key ? issuer_key : key);
  return cert;
}

}  // namespace

TestCA::TestCA() {
  ca_key_ = NewKey();
  ca_cert_ = NewCert(ca_key_, "Cobbleden Test CA", nullptr, nullptr, 1, true);
  leaf_key_ = NewKey();
  leaf_cert_ = NewCert(leaf_key_, "localhost", ca_cert_, ca_key_, 2, false);
  ca_file_ = dir_.Sub("test-ca.pem");
  FILE* f = fopen(ca_file_.c_str(), "w");
  EXPECT_NE(f, nullptr);
  if (f) {
    PEM_write_X509(f, ca_cert_);
    fclose(f);
  }
}

TestCA::~TestCA() {
  X509_free(leaf_cert_);
  EVP_PKEY_free(leaf_key_);
  X509_free(ca_cert_);
  EVP_PKEY_free(ca_key_);
}

HttpsStandIn::HttpsStandIn(const TestCA& ca)
    : server_(std::make_unique<httplib::SSLServer>(ca.leaf_cert(), ca.leaf_key())) {
  // Runs before routing, so requests that match no handler are recorded too; Unhandled lets normal
  // routing go on.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(mu_);
    requests_.push_back(RecordedRequest{req.method, req.path, req.target, req.headers});
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

HttpsStandIn::~HttpsStandIn() {
  // Stopping makes listen_after_bind return, without which the join would wait forever.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void HttpsStandIn::Start() {
  // Binding here, before the thread starts, means port_ is known and never written while the
  // server runs.
  port_ = server_->bind_to_any_port("127.0.0.1");
  ASSERT_GT(port_, 0);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string HttpsStandIn::BaseUrl(bool ip_host) const {
  return std::string("https://") + (ip_host ? "127.0.0.1" : "localhost") + ":" +
         std::to_string(port_);
}

std::vector<RecordedRequest> HttpsStandIn::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

}  // namespace cobbleden::testing
