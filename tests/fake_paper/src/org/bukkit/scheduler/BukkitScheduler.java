package org.bukkit.scheduler;

import org.bukkit.plugin.Plugin;

/** Runs tasks on the server thread; safe to call from any thread. Delays and periods in ticks. */
public interface BukkitScheduler {
    BukkitTask runTask(Plugin plugin, Runnable task);

    BukkitTask runTaskLater(Plugin plugin, Runnable task, long delay);

    BukkitTask runTaskTimer(Plugin plugin, Runnable task, long delay, long period);
}
