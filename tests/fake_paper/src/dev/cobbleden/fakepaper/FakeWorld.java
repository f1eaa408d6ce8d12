package dev.cobbleden.fakepaper;

import dev.cobbleden.fakepaper.api.Player;
import dev.cobbleden.fakepaper.api.World;
import java.util.ArrayList;
import java.util.List;

/** A loaded world: a clock that advances one tick per server tick, weather, and fixed chunk and entity counts. */
final class FakeWorld implements World {
    static final long DAY_TICKS = 24000;

    // Constant after construction.
    private final String name;
    private final int loadedChunks;
    private final int entities;
    private final FakeServer server;

    // Server thread only.
    private long time;
    private boolean storm;
    private boolean thundering;

    FakeWorld(FakeServer server, String name, int loadedChunks, int entities) {
        this.server = server;
        this.name = name;
        this.loadedChunks = loadedChunks;
        this.entities = entities;
    }

    void tick() { time = (time + 1) % DAY_TICKS; }

    @Override public String name() { return name; }

    @Override
    public List<Player> players() {
        List<Player> here = new ArrayList<>();
        for (Player p : server.onlinePlayers()) if (p.world() == this) here.add(p);
        return here;
    }

    @Override public int loadedChunkCount() { return loadedChunks; }

    @Override public int entityCount() { return entities + players().size(); }

    @Override public long time() { return time; }

    @Override public void setTime(long time) { this.time = Math.floorMod(time, DAY_TICKS); }

    @Override public boolean hasStorm() { return storm; }

    @Override public void setStorm(boolean storm) { this.storm = storm; }

    @Override public boolean isThundering() { return thundering; }

    @Override public void setThundering(boolean thundering) { this.thundering = thundering; }
}
