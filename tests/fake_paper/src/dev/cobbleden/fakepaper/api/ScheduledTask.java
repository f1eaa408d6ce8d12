package dev.cobbleden.fakepaper.api;

/** A task handed to the {@link Scheduler}. Safe to use from any thread. */
public interface ScheduledTask {
    int taskId();

    /** The plugin that scheduled it. */
    Plugin owner();

    /** Stops further runs; a run already in progress finishes. */
    void cancel();

    boolean isCancelled();
}
