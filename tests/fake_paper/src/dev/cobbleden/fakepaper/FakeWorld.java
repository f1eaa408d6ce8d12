package dev.cobbleden.fakepaper;

import dev.cobbleden.fakepaper.api.Player;
import dev.cobbleden.fakepaper.api.World;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.UUID;
import org.bukkit.Chunk;
import org.bukkit.entity.Entity;

/**
 * A loaded world: a clock that advances one tick per server tick, weather, and fixed chunks and entities
 * (besides the players in it). It is a world of both plugin APIs: the host's own and the Bukkit-named one.
 */
final class FakeWorld implements World, org.bukkit.World {
    static final long DAY_TICKS = 24000;

    // Constant after construction.
    private final String name;
    private final FakeServer server;
    private final Chunk[] chunks;
    private final List<Entity> entities;

    // Server thread only.
    private long time;
    private boolean storm;
    private boolean thundering;

    FakeWorld(FakeServer server, String name, int loadedChunks, int entities) {
        this.server = server;
        this.name = name;
        this.chunks = new Chunk[loadedChunks];
        int side = (int) Math.ceil(Math.sqrt(loadedChunks));
        for (int i = 0; i < loadedChunks; i++) chunks[i] = chunk(i % Math.max(1, side), i / Math.max(1, side));
        this.entities = new ArrayList<>(entities);
        for (int i = 0; i < entities; i++) this.entities.add(entity(new UUID(0x5eed, i)));
    }

    void tick() { time = (time + 1) % DAY_TICKS; }

    @Override public String name() { return name; }

    @Override
    public List<Player> players() { return new ArrayList<>(here()); }

    @Override public int loadedChunkCount() { return chunks.length; }

    @Override public int entityCount() { return entities.size() + here().size(); }

    @Override public long time() { return time; }

    @Override public void setTime(long time) { this.time = Math.floorMod(time, DAY_TICKS); }

    @Override public boolean hasStorm() { return storm; }

    @Override public void setStorm(boolean storm) { this.storm = storm; }

    @Override public boolean isThundering() { return thundering; }

    @Override public void setThundering(boolean thundering) { this.thundering = thundering; }

    // --- the Bukkit-named API ---

    @Override public String getName() { return name; }

    @Override public List<org.bukkit.entity.Player> getPlayers() { return new ArrayList<>(here()); }

    /** A new array each call, as on a real server. */
    @Override public Chunk[] getLoadedChunks() { return Arrays.copyOf(chunks, chunks.length); }

    /** A new list each call (every entity, players included), as on a real server. */
    @Override
    public List<Entity> getEntities() {
        List<FakePlayer> players = here();
        List<Entity> out = new ArrayList<>(entities.size() + players.size());
        out.addAll(entities);
        out.addAll(players);
        return out;
    }

    @Override public long getTime() { return time; }

    private List<FakePlayer> here() {
        List<FakePlayer> out = new ArrayList<>();
        for (FakePlayer p : server.fakePlayers()) if (p.getWorld() == this) out.add(p);
        return out;
    }

    private Chunk chunk(int x, int z) {
        return new Chunk() {
            @Override public int getX() { return x; }

            @Override public int getZ() { return z; }

            @Override public org.bukkit.World getWorld() { return FakeWorld.this; }
        };
    }

    private Entity entity(UUID id) {
        return new Entity() {
            @Override public UUID getUniqueId() { return id; }

            @Override public org.bukkit.World getWorld() { return FakeWorld.this; }
        };
    }
}
