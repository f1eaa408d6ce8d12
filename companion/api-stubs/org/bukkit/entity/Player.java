package org.bukkit.entity;

import java.util.UUID;
import org.bukkit.World;
import org.bukkit.inventory.PlayerInventory;

/**
 * Compile-only stand-in for the platform's interface. The real one inherits most of these members from
 * its super-interfaces; a call names Player either way.
 */
public interface Player extends Entity {
    UUID getUniqueId();

    String getName();

    World getWorld();

    double getHealth();

    double getMaxHealth();

    void setHealth(double health);

    int getFoodLevel();

    void setFoodLevel(int level);

    int getLevel();

    boolean isOp();

    PlayerInventory getInventory();

    void kickPlayer(String message);
}
