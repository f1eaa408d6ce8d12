package org.bukkit.plugin;

/** Compile-only stand-in for the platform's interface. */
public interface PluginManager {
    Plugin[] getPlugins();

    void disablePlugin(Plugin plugin);
}
