// The engine's table of widget processes: rows by process and by path, an
// ended process keeping its row until it is removed.
#include <gtest/gtest.h>

#include "ZepWidgetProcessTable.h"

#include <string>
#include <vector>

namespace {

TEST(WidgetProcessTableTest, RowsAreFoundByProcessAndByExactPathAndEndedOnesStayUntilRemoved) {
    ZepWidgetProcessTable table;
    EXPECT_TRUE(table.IsEmpty());
    table.Add(101, 0, ZFString("/w/Clock.widget"));
    table.Add(102, 0, ZFString("/w/Notes.widget"));
    ASSERT_EQ(table.GetCount(), 2u);

    EXPECT_EQ(table.IndexOfProcess(102), 1);
    EXPECT_EQ(table.IndexOfProcess(103), -1);
    EXPECT_EQ(table.IndexOfPath(ZFString("/w/Notes.widget")), 1);
    // Two packages whose paths differ only in case are two widgets.
    EXPECT_EQ(table.IndexOfPath(ZFString("/w/notes.widget")), -1);
    EXPECT_EQ(table.GetProcessIDs(), (std::vector<pid_t>{101, 102}));

    table.MarkEnded(101);
    EXPECT_FALSE(table.IsRunning(101));
    EXPECT_TRUE(table.IsRunning(102));
    EXPECT_EQ(table.IndexOfProcess(101), 0); // still filed
    EXPECT_FALSE(table.IsRunning(103));

    EXPECT_EQ(std::string(table.Remove(101).c_str()), "/w/Clock.widget");
    EXPECT_TRUE(table.Remove(101).empty());
    ASSERT_EQ(table.GetPaths().size(), 1u);
    EXPECT_EQ(std::string(table.GetPathAt(0).c_str()), "/w/Notes.widget");
    EXPECT_EQ(table.GetProcessAt(0), 102);
}

} // namespace
