package org.bukkit.plugin;

/** The loaded plugins. */
public interface PluginManager {
    /** Every loaded plugin, enabled or not, in load order. */
    Plugin[] getPlugins();

    Plugin getPlugin(String name);

    boolean isPluginEnabled(String name);

    /** Disables an enabled plugin: cancels its tasks and calls its onDisable. Server thread only. */
    void disablePlugin(Plugin plugin);
}
