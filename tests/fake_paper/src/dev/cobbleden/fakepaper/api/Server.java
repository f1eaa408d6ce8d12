package dev.cobbleden.fakepaper.api;

import java.util.List;
import java.util.UUID;
import java.util.logging.Logger;

/**
 * The running server. Players, worlds and {@link #disablePlugin} belong to the server thread: call them
 * from it (schedule with {@link #scheduler} from other threads). The version texts, {@link #plugins},
 * {@link #plugin}, {@link #scheduler}, {@link #logger} and {@link #isPrimaryThread} may be called from any
 * thread.
 */
public interface Server {
    /** The software's name, {@code Paper}. */
    String name();

    /** The full version text, e.g. {@code 1.21.4-232-a1b2c3d (MC: 1.21.4)}. */
    String version();

    /** The Minecraft version alone, e.g. {@code 1.21.4}. */
    String minecraftVersion();

    int maxPlayers();

    /** The players online, in the order they joined. */
    List<Player> onlinePlayers();

    /** The online player with that id, or null. */
    Player player(UUID id);

    /** The loaded worlds; the first is the main world {@code world}. */
    List<World> worlds();

    /** The loaded world of that name, or null. */
    World world(String name);

    /** Every loaded plugin, enabled or not, in load order. */
    List<PluginContext> plugins();

    /** The loaded plugin of that name, or null. */
    PluginContext plugin(String name);

    /** Disables an enabled plugin: cancels its tasks and calls its {@code onDisable}. */
    void disablePlugin(Plugin plugin);

    Scheduler scheduler();

    /** The server's own logger (no plugin prefix). */
    Logger logger();

    /** True on the server thread. */
    boolean isPrimaryThread();
}
