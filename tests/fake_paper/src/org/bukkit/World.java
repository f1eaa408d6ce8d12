package org.bukkit;

import java.util.List;
import org.bukkit.entity.Entity;
import org.bukkit.entity.Player;

/** A loaded world, as Bukkit's interface has it. Server thread only. */
public interface World {
    String getName();

    List<Player> getPlayers();

    Chunk[] getLoadedChunks();

    List<Entity> getEntities();

    long getTime();

    void setTime(long time);

    boolean hasStorm();

    void setStorm(boolean storm);

    boolean isThundering();

    void setThundering(boolean thundering);
}
