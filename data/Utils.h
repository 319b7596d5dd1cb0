#pragma once

// Small helpers shared across the program.

#include <cstdint>

// Particle volume (fL) of a diameter (µm): d·d·d·π/6.
double DiameterToVolume(double diameter);

// Diameter (µm) of a particle volume (fL): (6·v/π)^(1/3).
double VolumeToDiameter(double volume);

// Cube root of a whole number by three Halley steps (no convergence test).
double IntCubeRoot(uint32_t a);
