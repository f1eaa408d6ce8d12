package dev.cobbleden.fakepaper;

import dev.cobbleden.fakepaper.api.PluginConfig;
import dev.cobbleden.fakepaper.api.PluginContext;
import dev.cobbleden.fakepaper.api.PluginDescription;
import dev.cobbleden.fakepaper.api.ScheduledTask;
import java.io.File;
import java.util.ArrayList;
import java.util.Collection;
import java.util.List;
import java.util.Map;
import java.util.UUID;
import java.util.concurrent.ConcurrentHashMap;
import java.util.logging.Logger;
import org.bukkit.Server;
import org.bukkit.World;
import org.bukkit.configuration.file.FileConfiguration;
import org.bukkit.configuration.file.YamlConfiguration;
import org.bukkit.entity.Player;
import org.bukkit.plugin.Plugin;
import org.bukkit.plugin.PluginBase;
import org.bukkit.plugin.PluginDescriptionFile;
import org.bukkit.plugin.PluginManager;
import org.bukkit.scheduler.BukkitScheduler;
import org.bukkit.scheduler.BukkitTask;

/**
 * The Bukkit-named platform API over the fake server: the {@link Server} behind {@code Bukkit}, its plugin
 * manager and its scheduler. Players and worlds are the server's own {@link FakePlayer} and
 * {@link FakeWorld}, which implement both APIs; plugins built on {@code JavaPlugin} are the host's plugins;
 * a plugin written against the host's own API appears here through a small adapter.
 */
final class BukkitLayer implements Server, PluginManager, BukkitScheduler {
    // Constant after construction.
    private final FakeServer server;
    private final MainThread main;
    private final Map<PluginContext, Plugin> adapters = new ConcurrentHashMap<>();

    BukkitLayer(FakeServer server, MainThread main) {
        this.server = server;
        this.main = main;
    }

    // --- Server ---

    @Override public String getName() { return server.name(); }

    @Override public String getVersion() { return server.version(); }

    @Override public String getBukkitVersion() { return server.minecraftVersion() + "-R0.1-SNAPSHOT"; }

    @Override public Collection<? extends Player> getOnlinePlayers() { return server.fakePlayers(); }

    @Override public int getMaxPlayers() { return server.maxPlayers(); }

    @Override public List<World> getWorlds() { return new ArrayList<>(server.fakeWorlds()); }

    @Override
    public Player getPlayer(UUID id) {
        for (FakePlayer p : server.fakePlayers()) if (p.uniqueId().equals(id)) return p;
        return null;
    }

    @Override
    public World getWorld(String name) {
        for (FakeWorld w : server.fakeWorlds()) if (w.name().equals(name)) return w;
        return null;
    }

    @Override public PluginManager getPluginManager() { return this; }

    @Override public BukkitScheduler getScheduler() { return this; }

    @Override public Logger getLogger() { return server.logger(); }

    @Override public boolean isPrimaryThread() { return server.isPrimaryThread(); }

    // --- PluginManager ---

    @Override
    public Plugin[] getPlugins() {
        List<PluginContext> contexts = server.plugins();
        Plugin[] out = new Plugin[contexts.size()];
        for (int i = 0; i < out.length; i++) out[i] = bukkitPlugin(contexts.get(i));
        return out;
    }

    @Override
    public Plugin getPlugin(String name) {
        PluginContext context = server.plugin(name);
        return context == null ? null : bukkitPlugin(context);
    }

    @Override
    public boolean isPluginEnabled(String name) {
        PluginContext context = server.plugin(name);
        return context != null && context.isEnabled();
    }

    @Override
    public void disablePlugin(Plugin plugin) { server.disablePlugin(hostPlugin(plugin)); }

    // --- BukkitScheduler ---

    @Override
    public BukkitTask runTask(Plugin plugin, Runnable task) {
        return handle(main.runTask(hostPlugin(plugin), task));
    }

    @Override
    public BukkitTask runTaskLater(Plugin plugin, Runnable task, long delay) {
        return handle(main.runTaskLater(hostPlugin(plugin), task, delay));
    }

    @Override
    public BukkitTask runTaskTimer(Plugin plugin, Runnable task, long delay, long period) {
        return handle(main.runTaskTimer(hostPlugin(plugin), task, delay, period));
    }

    // --- helpers ---

    private Plugin bukkitPlugin(PluginContext context) {
        if (context.plugin() instanceof Plugin p) return p;
        return adapters.computeIfAbsent(context, Adapter::new);
    }

    private static dev.cobbleden.fakepaper.api.Plugin hostPlugin(Plugin plugin) {
        if (plugin == null) throw new IllegalArgumentException("Plugin cannot be null");
        if (plugin instanceof dev.cobbleden.fakepaper.api.Plugin p) return p;
        if (plugin instanceof Adapter a) return a.context.plugin();
        throw new IllegalArgumentException("Plugin " + plugin.getName() + " is not loaded by this server");
    }

    private BukkitTask handle(ScheduledTask task) {
        return new BukkitTask() {
            @Override public int getTaskId() { return task.taskId(); }

            @Override
            public Plugin getOwner() {
                for (PluginContext c : server.plugins()) if (c.plugin() == task.owner()) return bukkitPlugin(c);
                return null;
            }

            @Override public boolean isSync() { return true; }

            @Override public boolean isCancelled() { return task.isCancelled(); }

            @Override public void cancel() { task.cancel(); }
        };
    }

    /** A plugin written against the host's own API, as Bukkit's plugin manager lists it. */
    private static final class Adapter extends PluginBase {
        final PluginContext context;
        private final PluginDescriptionFile description;

        Adapter(PluginContext context) {
            this.context = context;
            PluginDescription d = context.description();
            description = new PluginDescriptionFile(d.name(), d.version(), d.main(), d.apiVersion(), d.description());
        }

        @Override public PluginDescriptionFile getDescription() { return description; }

        @Override public boolean isEnabled() { return context.isEnabled(); }

        @Override public File getDataFolder() { return context.dataFolder().toFile(); }

        @Override
        public FileConfiguration getConfig() {
            PluginConfig config = context.config();
            return new YamlConfiguration(config);
        }

        @Override public void saveDefaultConfig() { context.saveDefaultConfig(); }

        @Override public Logger getLogger() { return context.logger(); }

        @Override public Server getServer() { return org.bukkit.Bukkit.getServer(); }

        // The host calls the plugin's own lifecycle methods.
        @Override public void onLoad() {}

        @Override public void onEnable() {}

        @Override public void onDisable() {}
    }
}
