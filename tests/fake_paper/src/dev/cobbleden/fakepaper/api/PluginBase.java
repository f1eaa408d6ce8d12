package dev.cobbleden.fakepaper.api;

import java.nio.file.Path;
import java.util.logging.Logger;

/** Convenience base class: keeps the context and forwards the common questions to it. */
public abstract class PluginBase implements Plugin {
    private PluginContext context;

    @Override
    public final void attach(PluginContext context) {
        if (this.context != null) throw new IllegalStateException("plugin is already attached");
        this.context = context;
    }

    @Override
    public void onEnable() {}

    @Override
    public void onDisable() {}

    /** The context given by the host; throws when called before {@link #attach}. */
    public final PluginContext context() {
        if (context == null) throw new IllegalStateException("plugin is not attached yet");
        return context;
    }

    public final Server server() { return context().server(); }

    public final Logger logger() { return context().logger(); }

    public final PluginDescription description() { return context().description(); }

    public final Path dataFolder() { return context().dataFolder(); }

    public final PluginConfig config() { return context().config(); }

    public final void saveDefaultConfig() { context().saveDefaultConfig(); }

    public final boolean isEnabled() { return context().isEnabled(); }
}
