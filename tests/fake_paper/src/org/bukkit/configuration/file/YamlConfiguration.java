package org.bukkit.configuration.file;

import dev.cobbleden.fakepaper.api.PluginConfig;

/** A YAML configuration file over the host's flat reading of it. */
public class YamlConfiguration extends FileConfiguration {
    public YamlConfiguration(PluginConfig values) { super(values); }
}
