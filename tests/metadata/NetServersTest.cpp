#include "metadata/NetServers.h"

#include <gtest/gtest.h>

// No domain browse list exists here: every enumeration is empty.
TEST(NetServers, EnumerationFindsNothing)
{
    EXPECT_EQ(GetNetServerNames(QString()), QString());
    EXPECT_EQ(GetNetServerNames(QStringLiteral("WORKGROUP")), QString());
    TNetServerList list;
    list.Add();
    list.Refresh();
    EXPECT_EQ(list.Count(), 0);
}
