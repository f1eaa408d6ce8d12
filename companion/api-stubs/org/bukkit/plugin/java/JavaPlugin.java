package org.bukkit.plugin.java;

import java.util.logging.Logger;
import org.bukkit.Server;
import org.bukkit.configuration.file.FileConfiguration;
import org.bukkit.plugin.PluginBase;
import org.bukkit.plugin.PluginDescriptionFile;

/** Compile-only stand-in for the platform's class. */
public abstract class JavaPlugin extends PluginBase {
    public JavaPlugin() {}

    @Override
    public void onEnable() {}

    @Override
    public void onDisable() {}

    @Override
    public final PluginDescriptionFile getDescription() { throw new UnsupportedOperationException(); }

    @Override
    public final boolean isEnabled() { throw new UnsupportedOperationException(); }

    public FileConfiguration getConfig() { throw new UnsupportedOperationException(); }

    public void saveDefaultConfig() { throw new UnsupportedOperationException(); }

    public Logger getLogger() { throw new UnsupportedOperationException(); }

    public Server getServer() { throw new UnsupportedOperationException(); }
}
