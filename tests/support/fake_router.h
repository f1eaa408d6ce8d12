// A stand-in for a home router's UPnP side, entirely on 127.0.0.1: a UDP
// responder that answers every SSDP search with one datagram per configured
// LOCATION, and a plain-HTTP server for device descriptions and the WAN
// connection service's control address, which answers GetExternalIPAddress.
// Both record what they receive, so tests can tell what the panel asked for.
#ifndef COBBLEDEN_TESTS_SUPPORT_FAKE_ROUTER_H_
#define COBBLEDEN_TESTS_SUPPORT_FAKE_ROUTER_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace cobbleden::testing {

class FakeRouter {
 public:
  // Starts both servers; the description server serves a TP-Link-like
  // gateway description at /rootDesc.xml.
  FakeRouter();
  ~FakeRouter();
  FakeRouter(const FakeRouter&) = delete;
  FakeRouter& operator=(const FakeRouter&) = delete;

  // "127.0.0.1:<udp port>" (the panel's ssdp_target setting).
  std::string SsdpTarget() const;
  // "http://127.0.0.1:<port><path>", or with "localhost" as the host.
  std::string DescriptionUrl(const std::string& path, bool host_name = false) const;

  // What the responder announces (each in its own answer datagram).
  void SetLocations(std::vector<std::string> locations);
  // Registers a description (or any answer) at a path.
  void ServeDescription(const std::string& path, int status, const std::string& xml);
  void Redirect(const std::string& path, const std::string& to);
  // The address GetExternalIPAddress answers with on kControlPath (empty:
  // the action fails with a SOAP fault). Also settable from another process
  // by POSTing the address to kExternalIpSetter.
  void SetExternalIp(const std::string& ip);
  static constexpr char kControlPath[] = "/ctl/IPConn";
  static constexpr char kExternalIpSetter[] = "/test/external-ip";

  // Search datagrams received, and description paths requested.
  std::vector<std::string> searches() const;
  std::vector<std::string> description_requests() const;
  // SOAPAction headers of the requests to kControlPath.
  std::vector<std::string> control_requests() const;

  static std::string DeviceXml(const std::string& friendly_name, const std::string& manufacturer,
                               const std::string& model_name, const std::string& model_number,
                               const std::string& control_path = "");

 private:
  void Respond();

  int udp_fd_ = -1;
  int udp_port_ = 0;
  int http_port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread udp_thread_;
  httplib::Server http_;
  std::thread http_thread_;

  mutable std::mutex mu_;
  // Guarded by mu_.
  struct Page {
    int status = 200;
    std::string body;
    std::string redirect_to;
  };
  std::map<std::string, Page> pages_;
  std::vector<std::string> locations_;
  std::vector<std::string> searches_;
  std::vector<std::string> description_requests_;
  std::vector<std::string> control_requests_;
  std::string external_ip_;
};

}  // namespace cobbleden::testing

#endif  // COBBLEDEN_TESTS_SUPPORT_FAKE_ROUTER_H_
