/*
 * Builds a record of the given transport type and state, not yet marked present; its text fields
 * start empty.
 */
#include "DeviceInfo.h"

DeviceInfo::DeviceInfo(int type, int status)
    : m_type(type), m_status(status), m_present(false)
{
}
