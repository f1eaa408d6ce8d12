package org.bukkit.plugin;

/** Compile-only stand-in for the platform's class. */
public abstract class PluginBase implements Plugin {
    @Override
    public final String getName() { throw new UnsupportedOperationException(); }
}
