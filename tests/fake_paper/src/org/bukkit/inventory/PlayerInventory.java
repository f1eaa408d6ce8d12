package org.bukkit.inventory;

/** A player's inventory: 36 storage slots, 4 armour slots and the off hand. */
public interface PlayerInventory extends Inventory {}
