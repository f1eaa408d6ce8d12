package dev.cobbleden.fakepaper.api;

import java.util.Set;

/**
 * A plugin's flat configuration: top-level {@code key: value} pairs of a YAML file. Nested sections and
 * lists are not interpreted; their keys are absent.
 */
public interface PluginConfig {
    boolean contains(String key);

    /** The value as text, or {@code fallback} when the key is absent. */
    String getString(String key, String fallback);

    /** The value as a whole number, or {@code fallback} when absent or not a number. */
    int getInt(String key, int fallback);

    /** True for {@code true}, {@code yes} and {@code on} (any case); {@code fallback} when absent. */
    boolean getBoolean(String key, boolean fallback);

    Set<String> keys();
}
