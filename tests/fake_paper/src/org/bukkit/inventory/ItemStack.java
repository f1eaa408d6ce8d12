package org.bukkit.inventory;

import org.bukkit.Material;

/** A stack of items: a type and an amount (a class, not final, as in Bukkit). */
public class ItemStack {
    private final Material type;
    private final int amount;

    public ItemStack(Material type, int amount) {
        this.type = type;
        this.amount = amount;
    }

    public Material getType() { return type; }

    public int getAmount() { return amount; }
}
