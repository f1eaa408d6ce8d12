package org.bukkit;

import java.util.Collection;
import java.util.List;
import java.util.UUID;
import org.bukkit.entity.Player;
import org.bukkit.plugin.PluginManager;
import org.bukkit.scheduler.BukkitScheduler;

/** Compile-only stand-in for the platform's interface. */
public interface Server {
    String getVersion();

    Collection<? extends Player> getOnlinePlayers();

    List<World> getWorlds();

    Player getPlayer(UUID id);

    World getWorld(String name);

    PluginManager getPluginManager();

    BukkitScheduler getScheduler();
}
