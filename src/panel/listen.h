// Choosing the panel's listening address: the configured port when it is
// free, a running copy of the panel to hand over to when one answers there,
// or the first free port of the next 25 (saved as the new panel port).
#ifndef COBBLEDEN_PANEL_LISTEN_H_
#define COBBLEDEN_PANEL_LISTEN_H_

#include <ostream>
#include <string>

#include "base/status.h"
#include "config/config.h"
#include "events/event_hub.h"
#include "http/server.h"

namespace cobbleden {

struct ListenResult {
  std::string address;       // host:port bound, when the server was bound
  std::string existing_url;  // a running copy's URL, when handing over
};

// Binds `server` on bind:port or a fallback. On a move, saves the new port
// through `config` and prints and publishes the move message.
Result<ListenResult> ListenForPanel(http::Server& server, const std::string& bind, int port,
                                    ConfigStore& config, EventHub& events, std::ostream& out);

// The URL shown to the user for a listen address: wildcard hosts become
// 127.0.0.1, IPv6 hosts go in brackets, no path.
std::string PanelUrlForAddress(const std::string& address);

// Whether a running copy of the panel answers at url (700 ms limit).
bool LooksLikeCobbleden(const std::string& url);

// host:port with IPv6 hosts in brackets.
std::string JoinHostPort(const std::string& host, int port);

}  // namespace cobbleden

#endif  // COBBLEDEN_PANEL_LISTEN_H_
