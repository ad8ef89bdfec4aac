// How a job splits the Threads count between rows side by side and each
// row's engine run.
#include "conversion/side_by_side.h"

#include "runner_test_profiles.h"

#include <gtest/gtest.h>

TEST(RowSplit, AudioRowsTakeACoreEachAndVideoRowsShareTheCores)
{
    const struct {
        bool audio;
        int threads;
        size_t rows;
        int lanes, runThreads;
    } cases[] = {
        {true, 8, 5, 5, 1},   {true, 15, 99, 15, 1}, {true, 64, 99, 16, 1}, // at most one lane per hand-off lane
        {false, 15, 99, 15, 1}, {false, 15, 5, 5, 3}, {false, 15, 2, 2, 7}, // spare threads go to each run
        {true, 1, 5, 1, 1},   {false, 8, 1, 1, 8},   // Threads 1, or one row: one at a time as ever
    };
    for (const auto& c : cases) {
        RowSplit split = splitThreads(c.threads, c.audio ? audioProfile() : videoProfile(), c.rows);
        EXPECT_EQ(split.lanes, c.lanes) << c.audio << " " << c.threads << " threads, " << c.rows << " rows";
        EXPECT_EQ(split.runThreads, c.runThreads) << c.audio << " " << c.threads << " threads, " << c.rows << " rows";
    }
}
