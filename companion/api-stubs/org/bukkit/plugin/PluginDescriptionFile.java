package org.bukkit.plugin;

/** Compile-only stand-in for the platform's class. */
public final class PluginDescriptionFile {
    private PluginDescriptionFile() {}

    public String getVersion() { throw new UnsupportedOperationException(); }
}
