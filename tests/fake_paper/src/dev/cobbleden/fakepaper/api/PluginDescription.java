package dev.cobbleden.fakepaper.api;

/**
 * The plugin's {@code plugin.yml}: name, version, main class, API version and description. The
 * optional parts are empty text when the file does not give them.
 */
public record PluginDescription(String name, String version, String main, String apiVersion, String description) {
    /** The form the console uses, e.g. {@code Sample v1.0}. */
    public String fullName() { return name + " v" + version; }
}
