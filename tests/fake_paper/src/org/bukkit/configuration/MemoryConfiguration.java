package org.bukkit.configuration;

import dev.cobbleden.fakepaper.api.PluginConfig;

/** A configuration held in memory. */
public class MemoryConfiguration extends MemorySection {
    protected MemoryConfiguration(PluginConfig values) { super(values); }
}
