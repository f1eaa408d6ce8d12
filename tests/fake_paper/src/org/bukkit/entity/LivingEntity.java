package org.bukkit.entity;

/** A living entity. */
public interface LivingEntity extends Damageable {}
