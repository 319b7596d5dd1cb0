/*
 * Looks up one scan's records by position and picks the single record that a connect may take
 * without asking the user.
 */
#include "DeviceList.h"

#include <wx/debug.h>

DeviceInfo& DeviceList::Item(unsigned index)
{
    wxASSERT_MSG(index < m_items.size(), "DeviceList::Item: index out of range");
    // at() still throws std::out_of_range when a release build compiles the assertion out.
    return m_items.at(index);
}

const DeviceInfo& DeviceList::Item(unsigned index) const
{
    wxASSERT_MSG(index < m_items.size(), "DeviceList::Item: index out of range");
    return m_items.at(index);
}

int DeviceList::GetAutoSelection() const
{
    int result = -1;
    for (size_t i = 0; i < m_items.size(); ++i)
    {
        const DeviceInfo& device = m_items[i];
        if (!device.m_present)
            continue;
        if (device.m_status != DEVICE_STATUS_CONFIRMED && device.m_status != DEVICE_STATUS_PROBABLE)
            continue;
        // For example, if records 0 and 2 both qualify, result is already 0 when index 2 is
        // reached, so -1 is returned.
        if (result >= 0)
            return -1;   // two candidates: the user must choose
        result = static_cast<int>(i);
    }
    return result;
}
