package org.bukkit;

import java.util.Collection;
import java.util.List;
import java.util.UUID;
import java.util.logging.Logger;
import org.bukkit.entity.Player;
import org.bukkit.plugin.PluginManager;
import org.bukkit.scheduler.BukkitScheduler;

/**
 * The platform's static entry point, as Bukkit has it: a final class whose static methods forward to the one
 * {@link Server}, which the fake server sets once at start-up.
 */
public final class Bukkit {
    private static volatile Server server;

    private Bukkit() {}

    public static Server getServer() { return server; }

    /** Sets the server once; a second call throws, as in Bukkit. */
    public static synchronized void setServer(Server s) {
        if (server != null) throw new UnsupportedOperationException("Cannot redefine singleton Server");
        server = s;
    }

    public static String getName() { return server.getName(); }

    public static String getVersion() { return server.getVersion(); }

    public static String getBukkitVersion() { return server.getBukkitVersion(); }

    public static Collection<? extends Player> getOnlinePlayers() { return server.getOnlinePlayers(); }

    public static int getMaxPlayers() { return server.getMaxPlayers(); }

    public static List<World> getWorlds() { return server.getWorlds(); }

    public static Player getPlayer(UUID id) { return server.getPlayer(id); }

    public static World getWorld(String name) { return server.getWorld(name); }

    public static PluginManager getPluginManager() { return server.getPluginManager(); }

    public static BukkitScheduler getScheduler() { return server.getScheduler(); }

    public static Logger getLogger() { return server.getLogger(); }

    public static boolean isPrimaryThread() { return server.isPrimaryThread(); }
}
