// What the tests of the restart service set up alike.
#ifndef QX_ASRTEST_H
#define QX_ASRTEST_H

#include "asrparams.h"

#include <gtest/gtest.h>

namespace asrtest {

// The service's parameters in the registry: hardware time-out and poll time
// in seconds, the action on expiry, and the most and the current number of
// restarts in a row.
inline void params(int hw, int poll, int action, int maxCount, int cur)
{
    ASSERT_EQ(AsrSetRegistryHWtimeout(hw), 1);
    ASSERT_EQ(AsrSetRegistrySWpollTime(poll), 1);
    ASSERT_EQ(AsrSetRegistryTimeoutAction(getActionRegStr(action)), 1);
    ASSERT_EQ(AsrSetRegistryMaxConsASR(maxCount), 1);
    ASSERT_EQ(AsrSetRegistryCurConsASR(cur), 1);
}

}   // namespace asrtest

#endif
