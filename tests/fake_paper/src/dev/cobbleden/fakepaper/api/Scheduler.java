package dev.cobbleden.fakepaper.api;

/**
 * Runs tasks on the server thread, which ticks 20 times a second. Safe to call from any thread. Delays and
 * periods are in ticks; a delay below 1 means the next tick, a period below 1 means every tick. A plugin's
 * tasks are cancelled when it is disabled, and a disabled plugin cannot schedule new ones.
 */
public interface Scheduler {
    ScheduledTask runTask(Plugin owner, Runnable task);

    ScheduledTask runTaskLater(Plugin owner, Runnable task, long delayTicks);

    ScheduledTask runTaskTimer(Plugin owner, Runnable task, long delayTicks, long periodTicks);

    /** The number of ticks run since start-up. */
    long currentTick();
}
