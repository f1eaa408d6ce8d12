package org.bukkit.configuration;

import dev.cobbleden.fakepaper.api.PluginConfig;

/**
 * Values read by path (a class, as in Bukkit, where FileConfiguration inherits these members). Here the
 * paths are the top-level keys of a flat configuration.
 */
public class MemorySection {
    private final PluginConfig values;

    protected MemorySection(PluginConfig values) { this.values = values; }

    public boolean contains(String path) { return values.contains(path); }

    public String getString(String path) { return values.getString(path, null); }

    public String getString(String path, String def) { return values.getString(path, def); }

    public int getInt(String path) { return values.getInt(path, 0); }

    public int getInt(String path, int def) { return values.getInt(path, def); }

    public boolean getBoolean(String path, boolean def) { return values.getBoolean(path, def); }
}
