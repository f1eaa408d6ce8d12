package dev.cobbleden.fakepaper;

import dev.cobbleden.fakepaper.api.PluginContext;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.StandardOpenOption;
import java.text.DecimalFormat;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.TreeSet;

/**
 * The console commands, run on the server thread one line at a time. Answers use Paper's wording; a
 * command that is unknown or lacks its arguments gets Brigadier's two-line complaint. The {@code fake ...}
 * commands are test controls that no real server has.
 */
final class Commands {
    private static final String NUMBER = "[0-9]+(\\.[0-9]+)?";
    private static final String NAME = "[A-Za-z0-9_]{1,16}";
    private static final String USAGE = "fake: usage: fake join|leave|hurt|clear <online player> [amount], "
            + "fake join|world \"<name>\", fake storm <world> on|off, fake chat <name> <text>, fake release-save";

    // Constant after construction.
    private final FakeServer server;
    private final Console console;
    private final String[] tps;        // 1m, 5m, 15m
    private final String[][] tickTimes;  // 5s, 10s, 1m; each avg, min, max
    private final WorldSaver saver;
    private final SaveGate gate;

    // Server thread only.
    private final Set<String> whitelist = new TreeSet<>(String.CASE_INSENSITIVE_ORDER);
    private final Set<String> banned = new TreeSet<>(String.CASE_INSENSITIVE_ORDER);

    Commands(FakeServer server, Console console, Settings settings, WorldSaver saver, SaveGate gate) {
        this.server = server;
        this.console = console;
        this.saver = saver;
        this.gate = gate;
        String tpsText = settings.matching("tps", "20.0", NUMBER + "(\\s*,\\s*" + NUMBER + "){0,2}");
        this.tps = pad(tpsText.split("\\s*,\\s*"), "20.0");
        String triple = NUMBER + "(/" + NUMBER + "/" + NUMBER + ")?";
        String msptText = settings.matching(
                "mspt", "1.2/0.5/3.4, 1.1/0.5/3.4, 1.0/0.4/5.0", triple + "(\\s*,\\s*" + triple + "){0,2}");
        String[] windows = pad(msptText.split("\\s*,\\s*"), null);
        tickTimes = new String[3][];
        for (int i = 0; i < 3; i++) {
            String[] parts = windows[i].split("/");
            tickTimes[i] = parts.length == 3 ? parts : new String[] {parts[0], parts[0], parts[0]};
        }
    }

    /**
     * The test controls that the console reader carries out itself as a line arrives, while the server
     * thread may be busy: {@code fake release-save} (see {@link SaveGate}) and {@code fake chat <name> <text>},
     * which prints {@code <name> text} as the chat thread logs a player's message. False for every other
     * line, which goes to the server thread.
     */
    boolean handleAtOnce(String line) {
        String input = line.strip();
        if (input.startsWith("/")) input = input.substring(1);
        String[] args = input.split("\\s+");
        if (args.length < 2 || !args[0].equalsIgnoreCase("fake")) return false;
        if (args.length == 2 && args[1].equalsIgnoreCase("release-save")) {
            gate.release();
            info("fake: released one save");
            return true;
        }
        if (args.length > 3 && args[1].equalsIgnoreCase("chat") && args[2].matches(NAME)) {
            info("<" + args[2] + "> " + rest(input, 3));
            return true;
        }
        return false;
    }

    void dispatch(String line) {
        String input = line.strip();
        if (input.startsWith("/")) input = input.substring(1);
        if (input.isEmpty()) return;
        String[] args = input.split("\\s+");
        switch (args[0].toLowerCase(Locale.ROOT)) {
            case "tps": tps(); break;
            case "mspt": mspt(); break;
            case "say": say(input, args); break;
            case "list": list(); break;
            case "help": case "?": help(); break;
            case "stop": server.requestStop(false); break;
            case "version": case "ver": version(); break;
            case "plugins": case "pl": plugins(); break;
            case "save-all": saveAll(); break;
            case "save-off": setSaving(false); break;
            case "save-on": setSaving(true); break;
            case "tellraw": tellraw(input, args); break;
            case "whitelist": whitelist(input, args); break;
            case "op": op(input, args, true); break;
            case "deop": op(input, args, false); break;
            case "ban": ban(input, args); break;
            case "pardon": pardon(input, args); break;
            case "kick": kick(input, args); break;
            case "fake": fake(input, args); break;
            default: unknown(input);
        }
    }

    private void tps() {
        // Figures in the JVM's default locale, as the server writes them: "19,5" on a German desktop.
        DecimalFormat format = new DecimalFormat("0.0#");
        List<String> figures = new ArrayList<>();
        for (String t : tps) {
            double v = Double.parseDouble(t);
            figures.add((v > 18.0 ? "§a" : v > 16.0 ? "§e" : "§c") + format.format(v));
        }
        info(console.styled("§6TPS from last 1m, 5m, 15m: " + String.join("§6, ", figures)));
    }

    private void mspt() {
        info(console.styled("§6Server tick times §e(§7avg§e/§7min§e/§7max§e)§6 from last 5s§7,§6 10s§7,§6 1m§e:"));
        List<String> windows = new ArrayList<>();
        for (String[] w : tickTimes) windows.add(msptColour(w[0]) + "§7/" + msptColour(w[1]) + "§7/" + msptColour(w[2]));
        info(console.styled("§6◴ " + String.join("§e, ", windows)));
    }

    /** A tick time coloured and written as Paper writes it, with one decimal in the JVM's default locale. */
    private static String msptColour(String figure) {
        double v = Double.parseDouble(figure);
        return (v < 40 ? "§a" : v < 50 ? "§e" : "§c") + new DecimalFormat("########0.0").format(v);
    }

    private void say(String input, String[] args) {
        if (args.length < 2) {
            incomplete(input);
            return;
        }
        info("[Server] " + input.substring(args[0].length()).strip());
    }

    private void list() {
        List<String> names = new ArrayList<>();
        for (FakePlayer p : server.fakePlayers()) names.add(p.name());
        info("There are " + names.size() + " of a max of " + server.maxPlayers() + " players online: "
                + String.join(", ", names));
    }

    private void help() {
        info("--------- Help: Index (1/1) --------------------");
        info("Use /help [n] to get page n of help.");
        info("Commands: ban, deop, help, kick, list, mspt, op, pardon, plugins, save-all, save-off, save-on, "
                + "say, stop, tellraw, tps, version, whitelist");
    }

    private void version() {
        info("This server is running Paper version " + server.minecraftVersion() + "-" + FakeServer.BUILD + "-main@"
                + FakeServer.COMMIT + " (Implementing API version " + server.minecraftVersion() + "-R0.1-SNAPSHOT)");
    }

    private void plugins() {
        List<PluginContext> all = server.plugins();
        List<String> names = new ArrayList<>();
        for (PluginContext p : all) names.add(p.description().name() + (p.isEnabled() ? "" : " (disabled)"));
        info("Server Plugins (" + all.size() + "):");
        if (!all.isEmpty()) {
            info("Bukkit Plugins:");
            info(" - " + String.join(", ", names));
        }
    }

    private void saveAll() {
        info("Saving the game (this may take a moment!)");
        gate.awaitRelease();
        long generation = saver.saveAll();
        gate.record("saved generation " + generation);
        info("Saved the game");
    }

    private void setSaving(boolean on) {
        if (saver.setSaving(on)) {
            info(on ? "Automatic saving is now enabled" : "Automatic saving is now disabled");
        } else {
            info(on ? "Saving is already turned on" : "Saving is already turned off");
        }
    }

    private void tellraw(String input, String[] args) {
        if (args.length < 3) {
            incomplete(input);
            return;
        }
        // What the players would be shown: the JSON text after the targets, exactly as it came,
        // one line per command in fake-tellraw.jsonl in the server folder (tests read it).
        String json = input.substring(input.indexOf(args[1]) + args[1].length()).strip();
        try {
            Files.writeString(server.dir().resolve("fake-tellraw.jsonl"), json + "\n", StandardCharsets.UTF_8,
                    StandardOpenOption.CREATE, StandardOpenOption.APPEND);
        } catch (IOException e) {
            warn("fake: could not record tellraw: " + e.getMessage());
        }
        if (server.fakePlayers().isEmpty()) info("No player was found");
        // Delivered to the players; the console shows nothing.
    }

    private void whitelist(String input, String[] args) {
        String sub = args.length > 1 ? args[1].toLowerCase(Locale.ROOT) : "";
        switch (sub) {
            case "on": case "off":
                info("Whitelist is now turned " + sub);
                return;
            case "list":
                info(whitelist.isEmpty() ? "There are no whitelisted players"
                        : "There are " + whitelist.size() + " whitelisted player(s): " + String.join(", ", whitelist));
                return;
            case "add": case "remove":
                if (args.length < 3 || !args[2].matches(NAME)) break;
                if (sub.equals("add")) {
                    info(whitelist.add(args[2]) ? "Added " + args[2] + " to the whitelist" : "Player is already whitelisted");
                } else {
                    info(whitelist.remove(args[2]) ? "Removed " + args[2] + " from the whitelist" : "Player is not whitelisted");
                }
                return;
            default:
                break;
        }
        incomplete(input);
    }

    private void op(String input, String[] args, boolean op) {
        if (args.length < 2 || !args[1].matches(NAME)) {
            incomplete(input);
        } else if (!server.setOp(args[1], op)) {
            info(op ? "Nothing changed. The player already is an operator" : "Nothing changed. The player is not an operator");
        } else {
            info(op ? "Made " + args[1] + " a server operator" : "Made " + args[1] + " no longer a server operator");
        }
    }

    private void ban(String input, String[] args) {
        if (args.length < 2 || !args[1].matches(NAME)) {
            incomplete(input);
            return;
        }
        if (!banned.add(args[1])) {
            info("Nothing changed. The player is already banned");
            return;
        }
        String reason = args.length > 2 ? rest(input, 2) : "Banned by an operator.";
        info("Banned " + args[1] + ": " + reason);
        FakePlayer online = server.onlinePlayer(args[1]);
        if (online != null) server.disconnect(online, "You are banned from this server.");
    }

    private void pardon(String input, String[] args) {
        if (args.length < 2 || !args[1].matches(NAME)) {
            incomplete(input);
        } else {
            info(banned.remove(args[1]) ? "Unbanned " + args[1] : "Nothing changed. The player isn't banned");
        }
    }

    private void kick(String input, String[] args) {
        if (args.length < 2) {
            incomplete(input);
            return;
        }
        FakePlayer player = server.onlinePlayer(args[1]);
        if (player == null) {
            info("No player was found");
            return;
        }
        String reason = args.length > 2 ? rest(input, 2) : "Kicked by an operator";
        server.disconnect(player, reason);
        info("Kicked " + player.name() + ": " + reason);
    }

    /**
     * Test controls: {@code fake join|leave|hurt|clear <name> [amount]}, {@code fake join "<name>"} (any name,
     * with backslash escapes such as {@code \"} and {@code \u0001}), {@code fake world "<name>"} (loads one
     * more world) and {@code fake storm <world> on|off}.
     */
    private void fake(String input, String[] args) {
        String sub = args.length > 2 ? args[1].toLowerCase(Locale.ROOT) : "";
        String quoted = args.length > 2 && args[2].startsWith("\"") ? unescape(rest(input, 2)) : null;
        if (sub.equals("join") && quoted != null && !quoted.isEmpty()) {
            if (server.onlinePlayer(quoted) != null) {
                info("fake: " + FakeServer.quote(quoted) + " is already online");
            } else {
                server.join(quoted);
            }
            return;
        }
        if (sub.equals("world") && quoted != null && !quoted.isEmpty()) {
            if (server.fakeWorld(quoted) != null) {
                info("fake: world " + FakeServer.quote(quoted) + " is already loaded");
            } else {
                server.addWorld(quoted);
            }
            return;
        }
        if (sub.equals("storm") && args.length > 3) {
            FakeWorld world = server.fakeWorld(args[2]);
            boolean on = args[3].equalsIgnoreCase("on");
            if (world != null && (on || args[3].equalsIgnoreCase("off"))) {
                world.setStorm(on);
                world.setThundering(on);
                info("fake: storm " + (on ? "on" : "off") + " in " + world.name());
                return;
            }
        }
        String name = args.length > 2 ? args[2] : "";
        FakePlayer player = server.onlinePlayer(name);
        if (sub.equals("join") && name.matches(NAME)) {
            if (player != null) {
                info("fake: " + name + " is already online");
            } else {
                server.join(name);
            }
        } else if (sub.isEmpty() || player == null && !sub.equals("join")) {
            info(USAGE);
        } else if (sub.equals("leave")) {
            server.disconnect(player, "Disconnected");
        } else if (sub.equals("hurt") && args.length > 3 && (args[3].matches(NUMBER) || args[3].equals("NaN"))) {
            double health = player.health() - Double.parseDouble(args[3]);
            if (Double.isNaN(health)) {
                player.forceHealth(health);
            } else {
                player.setHealth(Math.max(0, health));
            }
            info("fake: " + player.name() + " now has " + player.health() + " health");
        } else if (sub.equals("clear")) {
            player.clearInventory();
            info("fake: cleared the inventory of " + player.name());
        } else {
            info(USAGE);
        }
    }

    /** The text between the first double quote and the last, with backslash escapes decoded. */
    private static String unescape(String text) {
        int end = text.lastIndexOf('"');
        String body = end > 0 ? text.substring(1, end) : text.substring(1);
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < body.length(); i++) {
            char c = body.charAt(i);
            if (c != '\\' || i + 1 == body.length()) {
                sb.append(c);
                continue;
            }
            char e = body.charAt(++i);
            if (e == 'u' && i + 4 < body.length() && body.substring(i + 1, i + 5).matches("[0-9a-fA-F]{4}")) {
                sb.append((char) Integer.parseInt(body.substring(i + 1, i + 5), 16));
                i += 4;
            } else {
                sb.append(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
            }
        }
        return sb.toString();
    }

    /** Brigadier's answer to a command it does not know: the whole input before the marker. */
    private void unknown(String input) {
        info("Unknown or incomplete command, see below for error");
        info(input + "<--[HERE]");
    }

    /** Brigadier's answer to a command that stops short: the last ten characters before the marker. */
    private void incomplete(String input) {
        info("Unknown or incomplete command, see below for error");
        info((input.length() > 10 ? "..." + input.substring(input.length() - 10) : input) + "<--[HERE]");
    }

    private void info(String message) { console.info(message); }

    private void warn(String message) { console.warn(message); }

    /** The input from its {@code n}-th word on, as typed. */
    private static String rest(String input, int n) {
        String s = input;
        for (int i = 0; i < n; i++) s = s.strip().substring(s.strip().split("\\s+")[0].length());
        return s.strip();
    }

    /** Three values: those given, the last repeated (or {@code fill} when given) for the missing ones. */
    private static String[] pad(String[] given, String fill) {
        String[] out = new String[3];
        for (int i = 0; i < 3; i++) out[i] = i < given.length ? given[i] : fill != null ? fill : given[given.length - 1];
        return out;
    }
}
