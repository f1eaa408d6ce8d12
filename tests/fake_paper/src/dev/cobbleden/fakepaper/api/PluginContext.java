package dev.cobbleden.fakepaper.api;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Path;
import java.util.logging.Logger;

/**
 * What the host knows about one loaded plugin, and the services it offers to it. One per plugin, made by
 * the host. {@link #description}, {@link #plugin}, {@link #dataFolder}, {@link #logger}, {@link #server} and
 * {@link #isEnabled} may be called from any thread; the configuration methods from the server thread.
 */
public interface PluginContext {
    PluginDescription description();

    /** The plugin's instance (its main class). */
    Plugin plugin();

    /** The plugin's own folder, {@code plugins/<name>}; not created until something is saved in it. */
    Path dataFolder();

    /**
     * The plugin's configuration: {@code config.yml} in the data folder, falling back to the
     * {@code config.yml} inside the plugin's jar for keys the file does not have. Read on first use and
     * by {@link #reloadConfig}.
     */
    PluginConfig config();

    void reloadConfig();

    /** Copies the jar's {@code config.yml} into the data folder unless a file is already there. */
    void saveDefaultConfig();

    /** Opens a file stored inside the plugin's jar; null when there is none of that name. */
    InputStream resource(String name) throws IOException;

    /** Logs as the plugin: each line is prefixed with {@code [Name]}. */
    Logger logger();

    Server server();

    boolean isEnabled();
}
