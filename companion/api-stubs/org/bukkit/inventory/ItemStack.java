package org.bukkit.inventory;

import org.bukkit.Material;

/** Compile-only stand-in for the platform's class. */
public class ItemStack {
    public Material getType() { throw new UnsupportedOperationException(); }

    public int getAmount() { throw new UnsupportedOperationException(); }
}
