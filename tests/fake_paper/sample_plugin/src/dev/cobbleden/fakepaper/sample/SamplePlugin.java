package dev.cobbleden.fakepaper.sample;

import dev.cobbleden.fakepaper.api.PluginBase;
import dev.cobbleden.fakepaper.api.ScheduledTask;

/**
 * Exercises the plugin host: the default configuration, the logger, and a timer on the server thread that
 * cancels itself after a configured number of runs.
 */
public final class SamplePlugin extends PluginBase {
    private int runs;

    @Override
    public void onEnable() {
        saveDefaultConfig();
        logger().info(config().getString("greeting", "(no greeting)"));
        logger().info("Running on " + server().name() + " " + server().version() + " with "
                + server().worlds().size() + " worlds, main world " + server().worlds().get(0).name());
        int wanted = config().getInt("timer-runs", 3);
        ScheduledTask[] timer = new ScheduledTask[1];
        timer[0] = server().scheduler().runTaskTimer(this, () -> {
            runs++;
            if (runs == wanted) {
                logger().info("Timer ran " + runs + " times"
                        + (server().isPrimaryThread() ? " on the server thread" : " OFF the server thread"));
                timer[0].cancel();
            }
        }, 1, 2);
    }

    @Override
    public void onDisable() {
        logger().info("Goodbye after " + runs + " timer runs");
    }
}
