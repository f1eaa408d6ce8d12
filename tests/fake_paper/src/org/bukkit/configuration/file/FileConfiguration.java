package org.bukkit.configuration.file;

import dev.cobbleden.fakepaper.api.PluginConfig;
import org.bukkit.configuration.MemoryConfiguration;

/** A configuration read from a file (an abstract class, as in Bukkit). */
public abstract class FileConfiguration extends MemoryConfiguration {
    protected FileConfiguration(PluginConfig values) { super(values); }
}
