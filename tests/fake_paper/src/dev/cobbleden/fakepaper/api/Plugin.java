package dev.cobbleden.fakepaper.api;

/**
 * A plugin as the host sees it. The host creates the plugin's main class through its public no-argument
 * constructor, then calls, on the server thread and in this order: {@link #attach} once, {@link #onLoad}
 * once, {@link #onEnable} when the worlds are loaded, and {@link #onDisable} when the plugin is disabled or
 * the server stops. A plugin is enabled from just before {@code onEnable} until just before
 * {@code onDisable}; a plugin whose {@code onEnable} throws is disabled at once.
 *
 * <p>Most plugins extend {@link PluginBase}; a compatibility base class for another plugin API can
 * implement this interface directly and keep the context itself.
 */
public interface Plugin {
    /** Hands the plugin its context. Called exactly once, before any other method. */
    void attach(PluginContext context);

    /** Called once after loading, before the worlds exist. */
    default void onLoad() {}

    void onEnable();

    void onDisable();
}
