package dev.cobbleden.fakepaper.api;

import java.util.List;

/** A loaded world. Server thread only. */
public interface World {
    String name();

    /** The players in this world. */
    List<Player> players();

    int loadedChunkCount();

    int entityCount();

    /** The time of day in ticks, 0 to 23999. */
    long time();

    /** Sets the time of day; values wrap at 24000. */
    void setTime(long time);

    boolean hasStorm();

    void setStorm(boolean storm);

    boolean isThundering();

    void setThundering(boolean thundering);
}
