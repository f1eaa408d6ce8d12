// The supervised game server: the one child process of the panel.
#ifndef COBBLEDEN_SERVER_PROCESS_H_
#define COBBLEDEN_SERVER_PROCESS_H_

#include <chrono>
#include <string>
#include <string_view>

#include "base/status.h"

namespace cobbleden {

class ConfigStore;
class EventHub;

class ServerProcess {
 public:
  struct Metrics {
    std::chrono::nanoseconds uptime{0};  // 0 when not running
    std::string exit_error;              // last failure text, "" when none
    double tps = 0;
    double mspt = 0;
  };

  // Both pointers must outlive the object.
  ServerProcess(ConfigStore* config, EventHub* events);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool Running() const;
  int PID() const;
  Metrics GetMetrics() const;

  Status Start();
  Status Stop();
  Status Kill();
  Status Command(std::string_view text);

 private:
  ConfigStore* const config_;
  EventHub* const events_;
};

}  // namespace cobbleden

#endif  // COBBLEDEN_SERVER_PROCESS_H_
