package org.bukkit.entity;

import org.bukkit.inventory.PlayerInventory;

/** A human: a name, an inventory and hunger. */
public interface HumanEntity extends LivingEntity {
    String getName();

    PlayerInventory getInventory();

    int getFoodLevel();

    void setFoodLevel(int level);
}
