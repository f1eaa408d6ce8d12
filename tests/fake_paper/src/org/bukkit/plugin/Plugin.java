package org.bukkit.plugin;

import java.io.File;
import java.util.logging.Logger;
import org.bukkit.Server;
import org.bukkit.configuration.file.FileConfiguration;

/** A plugin, as Bukkit's interface has it. */
public interface Plugin {
    String getName();

    PluginDescriptionFile getDescription();

    boolean isEnabled();

    File getDataFolder();

    FileConfiguration getConfig();

    void saveDefaultConfig();

    Logger getLogger();

    Server getServer();

    void onLoad();

    void onEnable();

    void onDisable();
}
