#include "Utils.h"

#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Picolitres per cubed radius (µm³) of a sphere: 4π/3 fL, in picolitres.
constexpr double PicolitersPerCubedRadius = 4 * QUOR_PI / 3 / 1000;
}

double DiameterToVolume(double diameter)
{
    return diameter * diameter * diameter * QUOR_PI / 6;
}

double VolumeToDiameter(double volume)
{
    return std::pow(6 * volume / QUOR_PI, 1.0 / 3.0);
}

double DiameterToPicoliters(double d)
{
    const double r = d / 2;
    return r * r * r * PicolitersPerCubedRadius;
}

double IntCubeRoot(uint32_t a)
{
    if (a == 0)
        return 0;
    if (a == 1)
        return 1;

    // Start at 2^k, k the number of octal digits of a: never more than a
    // factor of two from the root, so three Halley steps are enough.
    double r = 1;
    for (uint32_t rest = a; rest != 0; rest >>= 3)
        r *= 2;

    const double x = a;
    for (int step = 0; step < 3; ++step)
    {
        const double r3 = r * r * r;
        r = r * (r3 + 2 * x) / (2 * r3 + x);
    }
    return r;
}

int WriteAllBytes(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return EIO;
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

int SyncFolder(const std::string& folder)
{
    // A folder is synced through a descriptor that may read it.
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}
