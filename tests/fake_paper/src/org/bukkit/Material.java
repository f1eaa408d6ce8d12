package org.bukkit;

/** Item and block types (the few the fake server hands out). */
public enum Material {
    AIR,
    BREAD,
    COBBLESTONE,
    COOKED_BEEF,
    DIAMOND_BOOTS,
    DIAMOND_CHESTPLATE,
    DIAMOND_HELMET,
    DIAMOND_LEGGINGS,
    DIAMOND_PICKAXE,
    DIAMOND_SWORD,
    DIRT,
    OAK_LOG,
    OAK_PLANKS,
    SHIELD,
    STONE,
    TORCH
}
