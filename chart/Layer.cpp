#include "Layer.h"

#include "quor_defs.h"

#include <cmath>

namespace
{
// Far beyond any device context, small enough that sums of a few such values
// stay inside int.
constexpr double kPixelLimit = 1.0e7;
}

bool Layer::OnMotion(wxMouseEvent&)
{
    return false;
}

wxString Layer::GetName() const
{
    return "Layer";
}

bool Layer::IsDrawable(double v)
{
    return std::isfinite(v);
}

int Layer::ToPixel(double v)
{
    if (std::isnan(v))
        return 0;
    if (v > kPixelLimit)
        return static_cast<int>(kPixelLimit);
    if (v < -kPixelLimit)
        return static_cast<int>(-kPixelLimit);
    return static_cast<int>(v);
}

int Layer::RoundPixel(double v)
{
    if (std::isnan(v))
        return 0;
    if (v > kPixelLimit)
        v = kPixelLimit;
    else if (v < -kPixelLimit)
        v = -kPixelLimit;
    return RoundToInt(v);
}
