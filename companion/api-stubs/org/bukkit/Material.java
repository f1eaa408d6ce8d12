package org.bukkit;

/** Compile-only stand-in for the platform's enum (the plugin only takes a constant's name). */
public enum Material {
    AIR
}
