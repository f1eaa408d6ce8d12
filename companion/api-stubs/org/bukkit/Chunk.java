package org.bukkit;

/** Compile-only stand-in for the platform's interface. */
public interface Chunk {}
