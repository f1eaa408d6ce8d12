package org.bukkit.entity;

/** Compile-only stand-in for the platform's interface. */
public interface Entity {}
