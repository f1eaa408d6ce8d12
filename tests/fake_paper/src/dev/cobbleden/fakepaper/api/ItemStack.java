package dev.cobbleden.fakepaper.api;

/** A stack of items: the material's constant name (e.g. {@code DIAMOND_SWORD}) and the amount. */
public record ItemStack(String material, int amount) {}
