package org.bukkit.entity;

/**
 * An online player. As in Bukkit most members come from the super-interfaces ({@code getHealth} from
 * {@link Damageable}, {@code getInventory} from {@link HumanEntity}), so a plugin's call naming Player
 * resolves through them, as on a real server.
 */
public interface Player extends HumanEntity {
    int getLevel();

    boolean isOp();

    void kickPlayer(String message);
}
