package dev.cobbleden.fakepaper;

import dev.cobbleden.fakepaper.api.Plugin;
import dev.cobbleden.fakepaper.api.PluginContext;
import dev.cobbleden.fakepaper.api.PluginDescription;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.logging.Logger;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/**
 * Loads {@code plugins/*.jar} (those whose {@code plugin.yml} names a name, version and main class), each in
 * its own class loader whose parent is the server's, so plugins see the {@code api} package; enables them
 * after the worlds and disables them, in reverse order, at stop. Loading and state changes happen on the
 * server thread; the plugin list may be read from any thread.
 */
final class PluginHost implements MainThread.Owners {
    private static final String PREFIX = "[PluginInitializerManager] ";

    /** A jar that is not a plugin we can load, with the reason. */
    private static final class InvalidPluginException extends Exception {
        private static final long serialVersionUID = 1L;

        InvalidPluginException(String message) { super(message); }
    }

    // Constant after construction.
    private final Console console;
    private final FakeServer server;
    private final Path folder;

    private final List<LoadedPlugin> plugins = new CopyOnWriteArrayList<>();

    PluginHost(Console console, FakeServer server, Path folder) {
        this.console = console;
        this.server = server;
        this.folder = folder;
    }

    /** Reads every plugin jar, creates the main classes and calls their {@code onLoad}. */
    void loadAll() {
        console.info(PREFIX + "Initializing plugins...");
        for (Path jar : jars()) {
            try {
                plugins.add(load(jar));
            } catch (InvalidPluginException e) {
                console.error("Could not load '" + folder.getFileName().resolve(jar.getFileName())
                        + "' in folder '" + folder.getFileName() + "': " + e.getMessage());
            } catch (Exception | LinkageError e) {
                console.error("Could not load '" + folder.getFileName().resolve(jar.getFileName())
                        + "' in folder '" + folder.getFileName() + "'", e);
            }
        }
        console.info(PREFIX + "Initialized " + plugins.size() + " plugin" + (plugins.size() == 1 ? "" : "s"));
        if (!plugins.isEmpty()) {
            List<String> names = new ArrayList<>();
            for (LoadedPlugin p : plugins) names.add(p.description().name() + " (" + p.description().version() + ")");
            console.info(PREFIX + "Bukkit plugins (" + plugins.size() + "):");
            console.info(" - " + String.join(", ", names));
        }
        for (LoadedPlugin p : plugins) {
            console.info("[" + p.description().name() + "] Loading server plugin " + p.description().fullName());
            try {
                p.plugin().onLoad();
            } catch (Throwable e) {
                console.error("Error initializing plugin '" + p.description().name() + "'", e);
            }
        }
    }

    void enableAll() {
        for (LoadedPlugin p : plugins) enable(p);
    }

    void disableAll() {
        List<LoadedPlugin> reversed = new ArrayList<>(plugins);
        Collections.reverse(reversed);
        for (LoadedPlugin p : reversed) disable(p);
        for (LoadedPlugin p : reversed) {
            try {
                p.loader().close();
            } catch (IOException ignored) {
                // the process is ending
            }
        }
    }

    void disable(Plugin plugin) {
        LoadedPlugin p = find(plugin);
        if (p != null) disable(p);
    }

    List<PluginContext> plugins() { return List.copyOf(plugins); }

    PluginContext plugin(String name) {
        for (LoadedPlugin p : plugins) if (p.description().name().equals(name)) return p;
        return null;
    }

    @Override
    public boolean isEnabled(Plugin plugin) {
        LoadedPlugin p = find(plugin);
        return p != null && p.isEnabled();
    }

    @Override
    public String fullName(Plugin plugin) {
        LoadedPlugin p = find(plugin);
        return p == null ? String.valueOf(plugin) : p.description().fullName();
    }

    private LoadedPlugin find(Plugin plugin) {
        for (LoadedPlugin p : plugins) if (p.plugin() == plugin) return p;
        return null;
    }

    private void enable(LoadedPlugin p) {
        if (p.isEnabled()) return;
        console.info("[" + p.description().name() + "] Enabling " + p.description().fullName());
        p.setEnabled(true);
        try {
            p.plugin().onEnable();
        } catch (Throwable e) {
            console.error("Error occurred while enabling " + p.description().fullName() + " (Is it up to date?)", e);
            disable(p);
        }
    }

    private void disable(LoadedPlugin p) {
        if (!p.isEnabled()) return;
        console.info("[" + p.description().name() + "] Disabling " + p.description().fullName());
        p.setEnabled(false);  // its scheduled tasks stop running from here on
        try {
            p.plugin().onDisable();
        } catch (Throwable e) {
            console.error("Error occurred (in the plugin loader) while disabling "
                    + p.description().fullName() + " (Is it up to date?)", e);
        }
    }

    private List<Path> jars() {
        List<Path> jars = new ArrayList<>();
        if (!Files.isDirectory(folder)) return jars;
        try (DirectoryStream<Path> dir = Files.newDirectoryStream(folder, "*.jar")) {
            for (Path p : dir) if (Files.isRegularFile(p)) jars.add(p);
        } catch (IOException e) {
            console.error("Could not read the plugins folder: " + e);
        }
        Collections.sort(jars);
        return jars;
    }

    private LoadedPlugin load(Path jar) throws Exception {
        PluginDescription description = describe(jar);
        if (plugin(description.name()) != null) {
            throw new InvalidPluginException("Ambiguous plugin name '" + description.name() + "'");
        }
        URLClassLoader loader = new URLClassLoader(
                "plugin " + description.name(), new URL[] {jar.toUri().toURL()}, PluginHost.class.getClassLoader());
        try {
            Class<?> main = Class.forName(description.main(), true, loader);
            if (!Plugin.class.isAssignableFrom(main)) {
                throw new InvalidPluginException(
                        "main class '" + description.main() + "' does not implement " + Plugin.class.getName());
            }
            Logger logger = Logger.getAnonymousLogger();
            logger.setUseParentHandlers(false);
            logger.addHandler(console.handler("[" + description.name() + "] "));
            LoadedPlugin loaded = new LoadedPlugin(
                    description, loader, folder.resolve(description.name()), logger, server);
            Plugin instance = main.asSubclass(Plugin.class).getDeclaredConstructor().newInstance();
            loaded.setInstance(instance);
            instance.attach(loaded);
            return loaded;
        } catch (Exception | LinkageError e) {
            loader.close();
            throw e;
        }
    }

    private static PluginDescription describe(Path jar) throws InvalidPluginException {
        Map<String, String> yaml;
        try (ZipFile zip = new ZipFile(jar.toFile())) {
            ZipEntry entry = zip.getEntry("plugin.yml");
            if (entry == null) throw new InvalidPluginException("Jar does not contain plugin.yml");
            try (InputStream in = zip.getInputStream(entry)) {
                yaml = FlatYaml.parse(new String(in.readAllBytes(), StandardCharsets.UTF_8));
            }
        } catch (IOException e) {
            throw new InvalidPluginException("Cannot read the jar: " + e.getMessage());
        }
        String name = yaml.getOrDefault("name", "");
        String version = yaml.getOrDefault("version", "");
        String main = yaml.getOrDefault("main", "");
        if (!name.matches("[A-Za-z0-9 _.-]+")) throw new InvalidPluginException("name '" + name + "' is invalid");
        if (version.isEmpty()) throw new InvalidPluginException("version is not defined");
        if (main.isEmpty()) throw new InvalidPluginException("main is not defined");
        return new PluginDescription(name, version, main,
                yaml.getOrDefault("api-version", ""), yaml.getOrDefault("description", ""));
    }
}
