package dev.cobbleden.fakepaper;

import dev.cobbleden.fakepaper.api.ItemStack;
import dev.cobbleden.fakepaper.api.Player;
import dev.cobbleden.fakepaper.api.World;
import java.nio.charset.StandardCharsets;
import java.util.UUID;
import org.bukkit.Material;
import org.bukkit.inventory.PlayerInventory;

/**
 * An online player, with the offline-mode id that the server derives from the name. It is a player of both
 * plugin APIs: the host's own and the Bukkit-named one.
 */
final class FakePlayer implements Player, org.bukkit.entity.Player {
    static final int SLOTS = 41;
    static final double MAX_HEALTH = 20.0;

    /** What {@code full-inventories} puts into every slot, in turn. */
    private static final String[] ASSORTED = {
        "COBBLESTONE", "DIRT", "STONE", "OAK_LOG", "OAK_PLANKS", "TORCH", "BREAD", "COOKED_BEEF", "DIAMOND_PICKAXE"};

    // Constant after construction.
    private final FakeServer server;
    private final UUID id;
    private final String name;
    private final ItemStack[] inventory = new ItemStack[SLOTS];

    // Server thread only.
    private FakeWorld world;
    private double health = MAX_HEALTH;
    private int food = 20;
    private int level;

    FakePlayer(FakeServer server, String name, FakeWorld world) {
        this.server = server;
        this.name = name;
        this.world = world;
        this.id = offlineId(name);
    }

    /** The id an offline-mode server gives a name. */
    static UUID offlineId(String name) {
        return UUID.nameUUIDFromBytes(("OfflinePlayer:" + name).getBytes(StandardCharsets.UTF_8));
    }

    /** A small starting kit, so that inventories are not all empty. */
    void giveKit() {
        inventory[0] = new ItemStack("DIAMOND_SWORD", 1);
        inventory[1] = new ItemStack("BREAD", 16);
        inventory[8] = new ItemStack("TORCH", 64);
        level = 3;
    }

    /** Every slot filled: storage with assorted stacks, then armour and a shield in the off hand. */
    void fillInventory() {
        for (int i = 0; i < 36; i++) inventory[i] = new ItemStack(ASSORTED[i % ASSORTED.length], 1 + i % 64);
        inventory[36] = new ItemStack("DIAMOND_BOOTS", 1);
        inventory[37] = new ItemStack("DIAMOND_LEGGINGS", 1);
        inventory[38] = new ItemStack("DIAMOND_CHESTPLATE", 1);
        inventory[39] = new ItemStack("DIAMOND_HELMET", 1);
        inventory[40] = new ItemStack("SHIELD", 1);
    }

    void clearInventory() { java.util.Arrays.fill(inventory, null); }

    @Override public UUID uniqueId() { return id; }

    @Override public String name() { return name; }

    @Override public World world() { return world; }

    @Override public double health() { return health; }

    @Override public double maxHealth() { return MAX_HEALTH; }

    // Sets any value, unchecked, as a damaged player file can leave it.
    void forceHealth(double health) {
        this.health = health;
    }

    @Override
    public void setHealth(double health) {
        if (!(health >= 0 && health <= MAX_HEALTH)) {
            throw new IllegalArgumentException("Health value (" + health + ") must be between 0 and " + MAX_HEALTH);
        }
        this.health = health;
    }

    @Override public int foodLevel() { return food; }

    @Override public void setFoodLevel(int level) { this.food = level; }

    @Override public int level() { return level; }

    @Override public boolean isOp() { return server.isOp(name); }

    @Override public ItemStack[] inventoryContents() { return inventory.clone(); }

    @Override public void kick(String reason) { server.disconnect(this, reason); }

    // --- the Bukkit-named API ---

    @Override public UUID getUniqueId() { return id; }

    @Override public String getName() { return name; }

    @Override public FakeWorld getWorld() { return world; }

    @Override public double getHealth() { return health; }

    @Override public double getMaxHealth() { return MAX_HEALTH; }

    @Override public int getFoodLevel() { return food; }

    @Override public int getLevel() { return level; }

    @Override
    public PlayerInventory getInventory() {
        return () -> {
            org.bukkit.inventory.ItemStack[] out = new org.bukkit.inventory.ItemStack[SLOTS];
            for (int i = 0; i < SLOTS; i++) {
                ItemStack s = inventory[i];
                if (s != null) out[i] = new org.bukkit.inventory.ItemStack(Material.valueOf(s.material()), s.amount());
            }
            return out;
        };
    }

    @Override public void kickPlayer(String message) { server.disconnect(this, message); }
}
