package org.bukkit.entity;

/** An entity with health. */
public interface Damageable extends Entity {
    double getHealth();

    /** Throws IllegalArgumentException outside 0 to {@link #getMaxHealth}. */
    void setHealth(double health);

    double getMaxHealth();
}
