package org.bukkit.configuration.file;

/**
 * Compile-only stand-in for the platform's class. The real one inherits these members from
 * MemorySection (a class), so a call naming FileConfiguration resolves the same way.
 */
public abstract class FileConfiguration {
    public String getString(String path, String def) { throw new UnsupportedOperationException(); }

    public int getInt(String path, int def) { throw new UnsupportedOperationException(); }
}
