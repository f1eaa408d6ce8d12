// The plugin update work (automation/plugin_updates.h) wired to the
// application object: its configuration, game server, automation state and
// data directory, with the companion's files left out of rollbacks.
#ifndef COBBLEDEN_PANEL_PLUGIN_UPDATE_HOST_H_
#define COBBLEDEN_PANEL_PLUGIN_UPDATE_HOST_H_

#include "automation/plugin_updates.h"
#include "panel/app.h"

namespace cobbleden {

// Valid while `app` lives.
PluginUpdateHost PluginUpdateHostOf(App& app);

}  // namespace cobbleden

#endif  // COBBLEDEN_PANEL_PLUGIN_UPDATE_HOST_H_
