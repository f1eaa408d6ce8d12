package dev.cobbleden.lanternlink;

import com.sun.net.httpserver.HttpExchange;
import com.sun.net.httpserver.HttpServer;
import java.io.IOException;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.URLDecoder;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.util.HashMap;
import java.util.Map;
import java.util.UUID;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import org.bukkit.Bukkit;
import org.bukkit.World;
import org.bukkit.entity.Player;
import org.bukkit.inventory.ItemStack;
import org.bukkit.plugin.Plugin;
import org.bukkit.plugin.java.JavaPlugin;

/**
 * The panel's companion inside the game server. It serves two loopback-only HTTP routes to the panel, both
 * behind the pairing token: "/status" answers the latest snapshot of players (with inventories), loaded
 * worlds and plugins, and "/action" runs one player or world action on the server's main thread.
 *
 * <p>Threads: the request threads never touch the game. Everything that does (the repeating capture and
 * the one-off actions) runs on the main thread through the scheduler; the only value the two sides share is
 * {@link #snapshot}, a finished text replaced whole.
 *
 * <p>The jar must hold this one class: no nested, anonymous or enum-switch classes (lambdas only).
 */
public final class PanelBridge extends JavaPlugin {
    private static final String BRIDGE_VERSION = "0.1.0";
    private static final String NOT_READY = "{\"ready\":false}";
    private static final String UNAUTHORIZED = "{\"error\":\"Unauthorized\"}";
    private static final String BUSY = "{\"error\":\"Server busy or stopping\"}";
    private static final String OK = "{\"ok\":true}";
    private static final String EMPTY = "{}";
    private static final String KICK_REASON = "A server administrator removed you from the server through the panel.";
    private static final String HEX = "0123456789abcdef";
    private static final int DEFAULT_PORT = 8766;
    private static final int MIN_TOKEN_CHARS = 32;
    private static final int MAX_QUERY_CHARS = 2048;
    private static final long ACTION_WAIT_SECONDS = 5;
    private static final long CAPTURE_PERIOD_TICKS = 100;

    // Set on the main thread by onEnable, before the request threads start; cleared by onDisable.
    private HttpServer http;
    private ExecutorService executor;
    private String token = "";

    // Written by the main thread, read by the request threads.
    private volatile String snapshot = NOT_READY;

    @Override
    public void onEnable() {
        try {
            saveDefaultConfig();
            String configured = getConfig().getString("token", "");
            int port = getConfig().getInt("port", DEFAULT_PORT);
            if (configured == null || configured.length() < MIN_TOKEN_CHARS || port < 1024 || port > 65535) {
                getLogger().severe("Install or repair the companion through the panel to pair it before use. "
                        + "Missing token or invalid port.");
                Bukkit.getPluginManager().disablePlugin(this);
                return;
            }
            token = configured;
            InetAddress loopback = InetAddress.getByAddress(new byte[] {127, 0, 0, 1});
            HttpServer server = HttpServer.create(new InetSocketAddress(loopback, port), 16);
            http = server;
            ExecutorService pool = Executors.newFixedThreadPool(2, work -> {
                Thread thread = new Thread(work, "PanelBridge-HTTP");
                thread.setDaemon(true);
                return thread;
            });
            executor = pool;
            server.setExecutor(pool);
            server.createContext("/status", this::handleStatus);
            server.createContext("/action", this::handleAction);
            server.start();
            Bukkit.getScheduler().runTaskTimer(this, (Runnable) this::capture, 1L, CAPTURE_PERIOD_TICKS);
            getLogger().info("Panel bridge listening on the local host only (127.0.0.1:" + port
                    + "). Keep this port private: never forward it.");
        } catch (Throwable e) {
            // Also errors: a runtime without the built-in HTTP server fails with one.
            getLogger().severe("Bridge failed: " + (e.getMessage() != null ? e.getMessage() : e.toString()));
            Bukkit.getPluginManager().disablePlugin(this);
        }
    }

    @Override
    public void onDisable() {
        HttpServer server = http;
        http = null;
        if (server != null) server.stop(0);
        ExecutorService pool = executor;
        executor = null;
        if (pool != null) pool.shutdownNow();
    }

    // --- requests (request threads) ---

    private void handleStatus(HttpExchange exchange) throws IOException {
        try {
            if (!authorized(exchange)) {
                send(exchange, 401, UNAUTHORIZED);
            } else if (!"GET".equals(exchange.getRequestMethod())) {
                send(exchange, 405, EMPTY);
            } else {
                send(exchange, 200, snapshot);
            }
        } finally {
            exchange.close();
        }
    }

    private void handleAction(HttpExchange exchange) throws IOException {
        try {
            if (!authorized(exchange)) {
                send(exchange, 401, UNAUTHORIZED);
                return;
            }
            if (!"POST".equals(exchange.getRequestMethod())) {
                send(exchange, 405, EMPTY);
                return;
            }
            String raw = exchange.getRequestURI().getRawQuery();
            if (raw == null) raw = "";
            if (raw.length() > MAX_QUERY_CHARS) {
                send(exchange, 400, EMPTY);
                return;
            }
            Map<String, String> params;
            try {
                params = parseQuery(raw);
            } catch (IllegalArgumentException e) {  // a malformed percent-escape
                send(exchange, 400, error("Malformed query"));
                return;
            }
            CompletableFuture<String> handle = new CompletableFuture<>();
            String result;
            try {
                Bukkit.getScheduler().runTask(this, () -> runAction(handle, params));
                result = handle.get(ACTION_WAIT_SECONDS, TimeUnit.SECONDS);
            } catch (Exception e) {
                // Timed out, interrupted, or the scheduler refused the task (the plugin is stopping). A
                // task that has not started yet sees the cancellation and does nothing.
                handle.cancel(false);
                if (e instanceof InterruptedException) Thread.currentThread().interrupt();
                send(exchange, 503, BUSY);
                return;
            }
            send(exchange, result.contains("\"error\"") ? 400 : 200, result);
        } finally {
            exchange.close();
        }
    }

    /** The first X-Panel-Token header against the token, in time that does not depend on where they differ. */
    private boolean authorized(HttpExchange exchange) {
        String given = exchange.getRequestHeaders().getFirst("X-Panel-Token");
        return given != null && MessageDigest.isEqual(
                given.getBytes(StandardCharsets.UTF_8), token.getBytes(StandardCharsets.UTF_8));
    }

    /**
     * Form decoding: pairs split at "&", name and value at the first "=", both percent-decoded as UTF-8 with
     * "+" as a space; a pair without "=" has the value ""; a later name replaces an earlier one. Throws
     * IllegalArgumentException for a malformed escape.
     */
    private static Map<String, String> parseQuery(String raw) {
        Map<String, String> out = new HashMap<>();
        for (String piece : raw.split("&", -1)) {
            int eq = piece.indexOf('=');
            String name = eq < 0 ? piece : piece.substring(0, eq);
            String value = eq < 0 ? "" : piece.substring(eq + 1);
            out.put(URLDecoder.decode(name, StandardCharsets.UTF_8), URLDecoder.decode(value, StandardCharsets.UTF_8));
        }
        return out;
    }

    private static void send(HttpExchange exchange, int status, String body) throws IOException {
        byte[] bytes = body.getBytes(StandardCharsets.UTF_8);
        exchange.getResponseHeaders().set("Content-Type", "application/json; charset=utf-8");
        exchange.getResponseHeaders().set("Cache-Control", "no-store");
        exchange.sendResponseHeaders(status, bytes.length);
        try (OutputStream out = exchange.getResponseBody()) {
            out.write(bytes);
        }
    }

    // --- the game (main thread) ---

    private void runAction(CompletableFuture<String> handle, Map<String, String> params) {
        if (handle.isDone()) return;  // the request gave up before this task started
        String result;
        try {
            result = perform(params.get("action"), params.get("target"));
        } catch (RuntimeException e) {
            result = error(e.getMessage() != null ? e.getMessage() : e.toString());
        }
        handle.complete(result);
    }

    private String perform(String action, String target) {
        if (action == null || target == null) return error("Missing target or action");
        if (action.startsWith("world-")) {
            World world = Bukkit.getWorld(target);
            if (world == null) return error("World not loaded");
            if (action.equals("world-day")) {
                world.setTime(1000L);
            } else if (action.equals("world-night")) {
                world.setTime(13000L);
            } else if (action.equals("world-clear")) {
                world.setStorm(false);
                world.setThundering(false);
            } else {
                return error("Unsupported action");
            }
        } else {
            Player player = onlinePlayer(target);
            if (player == null) return error("Player offline");
            if (action.equals("heal")) {
                player.setHealth(Math.min(20.0, player.getMaxHealth()));
                player.setFoodLevel(20);
            } else if (action.equals("kick")) {
                player.kickPlayer(KICK_REASON);
            } else {
                return error("Unsupported action");
            }
        }
        capture();
        return OK;
    }

    private static Player onlinePlayer(String target) {
        UUID id;
        try {
            id = UUID.fromString(target);
        } catch (IllegalArgumentException e) {
            return null;  // not a UUID: no player has it
        }
        return Bukkit.getPlayer(id);
    }

    /** Builds the snapshot text in one pass and publishes it; on failure the previous one stays. */
    private void capture() {
        try {
            StringBuilder sb = new StringBuilder(8192);
            sb.append("{\"ready\":true,\"bridgeVersion\":");
            quote(sb, BRIDGE_VERSION);
            sb.append(",\"capturedAt\":").append(System.currentTimeMillis());
            sb.append(",\"serverVersion\":");
            quote(sb, Bukkit.getVersion());
            sb.append(",\"players\":[");
            boolean first = true;
            for (Player p : Bukkit.getOnlinePlayers()) {
                if (!first) sb.append(',');
                first = false;
                sb.append("{\"uuid\":");
                quote(sb, p.getUniqueId().toString());
                sb.append(",\"name\":");
                quote(sb, p.getName());
                sb.append(",\"world\":");
                quote(sb, p.getWorld().getName());
                sb.append(",\"health\":");
                decimal(sb, p.getHealth());
                sb.append(",\"food\":").append(p.getFoodLevel());
                sb.append(",\"level\":").append(p.getLevel());
                sb.append(",\"op\":").append(p.isOp());
                sb.append(",\"inventory\":[");
                ItemStack[] contents = p.getInventory().getContents();
                boolean firstItem = true;
                for (int slot = 0; slot < contents.length; slot++) {
                    ItemStack item = contents[slot];
                    if (item == null || item.getAmount() == 0) continue;
                    if (!firstItem) sb.append(',');
                    firstItem = false;
                    sb.append("{\"slot\":").append(slot).append(",\"material\":");
                    quote(sb, item.getType().name());
                    sb.append(",\"amount\":").append(item.getAmount()).append('}');
                }
                sb.append("]}");
            }
            sb.append("],\"worlds\":[");
            first = true;
            for (World w : Bukkit.getWorlds()) {
                if (!first) sb.append(',');
                first = false;
                sb.append("{\"name\":");
                quote(sb, w.getName());
                sb.append(",\"players\":").append(w.getPlayers().size());
                sb.append(",\"loadedChunks\":").append(w.getLoadedChunks().length);
                sb.append(",\"entities\":").append(w.getEntities().size());
                sb.append(",\"time\":").append(w.getTime());
                sb.append(",\"storm\":").append(w.hasStorm()).append('}');
            }
            sb.append("],\"plugins\":[");
            first = true;
            for (Plugin plugin : Bukkit.getPluginManager().getPlugins()) {
                if (!first) sb.append(',');
                first = false;
                sb.append("{\"name\":");
                quote(sb, plugin.getName());
                sb.append(",\"version\":");
                quote(sb, plugin.getDescription().getVersion());
                sb.append(",\"enabled\":").append(plugin.isEnabled()).append('}');
            }
            sb.append("]}");
            snapshot = sb.toString();
        } catch (RuntimeException | LinkageError e) {
            getLogger().warning("Snapshot failed: " + (e.getMessage() != null ? e.getMessage() : e.toString()));
        }
    }

    private static String error(String message) {
        StringBuilder sb = new StringBuilder("{\"error\":");
        quote(sb, message);
        return sb.append('}').toString();
    }

    /** A JSON string: backslash, quote, \n, \r, \t and other code units below 32 escaped; null as null. */
    // JSON has no NaN or infinity: such a value (a broken plugin can set
    // one) is written as null so that the rest of the snapshot stays usable.
    private static void decimal(StringBuilder sb, double value) {
        if (Double.isFinite(value)) {
            sb.append(value);
        } else {
            sb.append("null");
        }
    }

    private static void quote(StringBuilder sb, String text) {
        if (text == null) {
            sb.append("null");
            return;
        }
        sb.append('"');
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c == '\\') {
                sb.append("\\\\");
            } else if (c == '"') {
                sb.append("\\\"");
            } else if (c == '\n') {
                sb.append("\\n");
            } else if (c == '\r') {
                sb.append("\\r");
            } else if (c == '\t') {
                sb.append("\\t");
            } else if (c < 32) {
                sb.append("\\u00").append(HEX.charAt(c >> 4)).append(HEX.charAt(c & 15));
            } else {
                sb.append(c);
            }
        }
        sb.append('"');
    }
}
