package org.bukkit.plugin.java;

import dev.cobbleden.fakepaper.api.PluginContext;
import dev.cobbleden.fakepaper.api.PluginDescription;
import java.io.File;
import java.util.logging.Logger;
import org.bukkit.Bukkit;
import org.bukkit.Server;
import org.bukkit.configuration.file.FileConfiguration;
import org.bukkit.configuration.file.YamlConfiguration;
import org.bukkit.plugin.PluginBase;
import org.bukkit.plugin.PluginDescriptionFile;

/**
 * Bukkit's base class for plugins, over the fake server's plugin host: the host sees a plugin of its own
 * kind (created through the public no-argument constructor, handed its context once, then onLoad, onEnable
 * and onDisable), the plugin sees Bukkit's members.
 */
public abstract class JavaPlugin extends PluginBase implements dev.cobbleden.fakepaper.api.Plugin {
    private PluginContext context;
    private PluginDescriptionFile description;
    private FileConfiguration config;

    public JavaPlugin() {}

    /** Called by the host once, before anything else. */
    @Override
    public final void attach(PluginContext context) {
        if (this.context != null) throw new IllegalStateException("plugin is already attached");
        this.context = context;
        PluginDescription d = context.description();
        description = new PluginDescriptionFile(d.name(), d.version(), d.main(), d.apiVersion(), d.description());
    }

    @Override
    public void onLoad() {}

    @Override
    public void onEnable() {}

    @Override
    public void onDisable() {}

    @Override
    public final PluginDescriptionFile getDescription() { return description; }

    @Override
    public final boolean isEnabled() { return context.isEnabled(); }

    @Override
    public final File getDataFolder() { return context.dataFolder().toFile(); }

    @Override
    public FileConfiguration getConfig() {
        if (config == null) reloadConfig();
        return config;
    }

    public void reloadConfig() {
        context.reloadConfig();
        config = new YamlConfiguration(context.config());
    }

    @Override
    public void saveDefaultConfig() { context.saveDefaultConfig(); }

    @Override
    public final Logger getLogger() { return context.logger(); }

    @Override
    public final Server getServer() { return Bukkit.getServer(); }

    @Override
    public String toString() { return description.getFullName(); }
}
