#pragma once

// Small helpers shared across the program.

#include <cstdint>
#include <string>

// π as the size axis and every conversion between diameter and volume take it.
constexpr double QUOR_PI = 3.141592653589793;

// Particle volume (fL) of a diameter (µm): d·d·d·π/6.
double DiameterToVolume(double diameter);

// Diameter (µm) of a particle volume (fL): (6·v/π)^(1/3).
double VolumeToDiameter(double volume);

// The volume in picolitres of a sphere of diameter d µm: (d/2)³·4π/3 fL, and
// 1 fL is a thousandth of a picolitre. The chart's volume view draws through it.
double DiameterToPicoliters(double d);

// Cube root of a whole number by three Halley steps (no convergence test).
double IntCubeRoot(uint32_t a);

// Writes all of bytes to the file descriptor, going on after interrupted
// and short writes: 0, or the errno of the write that failed (EIO for one
// that wrote nothing and named no reason).
int WriteAllBytes(int fd, const std::string& bytes);

// Puts a folder's names on the disk, so that a name just given lasts
// through a power cut: 0, or the errno of the open or the sync that failed.
int SyncFolder(const std::string& folder);
