package org.bukkit.inventory;

/** An inventory. */
public interface Inventory {
    /** A copy of the slots by index; an empty slot is null. */
    ItemStack[] getContents();
}
