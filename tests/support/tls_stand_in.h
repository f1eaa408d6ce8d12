// HTTPS stand-ins for outside services. A test certificate authority is made
// at test time; its PEM file is what the panel gets as its CA-file setting,
// and it signs a certificate for "localhost", 127.0.0.1 and ::1 that every
// stand-in serves. Stand-ins listen on 127.0.0.1 on a free port and record
// every request they receive.
#ifndef COBBLEDEN_TESTS_SUPPORT_TLS_STAND_IN_H_
#define COBBLEDEN_TESTS_SUPPORT_TLS_STAND_IN_H_

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "support/panel_harness.h"

namespace cobbleden::testing {

class TestCA {
 public:
  TestCA();
  ~TestCA();
  TestCA(const TestCA&) = delete;
  TestCA& operator=(const TestCA&) = delete;

  // PEM file of the authority (COBBLEDEN_CA_FILE / ServiceSettings::ca_file).
  const std::string& ca_file() const { return ca_file_; }
  // The server certificate and key, signed by the authority.
  X509* leaf_cert() const { return leaf_cert_; }
  EVP_PKEY* leaf_key() const { return leaf_key_; }

 private:
  TempDir dir_;
  std::string ca_file_;
  X509* ca_cert_ = nullptr;
  EVP_PKEY* ca_key_ = nullptr;
  X509* leaf_cert_ = nullptr;
  EVP_PKEY* leaf_key_ = nullptr;
};

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as sent
  httplib::Headers headers;
};

class HttpsStandIn {
 public:
  explicit HttpsStandIn(const TestCA& ca);
  ~HttpsStandIn();

  // Register handlers before Start.
  httplib::SSLServer& server() { return *server_; }
  void Start();
  int port() const { return port_; }
  // "https://localhost:<port>" (or with 127.0.0.1 as the host).
  std::string BaseUrl(bool ip_host = false) const;
  std::vector<RecordedRequest> requests() const;

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace cobbleden::testing

#endif  // COBBLEDEN_TESTS_SUPPORT_TLS_STAND_IN_H_
