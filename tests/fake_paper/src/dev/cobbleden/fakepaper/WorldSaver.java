package dev.cobbleden.fakepaper;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.concurrent.locks.ReentrantLock;

/**
 * World saving as {@code save-off}, {@code save-all} and {@code save-on} control it. With the switch
 * {@code world-writes}, a saver thread rewrites two world files without end while saving is on, the way a
 * running server keeps writing chunks: {@code world/fake-pair-a.dat}, then after {@code world-write-gap-ms}
 * {@code world/fake-pair-b.dat}, both starting with the same {@code generation N} line. So a copy of the
 * folder taken at any moment while saving is on almost always holds two different generations, and a copy
 * taken after {@code save-off} always holds one. {@code save-off} returns only once the pair being written
 * is complete; {@code save-all} writes one whole pair of the next generation, whether saving is on or not.
 * Without the switch no file is written and only the saving flag changes.
 */
final class WorldSaver {
    static final String FIRST = "fake-pair-a.dat";
    static final String SECOND = "fake-pair-b.dat";

    // Constant after construction.
    private final Path first;
    private final Path second;
    private final boolean writes;
    private final long gapMs;
    private final int bytes;
    private final Console console;

    // Fair, so a save-off waiting for the pair in progress gets the lock before the saver's next pair.
    private final ReentrantLock lock = new ReentrantLock(true);
    private boolean savingOn = true;  // guarded by lock
    private long generation;          // guarded by lock
    private boolean warned;           // guarded by lock

    WorldSaver(Path serverDir, Settings settings, Console console) {
        Path world = serverDir.resolve("world");
        this.first = world.resolve(FIRST);
        this.second = world.resolve(SECOND);
        this.writes = settings.flag("world-writes");
        this.gapMs = settings.number("world-write-gap-ms", 20, 0, 60_000);
        this.bytes = (int) settings.number("world-write-bytes", 4096, 32, 1 << 24);
        this.console = console;
    }

    /** Starts the saver thread when {@code world-writes} is set. */
    void start() {
        if (!writes) return;
        Thread saver = new Thread(this::saveWhileOn, "World saver");
        saver.setDaemon(true);
        saver.start();
    }

    /** Turns saving on or off; false when it already was. Waits for a pair being written. */
    boolean setSaving(boolean on) {
        lock.lock();
        try {
            boolean changed = savingOn != on;
            savingOn = on;
            return changed;
        } finally {
            lock.unlock();
        }
    }

    /** Writes one whole pair of the next generation (when {@code world-writes} is set); gives it (0 without). */
    long saveAll() {
        if (!writes) return 0;
        lock.lock();
        try {
            generation++;
            write(first);
            write(second);
            return generation;
        } finally {
            lock.unlock();
        }
    }

    private void saveWhileOn() {
        for (;;) {
            boolean on;
            lock.lock();
            try {
                on = savingOn;
                if (on) {
                    generation++;
                    write(first);
                    sleep(gapMs);
                    write(second);
                }
            } finally {
                lock.unlock();
            }
            if (!on) sleep(10);
        }
    }

    /** Rewrites the file in place (truncated, then written), as a region file is. Caller holds lock. */
    private void write(Path file) {
        byte[] head = ("generation " + generation + "\n").getBytes(StandardCharsets.US_ASCII);
        byte[] data = Arrays.copyOf(head, Math.max(bytes, head.length));
        Arrays.fill(data, head.length, data.length, (byte) 'x');
        try {
            Files.createDirectories(file.getParent());
            Files.write(file, data);
            warned = false;
        } catch (IOException e) {
            if (!warned) console.warn("fake-paper: could not write " + file.getFileName() + ": " + e);
            warned = true;
        }
    }

    private static void sleep(long ms) {
        if (ms <= 0) return;
        try {
            Thread.sleep(ms);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
