package org.bukkit.scheduler;

/** Compile-only stand-in for the platform's interface. */
public interface BukkitTask {
    void cancel();
}
