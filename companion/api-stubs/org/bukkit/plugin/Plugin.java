package org.bukkit.plugin;

/** Compile-only stand-in for the platform's interface. */
public interface Plugin {
    String getName();

    PluginDescriptionFile getDescription();

    boolean isEnabled();

    void onEnable();

    void onDisable();
}
