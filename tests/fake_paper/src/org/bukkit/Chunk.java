package org.bukkit;

/** A loaded chunk. */
public interface Chunk {
    int getX();

    int getZ();

    World getWorld();
}
