package org.bukkit;

import java.util.Collection;
import java.util.List;
import java.util.UUID;
import org.bukkit.entity.Player;
import org.bukkit.plugin.PluginManager;
import org.bukkit.scheduler.BukkitScheduler;

/** Compile-only stand-in for the platform's class; the server supplies the real one. */
public final class Bukkit {
    private Bukkit() {}

    public static Server getServer() { throw new UnsupportedOperationException(); }

    public static String getVersion() { throw new UnsupportedOperationException(); }

    public static Collection<? extends Player> getOnlinePlayers() { throw new UnsupportedOperationException(); }

    public static List<World> getWorlds() { throw new UnsupportedOperationException(); }

    public static Player getPlayer(UUID id) { throw new UnsupportedOperationException(); }

    public static World getWorld(String name) { throw new UnsupportedOperationException(); }

    public static PluginManager getPluginManager() { throw new UnsupportedOperationException(); }

    public static BukkitScheduler getScheduler() { throw new UnsupportedOperationException(); }
}
