/*
 * Sends a transaction as a header followed by its data and, unless it is one-way, reads the reply
 * before the lock is released. Replies carry no identifier, so this order alone pairs them with
 * their requests. A failure in mid-stream closes the descriptor for good, and mFd at -1 makes
 * later calls fail at once.
 */
#include "host/binder/remote_binder.h"

#include <unistd.h>

#include <binder/Parcel.h>

#include "host/binder/frame.h"

namespace host {
namespace binder {

using android::DEAD_OBJECT;
using android::FAILED_TRANSACTION;
using android::OK;
using android::status_t;

RemoteBinder::RemoteBinder(int fd) : mFd(fd) {}

RemoteBinder::~RemoteBinder() {
    vd::LockGuard<vd::Mutex> lock(mMutex);
    breakConnection();
}

void RemoteBinder::breakConnection() {
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
}

status_t RemoteBinder::transact(uint32_t code, const android::Parcel& data, android::Parcel* reply,
                                uint32_t flags) {
    // Emptied before any check, so no early return leaves the caller with old data.
    if (reply != nullptr)
        reply->freeData();
    if (data.dataSize() > kMaxFrameData)
        return FAILED_TRANSACTION;  // refused before anything is sent

    vd::LockGuard<vd::Mutex> lock(mMutex);
    if (mFd < 0)
        return DEAD_OBJECT;
    uint8_t head[kTransactionHeaderSize];
    putU32(head, code);
    putU32(head + 4, flags);
    putU32(head + 8, static_cast<uint32_t>(data.dataSize()));
    if (!sendFully(mFd, head, sizeof(head), data.data(), data.dataSize())) {
        breakConnection();
        return DEAD_OBJECT;
    }
    if ((flags & FLAG_ONEWAY) != 0)
        return OK;

    uint8_t replyHead[kReplyHeaderSize];
    if (!readFully(mFd, replyHead, sizeof(replyHead))) {
        breakConnection();
        return DEAD_OBJECT;
    }
    // The status travels as an unsigned word: 0xFFFFFFFB becomes -5.
    status_t status = static_cast<status_t>(getU32(replyHead));
    size_t size = getU32(replyHead + 4);
    if (size > kMaxFrameData) {
        // The rest of the stream cannot be trusted any more.
        breakConnection();
        return FAILED_TRANSACTION;
    }
    android::Parcel::Buffer body;
    if (!readBody(mFd, size, body)) {
        breakConnection();
        return DEAD_OBJECT;
    }
    // Handed over even when the status is an error.
    if (reply != nullptr)
        reply->adoptData(std::move(body));
    return status;
}

}  // namespace binder
}  // namespace host
