package dev.cobbleden.fakepaper.api;

import java.util.UUID;

/** An online player. Server thread only. */
public interface Player {
    UUID uniqueId();

    String name();

    World world();

    double health();

    double maxHealth();

    /** Sets the health; throws IllegalArgumentException outside 0 to {@link #maxHealth}. */
    void setHealth(double health);

    int foodLevel();

    void setFoodLevel(int level);

    /** The experience level. */
    int level();

    boolean isOp();

    /**
     * A copy of the inventory's slots, by index (41 slots: 36 storage, 4 armour, off hand); an empty slot
     * is null.
     */
    ItemStack[] inventoryContents();

    /** Disconnects the player with that reason. */
    void kick(String reason);
}
