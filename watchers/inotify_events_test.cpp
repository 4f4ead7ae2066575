/*
 * Tests the event walk on hand-built buffers, with no inotify descriptor involved. Batch appends
 * headers and padded names as raw bytes, and masks() runs the walk over them and collects what the
 * handler saw, so a test can compare whole vectors. The cases cover order, an early end, lengths
 * that do not fit, unaligned data and the watch descriptor.
 */
#include "watchers/inotify_events.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/inotify.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A buffer of events as the kernel lays them out: header, then the name
// padded to `nameLength` bytes.
struct Batch {
    std::vector<char> bytes;
    // With `withName` false only the header goes in, whatever length it names.
    void add(uint32_t mask, uint32_t nameLength, const char* name = "", bool withName = true,
             int wd = 1) {
        struct inotify_event header = {};
        header.wd = wd;
        header.mask = mask;
        header.len = nameLength;
        const char* raw = reinterpret_cast<const char*>(&header);
        bytes.insert(bytes.end(), raw, raw + sizeof(header));
        if (!withName)
            return;
        std::vector<char> padded(nameLength, '\0');
        // A longer name is cut to nameLength and a shorter one keeps its zero padding: "x" in 16
        // bytes is followed by 15 zeros.
        std::copy_n(name, std::min<size_t>(strlen(name), nameLength), padded.begin());
        bytes.insert(bytes.end(), padded.begin(), padded.end());
    }
};

// The handler returns false on the mask that reaches stopAfter, so that mask is still part of the
// result.
std::vector<uint32_t> masks(const char* data, size_t length, size_t stopAfter = 100) {
    std::vector<uint32_t> seen;
    vd::forEachEventMask(data, length, [&](uint32_t mask) {
        seen.push_back(mask);
        return seen.size() < stopAfter;
    });
    return seen;
}

TEST(InotifyEvents, EachWholeEventInOrderWithItsOwnMask) {
    Batch batch;
    batch.add(IN_CLOSE_WRITE, 0);
    // This event takes 16 + 16 = 32 bytes; the masks after it come out right only if the walk
    // steps over the name.
    batch.add(IN_CREATE | IN_ISDIR, 16, "1234-5678");
    batch.add(IN_DELETE_SELF, 0);
    batch.add(IN_IGNORED, 0);
    EXPECT_EQ(masks(batch.bytes.data(), batch.bytes.size()),
              (std::vector<uint32_t>{IN_CLOSE_WRITE, IN_CREATE | IN_ISDIR, IN_DELETE_SELF,
                                     IN_IGNORED}));
}

TEST(InotifyEvents, AHandlerCanEndTheWalk) {
    Batch batch;
    batch.add(IN_DELETE_SELF, 0);
    batch.add(IN_IGNORED, 0);
    EXPECT_EQ(masks(batch.bytes.data(), batch.bytes.size(), 1),
              std::vector<uint32_t>{IN_DELETE_SELF});
}

TEST(InotifyEvents, NothingPastTheBytesReadIsLookedAt) {
    Batch whole;
    whole.add(IN_CLOSE_WRITE, 0);
    struct Case {
        const char* what;
        Batch batch;
        size_t cut;  // bytes read: the batch cut to this length
        std::vector<uint32_t> expected;
    };
    std::vector<Case> cases;
    {
        Batch b = whole;
        b.add(IN_DELETE_SELF, 0);
        // 26 bytes: one whole event and 10 of the 16 header bytes of the next.
        cases.push_back({"second header cut short", b, 16 + 10, {IN_CLOSE_WRITE}});
    }
    {
        Batch b = whole;
        b.add(IN_CREATE, 32, "name");
        // 63 bytes: the second header is complete, but its 32-byte name lacks one byte, so the
        // event is not handed over.
        cases.push_back({"second name cut short", b, 16 + 16 + 31, {IN_CLOSE_WRITE}});
    }
    {
        Batch b;
        b.add(IN_CREATE, 0xFFFFFFF0u, "", false);  // wraps an unchecked offset sum
        // 16 + 0xFFFFFFF0 is 0 in 32 bits, so an end computed by adding would seem to lie inside
        // the buffer.
        cases.push_back({"name length near the top of the range", b, 16, {}});
    }
    {
        Batch b;
        b.add(IN_CREATE, 256, "x");
        // The largest event that fits kEventBufferSize: 16 + 256 = 272, with no byte to spare.
        cases.push_back({"a full 272-byte event", b, 272, {IN_CREATE}});
    }
    cases.push_back({"nothing read", whole, 0, {}});
    cases.push_back({"less than a header", whole, 15, {}});
    for (Case& c : cases) {
        // Copy exactly the bytes read into a buffer of that size, so a read
        // past it is caught by AddressSanitizer builds too.
        std::vector<char> exact(c.batch.bytes.begin(), c.batch.bytes.begin() + c.cut);
        EXPECT_EQ(masks(exact.data(), exact.size()), c.expected) << c.what;
    }
}

TEST(InotifyEvents, EventsNeedNoAlignment) {
    Batch batch;
    batch.add(IN_CLOSE_WRITE, 0);
    batch.add(IN_DELETE_SELF, 0);
    // The spare byte in front moves each header to an odd address.
    std::vector<char> shifted(batch.bytes.size() + 1);
    memcpy(shifted.data() + 1, batch.bytes.data(), batch.bytes.size());
    EXPECT_EQ(masks(shifted.data() + 1, batch.bytes.size()),
              (std::vector<uint32_t>{IN_CLOSE_WRITE, IN_DELETE_SELF}));
}

TEST(InotifyEvents, EachEventComesWithItsWatch) {
    Batch batch;
    // Descriptor 7 returns after 9, so each event must carry the value from its own header.
    batch.add(IN_DELETE_SELF, 0, "", true, 7);
    batch.add(IN_CREATE, 16, "x", true, 9);
    batch.add(IN_IGNORED, 0, "", true, 7);
    std::vector<std::pair<int, uint32_t>> seen;
    EXPECT_EQ(vd::forEachEvent(batch.bytes.data(), batch.bytes.size(),
                               [&](const vd::InotifyEvent& event) {
                                   seen.emplace_back(event.wd, event.mask);
                                   return true;
                               }),
              3u);
    EXPECT_EQ(seen, (std::vector<std::pair<int, uint32_t>>{
                            {7, IN_DELETE_SELF}, {9, IN_CREATE}, {7, IN_IGNORED}}));
}

}  // namespace
