#include "server/process.h"

namespace cobbleden {

// Placeholder until the game-server supervision lands: nothing ever runs.
ServerProcess::ServerProcess(ConfigStore* config, EventHub* events)
    : config_(config), events_(events) {}
ServerProcess::~ServerProcess() = default;

bool ServerProcess::Running() const { return false; }
int ServerProcess::PID() const { return 0; }
ServerProcess::Metrics ServerProcess::GetMetrics() const { return {}; }
Status ServerProcess::Start() { return NotSupportedError("not implemented yet"); }
Status ServerProcess::Stop() { return ConflictError("server is not running"); }
Status ServerProcess::Kill() { return ConflictError("server is not running"); }
Status ServerProcess::Command(std::string_view) { return ConflictError("server is not running"); }

}  // namespace cobbleden
