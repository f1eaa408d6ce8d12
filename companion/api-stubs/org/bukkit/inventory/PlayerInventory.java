package org.bukkit.inventory;

/** Compile-only stand-in for the platform's interface. */
public interface PlayerInventory extends Inventory {}
