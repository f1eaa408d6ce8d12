package org.bukkit.plugin;

/** Bukkit's abstract base: a plugin's name is its description's. */
public abstract class PluginBase implements Plugin {
    @Override
    public final String getName() { return getDescription().getName(); }
}
