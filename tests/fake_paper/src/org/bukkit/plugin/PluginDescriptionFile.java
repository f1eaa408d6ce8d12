package org.bukkit.plugin;

/** What plugin.yml says (a final class, as in Bukkit). */
public final class PluginDescriptionFile {
    private final String name;
    private final String version;
    private final String main;
    private final String apiVersion;
    private final String description;

    public PluginDescriptionFile(String name, String version, String main, String apiVersion, String description) {
        this.name = name;
        this.version = version;
        this.main = main;
        this.apiVersion = apiVersion.isEmpty() ? null : apiVersion;
        this.description = description.isEmpty() ? null : description;
    }

    public String getName() { return name; }

    public String getVersion() { return version; }

    public String getMain() { return main; }

    public String getAPIVersion() { return apiVersion; }

    public String getDescription() { return description; }

    public String getFullName() { return name + " v" + version; }
}
