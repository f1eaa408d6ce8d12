package dev.cobbleden.fakepaper;

import dev.cobbleden.fakepaper.api.Plugin;
import dev.cobbleden.fakepaper.api.PluginConfig;
import dev.cobbleden.fakepaper.api.PluginContext;
import dev.cobbleden.fakepaper.api.PluginDescription;
import dev.cobbleden.fakepaper.api.Server;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.Map;
import java.util.logging.Logger;

/** The host's record of one plugin jar: its description, class loader, instance and enabled state. */
final class LoadedPlugin implements PluginContext {
    static final String CONFIG_FILE = "config.yml";

    // Constant after construction (the instance is set once, right after construction).
    private final PluginDescription description;
    private final URLClassLoader loader;
    private final Path dataFolder;
    private final Logger logger;
    private final Server server;
    private Plugin instance;

    // Changed on the server thread only.
    private volatile boolean enabled;
    private PluginConfig config;

    LoadedPlugin(PluginDescription description, URLClassLoader loader, Path dataFolder, Logger logger, Server server) {
        this.description = description;
        this.loader = loader;
        this.dataFolder = dataFolder;
        this.logger = logger;
        this.server = server;
    }

    void setInstance(Plugin instance) { this.instance = instance; }

    void setEnabled(boolean enabled) { this.enabled = enabled; }

    URLClassLoader loader() { return loader; }

    @Override public PluginDescription description() { return description; }

    @Override public Plugin plugin() { return instance; }

    @Override public Path dataFolder() { return dataFolder; }

    @Override
    public PluginConfig config() {
        if (config == null) reloadConfig();
        return config;
    }

    @Override
    public void reloadConfig() {
        Map<String, String> defaults;
        try (InputStream in = resource(CONFIG_FILE)) {
            defaults = FlatYaml.parse(in == null ? "" : new String(in.readAllBytes(), StandardCharsets.UTF_8));
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        Map<String, String> file;
        try {
            file = FlatYaml.parse(Files.readString(dataFolder.resolve(CONFIG_FILE), StandardCharsets.UTF_8));
        } catch (NoSuchFileException e) {
            file = Map.of();
        } catch (IOException e) {
            logger.warning("Cannot load " + dataFolder.resolve(CONFIG_FILE) + ": " + e);
            file = Map.of();
        }
        config = new FlatConfig(defaults, file);
    }

    @Override
    public void saveDefaultConfig() {
        Path target = dataFolder.resolve(CONFIG_FILE);
        if (Files.exists(target)) return;
        try (InputStream in = resource(CONFIG_FILE)) {
            if (in == null) {
                throw new IllegalArgumentException("The embedded resource '" + CONFIG_FILE + "' cannot be found");
            }
            Files.createDirectories(dataFolder);
            Files.copy(in, target);
        } catch (IOException e) {
            throw new UncheckedIOException("Could not save " + target, e);
        }
    }

    @Override
    public InputStream resource(String name) throws IOException {
        URL url = loader.findResource(name);  // this jar only, never the server's own classpath
        if (url == null) return null;
        var connection = url.openConnection();
        connection.setUseCaches(false);  // do not keep the jar open past this read
        return connection.getInputStream();
    }

    @Override public Logger logger() { return logger; }

    @Override public Server server() { return server; }

    @Override public boolean isEnabled() { return enabled; }
}
