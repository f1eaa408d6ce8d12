package org.bukkit.entity;

import java.util.UUID;
import org.bukkit.World;

/** Anything in a world. */
public interface Entity {
    UUID getUniqueId();

    World getWorld();
}
