/*
 * Runs two loopback servers on threads of their own: a UDP loop that answers searches with the
 * configured locations, and an HTTP server whose handlers look each path up in a table at request
 * time. Tests change the answers and read the request logs from their own thread while the server
 * threads use them, so that state is touched only under mu_. The constructor returns with both
 * servers running and one description announced; the destructor stops and joins both threads.
 */
#include "support/fake_router.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace cobbleden::testing {

FakeRouter::FakeRouter() {
  udp_fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The port stays zero in addr, so the kernel picks a free one and getsockname reads it back
  // below. Parallel test runs therefore don't collide.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(udp_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(udp_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  udp_port_ = ntohs(addr.sin_port);
  // locations_ is still empty here, so a search that came in before the constructor's last line
  // would be recorded but get no answer.
  udp_thread_ = std::thread([this] { Respond(); });

  // Runs before routing, so GETs that end in a 404 or a redirect are logged too. Unhandled passes
  // the request on to the handlers below, which take mu_ themselves once this lock is released.
  http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(mu_);
    if (req.method == "GET") description_requests_.push_back(req.path);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // One catch-all route lets tests add or replace pages while the server runs, with no new handler
  // to register. A redirect target takes precedence over the page's status and body.
  http_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    auto it = pages_.find(req.path);
    if (it == pages_.end()) {
      res.status = 404;
    } else if (!it->second.redirect_to.empty()) {
      res.set_redirect(it->second.redirect_to);
    } else {
      res.status = it->second.status;
      res.set_content(it->second.body, "text/xml");
    }
  });
  http_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    // Checked before the control path, so these posts don't show up in control_requests_. An empty
    // body clears the address and makes the action fail again.
    if (req.path == kExternalIpSetter) {
      external_ip_ = req.body;
      res.set_content("ok", "text/plain");
      return;
    }
    if (req.path != kControlPath) {
      res.status = 404;
      return;
    }
    const std::string action = req.get_header_value("SOAPAction");
    // Recorded before the action is checked, so refused actions are logged as well; a request
    // without the header adds an empty string.
    control_requests_.push_back(action);
    const std::string service = "urn:schemas-upnp-org:service:WANIPConnection:1";
    const std::string envelope =
        "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
    // The header must match exactly, including its own double quotes:
    // "urn:schemas-upnp-org:service:WANIPConnection:1#GetExternalIPAddress" with the quotes
    // passes, the same text without them gets the fault.
    if (action != "\"" + service + "#GetExternalIPAddress\"" || external_ip_.empty()) {
      res.status = 500;
      res.set_content(envelope + "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
                                 "</s:Fault></s:Body></s:Envelope>",
                      "text/xml");
      return;
    }
    res.set_content(envelope + "<u:GetExternalIPAddressResponse xmlns:u=\"" + service +
                        "\"><NewExternalIPAddress>" + external_ip_ +
                        "</NewExternalIPAddress></u:GetExternalIPAddressResponse></s:Body></s:Envelope>",
                    "text/xml");
  });
  ServeDescription("/rootDesc.xml", 200, DeviceXml("Archer C7", "TP-Link", "Archer", "C7", kControlPath));
  // Binding apart from listening makes the port known before the server thread starts.
  http_port_ = http_.bind_to_any_port("127.0.0.1");
  EXPECT_GT(http_port_, 0);
  // listen_after_bind blocks until stop(), hence the thread. The wait below matters for the
  // destructor too: stop() does nothing on a server that isn't running yet, and the join would
  // then hang.
  http_thread_ = std::thread([this] { http_.listen_after_bind(); });
  while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Must come after the bind, because DescriptionUrl puts http_port_ into the address.
  SetLocations({DescriptionUrl("/rootDesc.xml")});
}

FakeRouter::~FakeRouter() {
  // Respond sees the flag within about 50 ms, the length of its poll. The socket is closed only
  // after the join, so the thread never polls a descriptor that is closed or already reused.
  stop_ = true;
  if (udp_thread_.joinable()) udp_thread_.join();
  close(udp_fd_);
  http_.stop();
  if (http_thread_.joinable()) http_thread_.join();
}

void FakeRouter::Respond() {
  char buf[8192];
  while (!stop_) {
    pollfd p{udp_fd_, POLLIN, 0};
    // A timeout or an error goes back to the loop condition, which is how stop_ gets noticed when
    // no searches arrive.
    if (poll(&p, 1, 50) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(udp_fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) continue;
    std::vector<std::string> locations;
    {
      // Logs the datagram whatever it contains and copies the locations, so the lock isn't held
      // while sending.
      std::lock_guard lock(mu_);
      searches_.emplace_back(buf, size_t(n));
      locations = locations_;
    }
    // Answers go back only to the loopback sender of the search.
    if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) continue;
    // Two locations give two datagrams; an empty list makes the router stay silent.
    for (const std::string& location : locations) {
      // The ST line is fixed and doesn't depend on what the search asked for.
      std::string answer = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nEXT:\r\nLOCATION: " + location +
                           "\r\nSERVER: FakeRouter/1.0 UPnP/1.0\r\n"
                           "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n";
      sendto(udp_fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
}

std::string FakeRouter::SsdpTarget() const { return "127.0.0.1:" + std::to_string(udp_port_); }

std::string FakeRouter::DescriptionUrl(const std::string& path, bool host_name) const {
  return std::string("http://") + (host_name ? "localhost" : "127.0.0.1") + ":" + std::to_string(http_port_) + path;
}

void FakeRouter::SetLocations(std::vector<std::string> locations) {
  std::lock_guard lock(mu_);
  locations_ = std::move(locations);
}

void FakeRouter::ServeDescription(const std::string& path, int status, const std::string& xml) {
  std::lock_guard lock(mu_);
  // Replaces the whole page, so a redirect set earlier on this path is gone.
  pages_[path] = Page{status, xml, ""};
}

void FakeRouter::Redirect(const std::string& path, const std::string& to) {
  std::lock_guard lock(mu_);
  // The target must not be empty: the GET handler would then serve an ordinary 200 page with an
  // empty body.
  pages_[path] = Page{200, "", to};
}

std::vector<std::string> FakeRouter::searches() const {
  std::lock_guard lock(mu_);
  return searches_;
}

void FakeRouter::SetExternalIp(const std::string& ip) {
  std::lock_guard lock(mu_);
  external_ip_ = ip;
}

std::vector<std::string> FakeRouter::control_requests() const {
  std::lock_guard lock(mu_);
  return control_requests_;
}

std::vector<std::string> FakeRouter::description_requests() const {
  std::lock_guard lock(mu_);
  return description_requests_;
}

// The values go into the XML unescaped, so they must not contain raw markup characters such as &
// or <. An empty control_path leaves out the nested device list, giving a gateway without a WAN
// service.
std::string FakeRouter::DeviceXml(const std::string& friendly_name, const std::string& manufacturer,
                                  const std::string& model_name, const std::string& model_number,
                                  const std::string& control_path) {
  // A gateway's WAN connection service sits two devices down.
  const std::string wan =
      control_path.empty()
          ? ""
          : "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><deviceList>"
            "<device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList>"
            "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
            "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId><controlURL>" +
                control_path +
                "</controlURL></service></serviceList></device></deviceList></device></deviceList>\n";
  return "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n"
         "<specVersion><major>1</major><minor>0</minor></specVersion>\n<device>\n"
         "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>\n"
         "<friendlyName>" + friendly_name + "</friendlyName>\n<manufacturer>" + manufacturer +
         "</manufacturer>\n<modelName>" + model_name + "</modelName>\n<modelNumber>" + model_number +
         "</modelNumber>\n" + wan + "</device>\n</root>\n";
}

}  // namespace cobbleden::testing
