package dev.cobbleden.fakepaper;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.LocalTime;
import java.time.format.DateTimeFormatter;
import java.util.Locale;
import java.util.function.IntFunction;
import java.util.logging.Handler;
import java.util.logging.Level;
import java.util.logging.LogRecord;
import java.util.logging.SimpleFormatter;

/**
 * The server console. Every line goes to standard output and to {@code logs/latest.log} (UTF-8), flushed
 * line by line, in Paper's form {@code [HH:MM:SS LEVEL]: message}. Standard output and standard error are
 * written through the JVM's own {@code System.out} and {@code System.err}, so they carry whatever encoding
 * the JVM gives them, as a real server's console does: the platform encoding unless the launch options
 * say otherwise.
 * Standard error is written only on request, as a JVM or a crashing server would. Safe from any thread;
 * a broken standard output is ignored so that the server keeps running.
 */
final class Console {
    enum Severity { INFO, WARN, ERROR }

    /** How the colour codes of command answers are written: kept as §x codes, as ANSI sequences, or removed. */
    enum Colours { SECTION, ANSI, NONE }

    private static final DateTimeFormatter CLOCK = DateTimeFormatter.ofPattern("HH:mm:ss", Locale.ROOT);
    private static final int BUFFER_BYTES = 1 << 16;
    // The JVM's own streams, taken before Main replaces System.out and System.err.
    private static final PrintStream JVM_OUT = System.out;
    private static final PrintStream JVM_ERR = System.err;

    // Constant after construction.
    private final Colours colours;
    private final PrintStream stderr;

    // Guarded by itself (the lock of this object).
    private Writer stdout;
    private Writer log;

    private Console(Colours colours, Writer stdout, Writer log, PrintStream stderr) {
        this.colours = colours;
        this.stdout = stdout;
        this.log = log;
        this.stderr = stderr;
    }

    /** Opens the console; a {@code logs/latest.log} that cannot be written is reported and skipped. */
    static Console open(Path serverDir, Colours colours) {
        Writer stdout = new JvmOutWriter(JVM_OUT);
        Writer log = null;
        String logProblem = null;
        try {
            Path logs = Files.createDirectories(serverDir.resolve("logs"));
            log = Files.newBufferedWriter(logs.resolve("latest.log"), StandardCharsets.UTF_8);
        } catch (IOException e) {
            logProblem = "Could not open logs/latest.log: " + e;
        }
        Console console = new Console(colours, stdout, log, rawStderr());
        if (logProblem != null) console.warn(logProblem);
        return console;
    }

    /** The JVM's standard error, bypassing any redirection of {@code System.err}. */
    static PrintStream rawStderr() {
        return JVM_ERR;
    }

    /**
     * Collects characters and hands them to a JVM print stream at each flush (and whenever 64 KiB are
     * pending), so that the stream's own encoder turns them into bytes. A stream that reports an error is
     * taken as gone.
     */
    private static final class JvmOutWriter extends Writer {
        private final PrintStream out;
        private final StringBuilder pending = new StringBuilder();

        JvmOutWriter(PrintStream out) {
            this.out = out;
        }

        @Override
        public void write(char[] chars, int off, int len) throws IOException {
            pending.append(chars, off, len);
            if (pending.length() >= BUFFER_BYTES) flush();
        }

        @Override
        public void flush() throws IOException {
            if (pending.length() > 0) {
                out.print(pending.toString());
                pending.setLength(0);
            }
            if (out.checkError()) throw new IOException("standard output is closed");
        }

        @Override
        public void close() throws IOException {
            flush();
        }
    }

    void info(String message) { log(Severity.INFO, message); }

    void warn(String message) { log(Severity.WARN, message); }

    void error(String message) { log(Severity.ERROR, message); }

    void error(String message, Throwable thrown) { log(Severity.ERROR, message, thrown); }

    void log(Severity severity, String message) {
        plain(prefix(severity) + message);
    }

    /** A line followed by the stack trace on lines of their own, as Paper prints an exception. */
    synchronized void log(Severity severity, String message, Throwable thrown) {
        log(severity, message);
        for (String line : stackTrace(thrown)) plain(line);
    }

    /** One line exactly as given (no time or level), as the JVM and stack traces print. */
    synchronized void plain(String line) {
        write(line);
        flush();
    }

    /**
     * Writes many lines as fast as possible: they go through the buffers and are flushed once at the end.
     * Other threads' lines wait until all are written.
     */
    synchronized void bulk(int count, IntFunction<String> line) {
        for (int i = 0; i < count; i++) write(line.apply(i));
        flush();
    }

    /** One line on standard error only. */
    void stderr(String line) { stderr.println(line); }

    String prefix(Severity severity) {
        return "[" + LocalTime.now().format(CLOCK) + " " + severity + "]: ";
    }

    /** Renders a text with §x colour codes in the configured form. */
    String styled(String legacy) {
        switch (colours) {
            case SECTION: return legacy;
            case NONE: return legacy.replaceAll("§[0-9a-fk-or]", "");
            default:
                StringBuilder sb = new StringBuilder();
                for (int i = 0; i < legacy.length(); i++) {
                    char c = legacy.charAt(i);
                    String ansi = c == '§' && i + 1 < legacy.length() ? ansi(legacy.charAt(i + 1)) : null;
                    if (ansi == null) {
                        sb.append(c);
                    } else {
                        sb.append(ansi);
                        i++;
                    }
                }
                return sb.append("\u001b[m").toString();
        }
    }

    /** A java.util.logging handler that writes records here, each message prefixed with {@code tag}. */
    Handler handler(String tag) {
        return new Handler() {
            private final SimpleFormatter formatter = new SimpleFormatter();

            @Override
            public void publish(LogRecord record) {
                int level = record.getLevel().intValue();
                if (level < Level.INFO.intValue()) return;
                Severity severity = level >= Level.SEVERE.intValue() ? Severity.ERROR
                        : level >= Level.WARNING.intValue() ? Severity.WARN : Severity.INFO;
                String message = tag + formatter.formatMessage(record);
                if (record.getThrown() == null) {
                    log(severity, message);
                } else {
                    log(severity, message, record.getThrown());
                }
            }

            @Override
            public void flush() {}

            @Override
            public void close() {}
        };
    }

    /** A stream whose lines become console lines, as Paper catches what plugins print on System.out. */
    PrintStream lineStream(Severity severity, String tag) {
        OutputStream lines = new OutputStream() {
            private final ByteArrayOutputStream pending = new ByteArrayOutputStream();

            @Override
            public synchronized void write(int b) {
                if (b == '\n') {
                    String line = pending.toString(StandardCharsets.UTF_8);
                    pending.reset();
                    if (line.endsWith("\r")) line = line.substring(0, line.length() - 1);
                    log(severity, tag + line);
                } else {
                    pending.write(b);
                }
            }
        };
        return new PrintStream(lines, true, StandardCharsets.UTF_8);
    }

    /** Flushes and closes the log file; console lines after this go to standard output only. */
    synchronized void close() {
        flush();
        if (log != null) {
            try {
                log.close();
            } catch (IOException ignored) {
                // nothing more to write there
            }
            log = null;
        }
    }

    static String[] stackTrace(Throwable thrown) {
        StringWriter text = new StringWriter();
        thrown.printStackTrace(new PrintWriter(text));
        return text.toString().split("\r?\n");
    }

    private void write(String line) {
        if (stdout != null) {
            try {
                stdout.write(line);
                stdout.write('\n');
            } catch (IOException e) {
                stdout = null;  // the reader has gone; keep serving and logging
            }
        }
        if (log != null) {
            try {
                log.write(line);
                log.write('\n');
            } catch (IOException e) {
                log = null;
            }
        }
    }

    private void flush() {
        try {
            if (stdout != null) stdout.flush();
        } catch (IOException e) {
            stdout = null;
        }
        try {
            if (log != null) log.flush();
        } catch (IOException e) {
            log = null;
        }
    }

    /** The ANSI sequence the terminal appender uses for a colour or format code, or null. */
    private static String ansi(char code) {
        switch (Character.toLowerCase(code)) {
            case '0': return "\u001b[0;30;22m";
            case '1': return "\u001b[0;34;22m";
            case '2': return "\u001b[0;32;22m";
            case '3': return "\u001b[0;36;22m";
            case '4': return "\u001b[0;31;22m";
            case '5': return "\u001b[0;35;22m";
            case '6': return "\u001b[0;33;22m";
            case '7': return "\u001b[0;37;22m";
            case '8': return "\u001b[0;30;1m";
            case '9': return "\u001b[0;34;1m";
            case 'a': return "\u001b[0;32;1m";
            case 'b': return "\u001b[0;36;1m";
            case 'c': return "\u001b[0;31;1m";
            case 'd': return "\u001b[0;35;1m";
            case 'e': return "\u001b[0;33;1m";
            case 'f': return "\u001b[0;37;1m";
            case 'k': return "\u001b[5m";
            case 'l': return "\u001b[21m";
            case 'm': return "\u001b[9m";
            case 'n': return "\u001b[4m";
            case 'o': return "\u001b[3m";
            case 'r': return "\u001b[m";
            default: return null;
        }
    }
}
