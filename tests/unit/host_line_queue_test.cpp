#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/line/line_queue.h"

namespace {

// The queue compacts itself as it is read; whatever the pattern of reads and writes,
// the bytes come out in the order they went in.
TEST(HostLineQueueTest, BytesLeaveInTheirOrderAcrossEveryPatternOfReadsAndWrites)
{
    for (std::size_t chunkBytes : { 1u, 3u, 7u, 64u }) {
        host::ByteQueue queue;
        std::vector<std::uint8_t> out;
        std::uint8_t next = 0;
        for (int round = 0; round < 200; ++round) {
            for (std::size_t i = 0; i < chunkBytes + 1; ++i)
                queue.push(next++);
            std::size_t take = std::min(queue.size(), chunkBytes);
            out.insert(out.end(), queue.front().begin(), queue.front().begin() + static_cast<std::ptrdiff_t>(take));
            queue.consume(take);
        }
        while (auto byte = queue.pop())
            out.push_back(*byte);
        ASSERT_EQ(out.size(), 200 * (chunkBytes + 1));
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], static_cast<std::uint8_t>(i)) << "chunk " << chunkBytes << " byte " << i;
    }
}

TEST(HostLineQueueTest, ConsumingMoreThanIsQueuedEmptiesTheQueue)
{
    host::ByteQueue queue;
    queue.append(std::vector<std::uint8_t> { 1, 2, 3 });
    queue.consume(10);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.pop(), std::nullopt);
}

} // namespace
