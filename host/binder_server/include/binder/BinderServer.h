// Serves a local binder on the host transport: a Unix-domain stream socket
// listening at the device path "/dev/binder/" + name. One thread accepts,
// and each connection gets a thread of its own that reads transactions one
// after the other and answers each from the binder's onTransact.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <string>

#include <binder/IBinder.h>
#include <utils/String16.h>

namespace android {

class BinderServer : public RefBase {
  public:
    // Starts serving `binder` (which must be local) under `name` in the
    // current device root; the folder "/dev/binder/" must exist. A stale
    // socket file is replaced; a name another server is listening on gives
    // ALREADY_EXISTS. Returns null with `status` set on failure.
    static sp<BinderServer> start(const String16& name, const sp<IBinder>& binder,
                                  status_t* status = nullptr);

    // Stops listening, removes the socket file, shuts every connection down
    // and waits for the connection threads. A transaction blocked inside
    // onTransact must be released by the binder itself before this returns.
    // Idempotent.
    void stop();
    // Shuts down every open connection, answering nothing more on them; the
    // server keeps listening for new ones.
    void dropConnections();
    // Connections currently open.
    size_t connectionCount() const;
    // Host path of the listening socket.
    const std::string& socketPath() const;

    // Inside onTransact on a served connection: false once the caller has
    // closed its end and can no longer receive the reply (a binder that
    // blocks, waiting for something to answer, checks this before it gives
    // that answer away). True outside a served transaction.
    static bool callerConnected();
    // Inside onTransact on a served connection: the caller's process id as
    // the kernel recorded it when the caller connected; 0 outside, or when
    // it is not known.
    static pid_t callerPid();

  protected:
    ~BinderServer() override;

  private:
    struct State;
    explicit BinderServer(State* state);
    State* mState;
};

}  // namespace android
