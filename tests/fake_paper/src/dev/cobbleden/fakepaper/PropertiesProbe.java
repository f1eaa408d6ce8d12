package dev.cobbleden.fakepaper;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.HexFormat;
import java.util.Map;
import java.util.Properties;
import java.util.TreeMap;

/**
 * Prints what the game reads from a properties file: one line per key, in key order, holding the key and
 * the value as hexadecimal UTF-8 separated by a space, so that no console encoding stands between the
 * reader and the test. Run as {@code java -cp server.jar dev.cobbleden.fakepaper.PropertiesProbe FILE}.
 */
public final class PropertiesProbe {
    private PropertiesProbe() {}

    public static void main(String[] args) {
        Properties props = Settings.readProperties(Path.of(args[0]));
        Map<String, String> sorted = new TreeMap<>();
        for (String key : props.stringPropertyNames()) sorted.put(key, props.getProperty(key));
        HexFormat hex = HexFormat.of();
        StringBuilder out = new StringBuilder();
        for (Map.Entry<String, String> e : sorted.entrySet()) {
            out.append('k').append(hex.formatHex(e.getKey().getBytes(StandardCharsets.UTF_8)))
                    .append(" v").append(hex.formatHex(e.getValue().getBytes(StandardCharsets.UTF_8))).append('\n');
        }
        System.out.print(out);
        System.out.flush();
    }
}
