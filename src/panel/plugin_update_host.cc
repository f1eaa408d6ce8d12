#include "panel/plugin_update_host.h"

#include "base/file_util.h"
#include "bridge/pairing.h"

namespace cobbleden {

PluginUpdateHost PluginUpdateHostOf(App& app) {
  PluginUpdateHost host;
  host.services = app.settings();
  host.data_dir = app.data_dir();
  host.config = [&app] { return app.config().Get(); };
  host.running = [&app] { return app.process().Running(); };
  host.automation = &app.automation();
  // The companion's jar and data folder stay as they are in a rollback, so
  // the pairing with this panel stays valid. Their names do not depend on
  // the server folder.
  host.rollback_keeps = {BaseName(BridgeJarPath("server")), BaseName(BridgeDataDir("server"))};
  return host;
}

}  // namespace cobbleden
