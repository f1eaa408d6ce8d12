package org.bukkit.scheduler;

import org.bukkit.plugin.Plugin;

/** Compile-only stand-in for the platform's interface. */
public interface BukkitScheduler {
    BukkitTask runTask(Plugin plugin, Runnable task);

    BukkitTask runTaskTimer(Plugin plugin, Runnable task, long delay, long period);
}
