package dev.cobbleden.fakepaper;

import dev.cobbleden.fakepaper.api.Plugin;
import dev.cobbleden.fakepaper.api.ScheduledTask;
import dev.cobbleden.fakepaper.api.Scheduler;
import java.util.Comparator;
import java.util.PriorityQueue;
import java.util.Queue;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.locks.LockSupport;

/**
 * The server thread: ticks 20 times a second and runs scheduled tasks, console commands included, in
 * tick order. Tasks may be handed in from any thread; they run only on the thread that called
 * {@link #run}.
 */
final class MainThread implements Scheduler {
    static final long TICK_NANOS = TimeUnit.MILLISECONDS.toNanos(50);

    /** What the scheduler asks about the plugins that own tasks. */
    interface Owners {
        boolean isEnabled(Plugin plugin);

        String fullName(Plugin plugin);
    }

    private final class Task implements ScheduledTask {
        final int id = ids.incrementAndGet();
        final Plugin owner;  // null for the server's own work
        final Runnable work;
        final long period;   // 0: run once
        long nextTick;       // server thread only once queued
        volatile boolean cancelled;

        Task(Plugin owner, Runnable work, long nextTick, long period) {
            this.owner = owner;
            this.work = work;
            this.nextTick = nextTick;
            this.period = period;
        }

        @Override public int taskId() { return id; }

        @Override public Plugin owner() { return owner; }

        @Override public void cancel() { cancelled = true; }

        @Override public boolean isCancelled() { return cancelled; }
    }

    // Constant after construction.
    private final Console console;
    private final Owners owners;
    private final AtomicInteger ids = new AtomicInteger();
    private final Queue<Task> incoming = new ConcurrentLinkedQueue<>();

    // Server thread only.
    private final PriorityQueue<Task> due =
            new PriorityQueue<>(Comparator.<Task>comparingLong(t -> t.nextTick).thenComparingInt(t -> t.id));

    private volatile Thread thread;
    private volatile long tick;
    private volatile boolean stopRequested;
    private volatile boolean reportTaskTimes;

    MainThread(Console console, Owners owners) {
        this.console = console;
        this.owners = owners;
    }

    /** With true, every run of a plugin's task prints "fake: task N of Name vX ran in T us". */
    void reportTaskTimes(boolean on) { reportTaskTimes = on; }

    /** Makes the calling thread the server thread. */
    void claimCurrentThread() {
        thread = Thread.currentThread();
        thread.setName("Server thread");
    }

    /** Ticks until {@link #requestStop}; {@code eachTick} runs after the tasks of every tick. */
    void run(Runnable eachTick) {
        long next = System.nanoTime();
        while (!stopRequested) {
            tick++;
            for (Task t; (t = incoming.poll()) != null; ) due.add(t);
            while (!stopRequested && !due.isEmpty() && due.peek().nextTick <= tick) runOne(due.poll());
            eachTick.run();
            next += TICK_NANOS;
            long wait = next - System.nanoTime();
            if (wait > 0) {
                LockSupport.parkNanos(wait);
            } else if (wait < -TimeUnit.SECONDS.toNanos(1)) {
                next = System.nanoTime();  // far behind: do not try to catch up
            }
        }
    }

    /** Ends {@link #run} after the task that is running now. */
    void requestStop() { stopRequested = true; }

    boolean isMainThread() { return Thread.currentThread() == thread; }

    /** Runs server work (no plugin) on the next tick. */
    void submit(Runnable work) { incoming.add(new Task(null, work, tick + 1, 0)); }

    @Override
    public ScheduledTask runTask(Plugin owner, Runnable task) { return schedule(owner, task, 1, 0); }

    @Override
    public ScheduledTask runTaskLater(Plugin owner, Runnable task, long delayTicks) {
        return schedule(owner, task, delayTicks, 0);
    }

    @Override
    public ScheduledTask runTaskTimer(Plugin owner, Runnable task, long delayTicks, long periodTicks) {
        return schedule(owner, task, delayTicks, Math.max(1, periodTicks));
    }

    @Override public long currentTick() { return tick; }

    private Task schedule(Plugin owner, Runnable work, long delay, long period) {
        if (owner == null || work == null) throw new IllegalArgumentException("owner and task are required");
        if (!owners.isEnabled(owner)) {
            throw new IllegalStateException("Plugin attempted to register task while disabled");
        }
        Task task = new Task(owner, work, tick + Math.max(1, delay), period);
        incoming.add(task);
        return task;
    }

    private void runOne(Task task) {
        if (task.cancelled) return;
        if (task.owner != null && !owners.isEnabled(task.owner)) {
            task.cancelled = true;  // the plugin was disabled since
            return;
        }
        long started = System.nanoTime();
        try {
            task.work.run();
        } catch (Throwable e) {
            if (task.owner == null) {
                console.error("Unexpected exception on the server thread", e);
            } else {
                console.log(Console.Severity.WARN, "Plugin " + owners.fullName(task.owner)
                        + " generated an exception while executing task " + task.id, e);
            }
        }
        if (reportTaskTimes && task.owner != null) {
            long micros = TimeUnit.NANOSECONDS.toMicros(System.nanoTime() - started);
            console.info("fake: task " + task.id + " of " + owners.fullName(task.owner) + " ran in " + micros + " us");
        }
        if (task.period > 0 && !task.cancelled) {
            task.nextTick = tick + task.period;
            due.add(task);
        }
    }
}
