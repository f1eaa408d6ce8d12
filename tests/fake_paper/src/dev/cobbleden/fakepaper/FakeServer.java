package dev.cobbleden.fakepaper;

import dev.cobbleden.fakepaper.api.Player;
import dev.cobbleden.fakepaper.api.Plugin;
import dev.cobbleden.fakepaper.api.PluginContext;
import dev.cobbleden.fakepaper.api.Scheduler;
import dev.cobbleden.fakepaper.api.Server;
import dev.cobbleden.fakepaper.api.World;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Base64;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Properties;
import java.util.Set;
import java.util.UUID;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.TimeUnit;
import java.util.function.IntFunction;
import java.util.logging.Logger;

/**
 * The server: start-up and stop as Paper logs them, the players and worlds, the plugin host, the list ping
 * and the misbehaviour switches. {@link #run} is called on the main thread, which becomes the server thread.
 */
final class FakeServer implements Server {
    static final String BUILD = "232";
    static final String COMMIT = "a1b2c3d";

    private static final Map<String, Integer> PROTOCOLS = Map.ofEntries(
            Map.entry("1.19.4", 762), Map.entry("1.20", 763), Map.entry("1.20.1", 763), Map.entry("1.20.2", 764),
            Map.entry("1.20.3", 765), Map.entry("1.20.4", 765), Map.entry("1.20.5", 766), Map.entry("1.20.6", 766),
            Map.entry("1.21", 767), Map.entry("1.21.1", 767), Map.entry("1.21.2", 768), Map.entry("1.21.3", 768),
            Map.entry("1.21.4", 769), Map.entry("1.21.5", 770), Map.entry("1.21.6", 771), Map.entry("1.21.7", 772),
            Map.entry("1.21.8", 772));

    // Constant after construction.
    private final long startNanos = System.nanoTime();
    private final Path dir;
    private final Console console;
    private final MainThread main;
    private final PluginHost plugins;
    private final Logger logger;
    private final Commands commands;
    private final WorldSaver saver;
    private final SaveGate gate;
    private final String mcVersion;
    private final int protocol;
    private final int port;
    private final String motd;
    private final int maxPlayers;
    private final boolean onlineMode;
    // Worlds are added on the server thread; other threads may read the list.
    private final List<FakeWorld> worlds = new CopyOnWriteArrayList<>();
    // The switches.
    private final long startDelayMs;
    private final long crashAfterMs;
    private final int crashExitCode;
    private final boolean newerWorld;
    private final boolean ignoreStop;
    private final int floodLines;
    private final int floodLineBytes;
    private final int floodLinesPerSecond;
    private final boolean noPing;
    private final boolean pingHang;
    private final int longLineBytes;
    private final boolean stderrLines;
    private final int exitCodeOnStop;
    private final String[] initialPlayers;
    private final int mainWorldEntities;
    private final boolean fullInventories;
    private final long freezeMs;
    private final List<String> settingProblems;

    // Players are added and removed on the server thread; other threads may read the list.
    private final List<FakePlayer> players = new CopyOnWriteArrayList<>();
    private final Set<String> ops = ConcurrentHashMap.newKeySet();  // lower-case names
    private volatile String favicon;  // data URL or null
    private volatile PingServer ping;

    /** The server folder. */
    Path dir() { return dir; }

    FakeServer(Path dir, Settings settings, Console console) {
        this.dir = dir;
        this.console = console;
        this.plugins = new PluginHost(console, this, dir.resolve("plugins"));
        this.main = new MainThread(console, plugins);
        org.bukkit.Bukkit.setServer(new BukkitLayer(this, main));
        this.logger = Logger.getAnonymousLogger();
        logger.setUseParentHandlers(false);
        logger.addHandler(console.handler(""));

        mcVersion = settings.matching("version", "1.21.4", "[0-9]+\\.[0-9]+(\\.[0-9]+)?");
        protocol = (int) settings.number("protocol", PROTOCOLS.getOrDefault(mcVersion, 769), 0, Integer.MAX_VALUE);
        startDelayMs = settings.number("start-delay-ms", 0, 0, Long.MAX_VALUE);
        crashAfterMs = settings.number("crash-after-ms", 0, 0, Long.MAX_VALUE);
        crashExitCode = (int) settings.number("crash-exit-code", 1, 0, 255);
        newerWorld = settings.flag("newer-world");
        ignoreStop = settings.flag("ignore-stop");
        floodLines = (int) settings.number("flood-lines", 0, 0, Integer.MAX_VALUE);
        floodLineBytes = (int) settings.number("flood-line-bytes", 100, 1, 1 << 24);
        floodLinesPerSecond = (int) settings.number("flood-lines-per-second", 0, 0, Integer.MAX_VALUE);
        noPing = settings.flag("no-ping");
        pingHang = settings.flag("ping-hang");
        longLineBytes = (int) settings.number("long-line-bytes", 0, 0, Integer.MAX_VALUE - 16);
        stderrLines = settings.flag("stderr-lines");
        exitCodeOnStop = (int) settings.number("exit-code-on-stop", 0, 0, 255);
        String names = settings.text("players", "");
        initialPlayers = names.isEmpty() ? new String[0] : names.split("\\s*,\\s*");
        mainWorldEntities = (int) settings.number("entities", 87, 0, 10_000_000);
        fullInventories = settings.flag("full-inventories");
        freezeMs = settings.number("freeze-ms", 0, 0, Long.MAX_VALUE);
        main.reportTaskTimes(settings.flag("task-timings"));
        saver = new WorldSaver(dir, settings, console);
        gate = new SaveGate(dir, settings, console);
        commands = new Commands(this, console, settings, saver, gate);
        settingProblems = settings.problems();

        Properties props = Settings.readProperties(dir.resolve("server.properties"));
        port = parseInt(props.getProperty("server-port"), 25565);
        maxPlayers = parseInt(props.getProperty("max-players"), 20);
        motd = props.getProperty("motd", "A Minecraft Server");
        onlineMode = !"false".equalsIgnoreCase(props.getProperty("online-mode", "true").trim());
    }

    /** Starts, ticks until stopped, stops; gives the exit code. */
    int run() {
        main.claimCurrentThread();
        if (crashAfterMs > 0) startCrashTimer();
        startConsoleReader();
        if (!start()) {
            console.close();
            return 1;
        }
        if (freezeMs > 0) {
            console.info("fake: the server thread is frozen for " + freezeMs + " ms");
            sleep(freezeMs);
            console.info("fake: the server thread is running again");
        }
        main.run(() -> worlds.forEach(FakeWorld::tick));
        shutdown();
        return exitCodeOnStop;
    }

    /** The {@code stop} command, or the end of standard input. */
    void requestStop(boolean endOfInput) {
        if (!endOfInput) console.info("Stopping the server");
        if (ignoreStop && !endOfInput) {
            console.warn("fake-paper: ignore-stop is set, so the server keeps running until it is killed");
            return;
        }
        main.requestStop();
    }

    private boolean start() {
        console.plain("Starting org.bukkit.craftbukkit.Main");
        console.info("[bootstrap] Running Java " + Runtime.version().feature() + " ("
                + System.getProperty("java.vm.name") + " " + System.getProperty("java.vm.version") + "; "
                + System.getProperty("java.vendor") + ") on " + System.getProperty("os.name") + " "
                + System.getProperty("os.version") + " (" + System.getProperty("os.arch") + ")");
        console.info("[bootstrap] Loading Paper " + mcVersion + "-" + BUILD + "-main@" + COMMIT + " for Minecraft " + mcVersion);
        for (String problem : settingProblems) console.warn("fake-paper: ignoring " + problem);
        writePaperConfig();
        plugins.loadAll();
        console.info("Loaded 1370 recipes");
        console.info("Loaded 1481 advancements");
        console.info("[MCTypeRegistry] Initialising converters for DataConverter...");
        console.info("[MCTypeRegistry] Finished initialising converters for DataConverter in 182.3ms");
        console.info("Starting minecraft server version " + mcVersion);
        console.info("Loading properties");
        console.info("This server is running Paper version " + mcVersion + "-" + BUILD + "-main@" + COMMIT
                + " (Implementing API version " + mcVersion + "-R0.1-SNAPSHOT)");
        console.info("[spark] This server bundles the spark profiler.");
        console.info("Server Ping Player Sample Count: 12");
        console.info("Using 4 threads for Netty based IO");
        console.info("Default game type: SURVIVAL");
        console.info("Generating keypair");
        console.info("Starting Minecraft server on 127.0.0.1:" + port);
        console.info("Using epoll channel type");
        console.info("Paper: Using Java compression from Velocity.");
        console.info("Paper: Using Java cipher from Velocity.");
        if (!onlineMode) {
            console.warn("**** SERVER IS RUNNING IN OFFLINE/INSECURE MODE!");
            console.warn("The server will make no attempt to authenticate usernames. Beware.");
            console.warn("While this makes the game possible to play without internet access, it also opens up "
                    + "the ability for hackers to connect with any username they choose.");
            console.warn("To change this, set \"online-mode\" to \"true\" in the server.properties file.");
        }
        readFavicon();
        console.info("Preparing level \"world\"");
        if (newerWorld) {
            console.error("Failed to start the minecraft server", new IllegalStateException(
                    "Server attempted to load chunk saved with newer version of minecraft! 4325 > 4189"));
            console.info("Stopping server");
            return false;
        }
        worlds.add(new FakeWorld(this, "world", 441, mainWorldEntities));
        worlds.add(new FakeWorld(this, "world_nether", 441, 23));
        worlds.add(new FakeWorld(this, "world_the_end", 441, 12));
        long levelStart = System.nanoTime();
        console.info("Preparing start region for dimension minecraft:overworld");
        console.info("Preparing spawn area: 0%");
        sleep(startDelayMs);
        console.info("Time elapsed: " + TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - levelStart) + " ms");
        console.info("Preparing start region for dimension minecraft:the_nether");
        console.info("Preparing start region for dimension minecraft:the_end");
        plugins.enableAll();
        console.info(String.format(Locale.ROOT, "Done preparing level \"world\" (%.3fs)", seconds(levelStart)));
        console.info("Running delayed init tasks");
        if (!noPing) {
            try {
                ping = PingServer.start(port, this::statusJson, pingHang);
            } catch (IOException e) {
                console.warn("**** FAILED TO BIND TO PORT!");
                console.warn("The exception was: " + e);
                console.warn("Perhaps a server is already running on that port?");
                shutdown();
                return false;
            }
        }
        console.info(String.format(Locale.ROOT, "Done (%.3fs)! For help, type \"help\"", seconds(startNanos)));
        for (String name : initialPlayers) commands.dispatch("fake join " + name);
        afterDone();
        return true;
    }

    /** The misbehaviours that come after start-up. */
    private void afterDone() {
        saver.start();
        if (stderrLines) {
            console.stderr(console.prefix(Console.Severity.WARN) + "fake-paper: a warning written to standard error");
            for (String line : Console.stackTrace(
                    new IllegalStateException("fake-paper: an exception written to standard error"))) {
                console.stderr(line);
            }
            console.stderr(console.prefix(Console.Severity.INFO) + "fake-paper: standard error lines done");
        }
        if (longLineBytes > 0) {
            console.plain(exactLength(console.prefix(Console.Severity.INFO) + "Long line ", longLineBytes));
            console.info("LONG LINE DONE " + longLineBytes);
        }
        if (floodLines > 0) {
            Thread flood = new Thread(() -> {
                String prefix = console.prefix(Console.Severity.INFO);
                IntFunction<String> line = i -> exactLength(
                        prefix + "Flood line " + String.format(Locale.ROOT, "%09d", i + 1) + " ", floodLineBytes);
                if (floodLinesPerSecond == 0) {
                    console.bulk(floodLines, line);
                } else {
                    // At a steady rate: whatever is due goes out every few milliseconds.
                    long start = System.nanoTime();
                    int sent = 0;
                    while (sent < floodLines) {
                        long due = Math.min(floodLines, (System.nanoTime() - start) * floodLinesPerSecond / 1_000_000_000L + 1);
                        final int from = sent;
                        if (due > sent) {
                            console.bulk((int) (due - sent), i -> line.apply(from + i));
                            sent = (int) due;
                        }
                        sleep(5);
                    }
                }
                console.info("FLOOD DONE " + floodLines);
            }, "Flood");
            flood.setDaemon(true);
            flood.start();
        }
    }

    private void shutdown() {
        console.info("Stopping server");
        plugins.disableAll();
        for (FakePlayer p : List.copyOf(players)) disconnect(p, "Server closed");
        if (ping != null) ping.close();
        console.info("Saving players");
        console.info("Saving worlds");
        // The last save: whole files, and no writes cut off by the exit.
        saver.setSaving(false);
        saver.saveAll();
        for (FakeWorld w : worlds) {
            console.info("Saving chunks for level 'ServerLevel[" + w.name() + "]'/minecraft:" + dimension(w));
            console.info("[ChunkHolderManager] Saved " + w.loadedChunkCount() + " block chunks, "
                    + w.loadedChunkCount() + " entity chunks, 0 poi chunks in world '" + w.name() + "' in 0.05s");
        }
        console.info("ThreadedAnvilChunkStorage: All dimensions are saved");
        console.info("Flushing Chunk IO");
        console.info("Closing Thread Pool");
        console.info("Closing Server");
        console.close();
    }

    private void startCrashTimer() {
        Thread timer = new Thread(() -> {
            sleep(crashAfterMs);
            console.error("Encountered an unexpected exception",
                    new IllegalStateException("fake-paper: crash-after-ms reached"));
            console.close();
            Runtime.getRuntime().halt(crashExitCode);
        }, "Crash timer");
        timer.setDaemon(true);
        timer.start();
    }

    /**
     * The encoding a server reads its console input in, as the JVM gives it: {@code stdin.encoding} on Java 25
     * and later, else the default charset (which follows {@code file.encoding}).
     */
    static Charset consoleInputCharset() {
        String name = Runtime.version().feature() >= 25 ? System.getProperty("stdin.encoding") : null;
        if (name != null) {
            try {
                return Charset.forName(name);
            } catch (IllegalArgumentException e) {
                // an unknown name: the default below
            }
        }
        return Charset.defaultCharset();
    }

    /** Reads commands from standard input and queues them for the server thread; the end stops the server. */
    private void startConsoleReader() {
        Thread reader = new Thread(() -> {
            try (BufferedReader in = new BufferedReader(new InputStreamReader(System.in, consoleInputCharset()))) {
                for (String line; (line = in.readLine()) != null; ) {
                    gate.record("received " + line);
                    if (commands.handleAtOnce(line)) continue;
                    String command = line;
                    main.submit(() -> commands.dispatch(command));
                }
            } catch (IOException e) {
                // treated as the end of input
            }
            gate.releaseAll();
            main.submit(() -> requestStop(true));
        }, "Console reader");
        reader.setDaemon(true);
        reader.start();
    }

    private void writePaperConfig() {
        Path file = dir.resolve("config").resolve("paper-global.yml");
        if (Files.exists(file)) return;
        String text = String.join("\n",
                "# This is the global configuration file for Paper.",
                "# As you can see, there's a lot to configure. Some options may impact gameplay, so use",
                "# with caution, and make sure you know what each option does before configuring.",
                "#",
                "# The world configuration options are inside their respective world folder.",
                "# The files are named paper-world.yml",
                "",
                "_version: 29",
                "chunk-loading-basic:",
                "  player-max-chunk-generate-rate: -1.0",
                "  player-max-chunk-load-rate: 100.0",
                "  player-max-chunk-send-rate: 75.0",
                "console:",
                "  enable-brigadier-completions: true",
                "  enable-brigadier-highlighting: true",
                "  has-all-permissions: false",
                "proxies:",
                "  velocity:",
                "    enabled: false",
                "watchdog:",
                "  early-warning-delay: 10000",
                "  early-warning-every: 5000",
                "");
        try {
            Files.createDirectories(file.getParent());
            Files.writeString(file, text, StandardCharsets.UTF_8);
        } catch (IOException e) {
            console.error("Could not write config/paper-global.yml: " + e);
        }
    }

    private void readFavicon() {
        Path icon = dir.resolve("server-icon.png");
        if (!Files.isRegularFile(icon)) return;
        try {
            favicon = "data:image/png;base64," + Base64.getEncoder().encodeToString(Files.readAllBytes(icon));
        } catch (IOException e) {
            console.error("Couldn't load server icon: " + e);
        }
    }

    /** The status answer of the list ping. */
    String statusJson() {
        StringBuilder sb = new StringBuilder();
        sb.append("{\"version\":{\"name\":").append(quote(name() + " " + mcVersion))
                .append(",\"protocol\":").append(protocol).append("},\"players\":{\"max\":").append(maxPlayers)
                .append(",\"online\":").append(players.size()).append(",\"sample\":[");
        int shown = 0;
        for (FakePlayer p : players) {
            if (shown++ == 12) break;
            if (shown > 1) sb.append(',');
            sb.append("{\"name\":").append(quote(p.name())).append(",\"id\":").append(quote(p.uniqueId().toString()))
                    .append('}');
        }
        sb.append("]},\"description\":{\"text\":").append(quote(motd)).append('}');
        if (favicon != null) sb.append(",\"favicon\":").append(quote(favicon));
        return sb.append('}').toString();
    }

    // --- players, for the commands ---

    FakePlayer join(String name) {
        FakePlayer player = new FakePlayer(this, name, worlds.get(0));
        player.giveKit();
        if (fullInventories) player.fillInventory();
        players.add(player);
        console.info("UUID of player " + name + " is " + player.uniqueId());
        console.info(name + "[/127.0.0.1:" + (50000 + players.size()) + "] logged in with entity id "
                + (100 + players.size()) + " at ([world]0.5, 64.0, 0.5)");
        console.info(name + " joined the game");
        return player;
    }

    void disconnect(FakePlayer player, String reason) {
        if (!players.remove(player)) return;
        console.info(player.name() + " lost connection: " + reason);
        console.info(player.name() + " left the game");
    }

    /** Loads one more world (empty, clear weather, time 0). */
    FakeWorld addWorld(String name) {
        FakeWorld world = new FakeWorld(this, name, 0, 0);
        worlds.add(world);
        console.info("Preparing level \"" + name + "\"");
        return world;
    }

    /** The loaded worlds, for the commands and the Bukkit-named API. */
    List<FakeWorld> fakeWorlds() { return List.copyOf(worlds); }

    FakeWorld fakeWorld(String name) {
        for (FakeWorld w : worlds) if (w.name().equals(name)) return w;
        return null;
    }

    /** The online players, as the commands see them. */
    List<FakePlayer> fakePlayers() { return List.copyOf(players); }

    FakePlayer onlinePlayer(String name) {
        for (FakePlayer p : players) if (p.name().equalsIgnoreCase(name)) return p;
        return null;
    }

    boolean isOp(String name) { return ops.contains(name.toLowerCase(Locale.ROOT)); }

    /** Adds or removes an operator; false when nothing changed. */
    boolean setOp(String name, boolean op) {
        String key = name.toLowerCase(Locale.ROOT);
        return op ? ops.add(key) : ops.remove(key);
    }

    PluginHost pluginHost() { return plugins; }

    // --- Server ---

    @Override public String name() { return "Paper"; }

    @Override public String version() { return mcVersion + "-" + BUILD + "-" + COMMIT + " (MC: " + mcVersion + ")"; }

    @Override public String minecraftVersion() { return mcVersion; }

    @Override public int maxPlayers() { return maxPlayers; }

    @Override public List<Player> onlinePlayers() { return List.copyOf(players); }

    @Override
    public Player player(UUID id) {
        for (FakePlayer p : players) if (p.uniqueId().equals(id)) return p;
        return null;
    }

    @Override public List<World> worlds() { return List.copyOf(worlds); }

    @Override
    public World world(String name) {
        for (FakeWorld w : worlds) if (w.name().equals(name)) return w;
        return null;
    }

    @Override public List<PluginContext> plugins() { return plugins.plugins(); }

    @Override public PluginContext plugin(String name) { return plugins.plugin(name); }

    @Override public void disablePlugin(Plugin plugin) { plugins.disable(plugin); }

    @Override public Scheduler scheduler() { return main; }

    @Override public Logger logger() { return logger; }

    @Override public boolean isPrimaryThread() { return main.isMainThread(); }

    // --- helpers ---

    private static String dimension(FakeWorld w) {
        return w.name().endsWith("_nether") ? "the_nether" : w.name().endsWith("_the_end") ? "the_end" : "overworld";
    }

    /** Pads (with "x") or cuts an ASCII text to exactly {@code bytes} characters. */
    private static String exactLength(String head, int bytes) {
        if (head.length() >= bytes) return head.substring(0, bytes);
        StringBuilder sb = new StringBuilder(bytes).append(head);
        while (sb.length() < bytes) sb.append('x');
        return sb.toString();
    }

    private static double seconds(long sinceNanos) { return (System.nanoTime() - sinceNanos) / 1e9; }

    private static int parseInt(String text, int fallback) {
        try {
            return text == null ? fallback : Integer.parseInt(text.trim());
        } catch (NumberFormatException e) {
            return fallback;
        }
    }

    private static void sleep(long ms) {
        try {
            Thread.sleep(ms);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    static String quote(String text) {
        StringBuilder sb = new StringBuilder("\"");
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            switch (c) {
                case '"': sb.append("\\\""); break;
                case '\\': sb.append("\\\\"); break;
                case '\n': sb.append("\\n"); break;
                case '\r': sb.append("\\r"); break;
                case '\t': sb.append("\\t"); break;
                default:
                    if (c < 0x20) {
                        sb.append(String.format(Locale.ROOT, "\\u%04x", (int) c));
                    } else {
                        sb.append(c);
                    }
            }
        }
        return sb.append('"').toString();
    }
}
