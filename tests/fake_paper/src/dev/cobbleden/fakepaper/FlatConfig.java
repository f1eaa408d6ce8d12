package dev.cobbleden.fakepaper;

import dev.cobbleden.fakepaper.api.PluginConfig;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.Locale;
import java.util.Map;
import java.util.Set;

/** A plugin configuration: the values of its file over the defaults from its jar. Immutable. */
final class FlatConfig implements PluginConfig {
    private final Map<String, String> values;

    FlatConfig(Map<String, String> defaults, Map<String, String> file) {
        Map<String, String> merged = new LinkedHashMap<>(defaults);
        merged.putAll(file);
        values = Collections.unmodifiableMap(merged);
    }

    @Override public boolean contains(String key) { return values.containsKey(key); }

    @Override
    public String getString(String key, String fallback) {
        String value = values.get(key);
        return value == null ? fallback : value;
    }

    @Override
    public int getInt(String key, int fallback) {
        try {
            return Integer.parseInt(values.getOrDefault(key, "").trim());
        } catch (NumberFormatException e) {
            return fallback;
        }
    }

    @Override
    public boolean getBoolean(String key, boolean fallback) {
        String value = values.get(key);
        if (value == null) return fallback;
        String v = value.trim().toLowerCase(Locale.ROOT);
        return v.equals("true") || v.equals("yes") || v.equals("on");
    }

    @Override public Set<String> keys() { return values.keySet(); }
}
