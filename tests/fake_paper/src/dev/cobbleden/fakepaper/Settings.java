package dev.cobbleden.fakepaper;

import java.io.IOException;
import java.io.StringReader;
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Properties;

/**
 * The test switches: {@code fake-paper.properties} in the server folder first, then environment variables
 * {@code FAKE_PAPER_<KEY>} (key upper-cased, "-" as "_"). Unknown keys are ignored; a value that does not
 * parse is reported once as a warning and the default is used.
 */
final class Settings {
    static final String FILE_NAME = "fake-paper.properties";

    private final Properties file;
    private final Map<String, String> env;
    private final List<String> problems = new ArrayList<>();

    private Settings(Properties file, Map<String, String> env) {
        this.file = file;
        this.env = env;
    }

    static Settings load(Path serverDir, Map<String, String> env) {
        return new Settings(readProperties(serverDir.resolve(FILE_NAME)), env);
    }

    /** The raw value, or null when neither the file nor the environment sets it. */
    String raw(String key) {
        String value = file.getProperty(key);
        if (value == null) value = env.get("FAKE_PAPER_" + key.toUpperCase(Locale.ROOT).replace('-', '_'));
        return value == null ? null : value.trim();
    }

    String text(String key, String fallback) {
        String value = raw(key);
        return value == null || value.isEmpty() ? fallback : value;
    }

    boolean flag(String key) {
        String value = raw(key);
        if (value == null || value.isEmpty()) return false;
        switch (value.toLowerCase(Locale.ROOT)) {
            case "true": case "yes": case "on": case "1": return true;
            case "false": case "no": case "off": case "0": return false;
            default:
                problems.add(key + "=" + value + " (not true or false)");
                return false;
        }
    }

    /** One of {@code choices} (compared without case), or {@code fallback}. */
    String choice(String key, String fallback, String... choices) {
        String value = raw(key);
        if (value == null || value.isEmpty()) return fallback;
        for (String c : choices) if (c.equalsIgnoreCase(value)) return c;
        problems.add(key + "=" + value + " (not one of " + String.join(", ", choices) + ")");
        return fallback;
    }

    /** A text matching {@code pattern}, or {@code fallback}. */
    String matching(String key, String fallback, String pattern) {
        String value = raw(key);
        if (value == null || value.isEmpty()) return fallback;
        if (value.matches(pattern)) return value;
        problems.add(key + "=" + value + " (not in the expected form)");
        return fallback;
    }

    long number(String key, long fallback, long min, long max) {
        String value = raw(key);
        if (value == null || value.isEmpty()) return fallback;
        try {
            long n = Long.parseLong(value);
            if (n >= min && n <= max) return n;
        } catch (NumberFormatException e) {
            // reported below
        }
        problems.add(key + "=" + value + " (not a whole number from " + min + " to " + max + ")");
        return fallback;
    }

    /** The problems met so far; the caller prints them as warnings. */
    List<String> problems() { return problems; }

    /**
     * Reads a Java properties file the way the game does: as UTF-8, or as ISO-8859-1 when the bytes are
     * not UTF-8. A missing or unreadable file gives no properties.
     */
    static Properties readProperties(Path path) {
        Properties props = new Properties();
        byte[] bytes;
        try {
            bytes = Files.readAllBytes(path);
        } catch (IOException e) {
            return props;
        }
        String text;
        try {
            text = StandardCharsets.UTF_8.newDecoder()
                    .onMalformedInput(CodingErrorAction.REPORT)
                    .onUnmappableCharacter(CodingErrorAction.REPORT)
                    .decode(ByteBuffer.wrap(bytes)).toString();
        } catch (CharacterCodingException e) {
            text = new String(bytes, StandardCharsets.ISO_8859_1);
        }
        try {
            props.load(new StringReader(text));
        } catch (IOException | IllegalArgumentException ignored) {
            // a malformed unicode escape: keep what was read before it
        }
        return props;
    }
}
