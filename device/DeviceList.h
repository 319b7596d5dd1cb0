#pragma once

// The ordered result of one device scan. Indices are 0-based positions; -1
// stands for no record.

#include "DeviceInfo.h"

#include <vector>

class DeviceList
{
public:
    unsigned Count() const { return static_cast<unsigned>(m_items.size()); }
    void Clear() { m_items.clear(); }
    // index must be below Count().
    DeviceInfo& Item(unsigned index);
    const DeviceInfo& Item(unsigned index) const;
    void Add(const DeviceInfo& device) { m_items.push_back(device); }
    bool IsEmpty() const { return m_items.empty(); }

    // The one present, confirmed (or probable) record that may be taken
    // without asking the user; -1 when there is none or more than one.
    int GetAutoSelection() const;

private:
    std::vector<DeviceInfo> m_items;
};
