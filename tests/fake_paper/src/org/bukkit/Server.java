package org.bukkit;

import java.util.Collection;
import java.util.List;
import java.util.UUID;
import java.util.logging.Logger;
import org.bukkit.entity.Player;
import org.bukkit.plugin.PluginManager;
import org.bukkit.scheduler.BukkitScheduler;

/** The running server, as Bukkit's interface has it (the members plugins here use). */
public interface Server {
    String getName();

    String getVersion();

    String getBukkitVersion();

    Collection<? extends Player> getOnlinePlayers();

    int getMaxPlayers();

    List<World> getWorlds();

    Player getPlayer(UUID id);

    World getWorld(String name);

    PluginManager getPluginManager();

    BukkitScheduler getScheduler();

    Logger getLogger();

    boolean isPrimaryThread();
}
