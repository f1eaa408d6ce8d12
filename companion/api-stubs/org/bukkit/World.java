package org.bukkit;

import java.util.List;
import org.bukkit.entity.Entity;
import org.bukkit.entity.Player;

/** Compile-only stand-in for the platform's interface. */
public interface World {
    String getName();

    List<Player> getPlayers();

    Chunk[] getLoadedChunks();

    List<Entity> getEntities();

    long getTime();

    void setTime(long time);

    boolean hasStorm();

    void setStorm(boolean storm);

    void setThundering(boolean thundering);
}
