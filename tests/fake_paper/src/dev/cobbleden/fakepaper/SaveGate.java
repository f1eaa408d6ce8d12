package dev.cobbleden.fakepaper;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.concurrent.Semaphore;

/**
 * Test controls around world saves that no real server has. With the switch {@code hold-saves}, every
 * {@code save-all} prints its first line and then keeps the server thread waiting, as the save of a large
 * world does, until {@code fake release-save} arrives on the console; each release lets one save finish (a
 * release given early lets the next save through at once), and the end of standard input releases them
 * all. With {@code event-log}, each console line received and each save finished is appended, in the order
 * they happen, to {@code fake-events.log} in the server folder: {@code received <line>} and
 * {@code saved generation <N>}.
 */
final class SaveGate {
    static final String EVENT_LOG = "fake-events.log";

    // Constant after construction.
    private final boolean hold;
    private final Path log;  // null without event-log
    private final Console console;
    private final Semaphore releases = new Semaphore(0);

    SaveGate(Path serverDir, Settings settings, Console console) {
        this.hold = settings.flag("hold-saves");
        this.log = settings.flag("event-log") ? serverDir.resolve(EVENT_LOG) : null;
        this.console = console;
    }

    /** Appends one event line to the event log (when it is on). */
    synchronized void record(String event) {
        if (log == null) return;
        try {
            Files.writeString(log, event + "\n", StandardCharsets.UTF_8, StandardOpenOption.CREATE,
                    StandardOpenOption.APPEND);
        } catch (IOException e) {
            console.warn("fake: could not record an event: " + e.getMessage());
        }
    }

    /** With {@code hold-saves}, waits for a release; called on the server thread by {@code save-all}. */
    void awaitRelease() {
        if (!hold) return;
        console.info("fake: the save waits for \"fake release-save\"");
        releases.acquireUninterruptibly();
    }

    /** Lets one held save finish. */
    void release() { releases.release(); }

    /** Lets every save finish from now on: nothing may keep a server whose console ended from stopping. */
    void releaseAll() { releases.release(Integer.MAX_VALUE / 2); }
}
