/*
 * Runs the safe file calls on files in a device root set up for the test, then checks the result,
 * errno and what is left on disk. Device paths go straight to the host calls, while hostPath()
 * turns them into host paths for the raw system calls that plant links, FIFOs and folders or act
 * as another writer. Planted links lead to a folder outside the root, whose content must stay as
 * it was. Failures that are hard to stage come from faults armed by operation and device path;
 * they stay armed until cleared, so the loops that use them clear them before each row.
 */
#include "host/safe_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/files.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/outside_folder.h"

namespace {

class SafeFiles : public vdtest::DeviceRootTest {
  protected:
    // A file outside the device root that planted links point at.
    void SetUp() override {
        // The base set-up comes first because the next line builds the outside folder from root_.
        DeviceRootTest::SetUp();
        outside_.reset(new vdtest::OutsideFolder(root_));
        outside_->write("secret", "outside");
    }
    // Makes the parent folder from everything before the last slash, then the link. `target` is
    // stored as given, so callers pass a host path. A failed assertion here returns from this
    // helper only; the test body goes on.
    void plantLink(const std::string& devicePath, const std::string& target) {
        makeDirs(devicePath.substr(0, devicePath.rfind('/')));
        ASSERT_EQ(::symlink(target.c_str(), hostPath(devicePath).c_str()), 0) << devicePath;
    }
    // Nothing opens the other end of the FIFO, so a plain blocking open for reading would hang the
    // test rather than fail it.
    void plantFifo(const std::string& devicePath) {
        makeDirs(devicePath.substr(0, devicePath.rfind('/')));
        ASSERT_EQ(::mkfifo(hostPath(devicePath).c_str(), 0666), 0) << devicePath;
    }

    // Held by pointer because it can only be built once SetUp() has root_; it goes away with the
    // fixture.
    std::unique_ptr<vdtest::OutsideFolder> outside_;
};

TEST_F(SafeFiles, TrustedPrefixesAreTheStorageRootsOrTheWholeFolder) {
    // `trusted` is the expected prefix as text. A card root is "/storage" plus one component, so
    // in "/storage/emulated/0/Tarvik/a" the "0" already lies below the root.
    // "/mnt/user/10/other/x" lacks the "emulated" part and falls back to its whole folder.
    struct Case {
        const char* path;
        const char* trusted;
    } cases[] = {
            {"/sdcard/Tarvik/config.json", "/sdcard"},
            {"/sdcard/x", "/sdcard"},
            {"/storage/1A2B-3C4D/Tarvik/config.json", "/storage/1A2B-3C4D"},
            {"/storage/emulated/0/Tarvik/a", "/storage/emulated"},
            {"/mnt/user/10/emulated/10/Tarvik/config.json", "/mnt/user/10/emulated/10"},
            {"/mnt/user/10/other/x", "/mnt/user/10/other"},
            {"/enterprise/tarvik/isZqRunning.txt", "/enterprise/tarvik"},
            {"/data/misc/wifi/brelix.txt", "/data/misc/wifi"},
            {"/config.json", ""},
            {"config.json", ""},
            {"Tarvik/config.json", ""},
    };
    for (const Case& c : cases) {
        // Cutting the path at the returned length makes a mismatch readable: 7 for "/sdcard/x"
        // gives "/sdcard", and 0 gives the empty text expected for relative paths and for files
        // directly in "/".
        EXPECT_EQ(std::string(c.path).substr(0, host::trustedPrefixLength(c.path)), c.trusted)
                << c.path;
    }
}

TEST_F(SafeFiles, OpensARegularFileInBlockingMode) {
    writeFile("/sdcard/Tarvik/config.json", "{}");
    struct stat st;
    int fd = host::openRegularFile("/sdcard/Tarvik/config.json", &st);
    ASSERT_GE(fd, 0) << strerror(errno);
    EXPECT_EQ(st.st_size, 2);
    // A descriptor left non-blocking would change how later reads behave for the caller, so the
    // flag must be gone once the kind of file has been checked.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // The buffer is larger than the file, so a result of 2 means the whole content came back and
    // nothing more.
    char buffer[8];
    EXPECT_EQ(read(fd, buffer, sizeof(buffer)), 2);
    close(fd);
}

TEST_F(SafeFiles, RefusesWhatIsNoRegularFileReachedWithoutLinks) {
    plantLink("/sdcard/Tarvik/link.json", outside_->file("secret"));
    makeDirs("/sdcard/Tarvik/folder.json");
    plantFifo("/sdcard/Tarvik/fifo.json");
    plantLink("/sdcard/Planted", outside_->path());  // a folder below the storage root
    writeFile("/sdcard/Tarvik/real.json", "{}");
    // The storage root itself and folders outside storage roots may be links.
    ASSERT_EQ(::mkdir(outside_->file("card").c_str(), 0700), 0);
    outside_->write("card/file", "card");
    // Here the link is the storage root itself, "/storage/AAAA-BBBB", which lies inside the
    // trusted prefix and is followed. "/sdcard/Planted" is one component below its root and is
    // refused, though both lead outside.
    ASSERT_EQ(::symlink(outside_->file("card").c_str(), hostPath("/storage/AAAA-BBBB").c_str()), 0);
    struct Case {
        const char* path;
        int err;  // 0: opens
    } cases[] = {
            {"/sdcard/Tarvik/real.json", 0},
            {"/storage/AAAA-BBBB/file", 0},
            {"/sdcard/Tarvik/link.json", ELOOP},
            {"/sdcard/Planted/secret", ELOOP},
            {"/sdcard/Tarvik/folder.json", EISDIR},
            {"/sdcard/Tarvik/fifo.json", EINVAL},  // and no hang without a writer
            {"/sdcard/Tarvik/missing.json", ENOENT},
            {"/sdcard/Tarvik/real.json/x", ENOTDIR},
            {"/sdcard/Tarvik/../Tarvik/real.json", EACCES},
    };
    for (const Case& c : cases) {
        // Cleared so that the error of the row before cannot pass for this one's.
        errno = 0;
        int fd = host::openRegularFile(c.path);
        if (c.err == 0) {
            EXPECT_GE(fd, 0) << c.path << ": " << strerror(errno);
        } else {
            EXPECT_EQ(fd, -1) << c.path;
            EXPECT_EQ(errno, c.err) << c.path << ": " << strerror(errno);
        }
        if (fd >= 0)
            close(fd);
    }
    // The texts for the three refusals that depend on the kind of file met in the rows above.
    EXPECT_STREQ(host::fileErrorText(ELOOP), "Refusing to follow a symbolic link");
    EXPECT_STREQ(host::fileErrorText(EINVAL), "Not a regular file");
    EXPECT_STREQ(host::fileErrorText(EISDIR), "Is a directory");
}

TEST_F(SafeFiles, TheOldFileStaysWholeUntilTheNewOneIsCommitted) {
    writeFile("/sdcard/Tarvik/config.json", "old document");
    // 0640 is set explicitly so that the check below can tell kept bits from those of a new file,
    // which would be 0644 under a umask of 022.
    ASSERT_EQ(::chmod(hostPath("/sdcard/Tarvik/config.json").c_str(), 0640), 0);
    {
        host::FileReplacement replacement;
        ASSERT_TRUE(replacement.begin("/sdcard/Tarvik/config.json"));
        ASSERT_TRUE(replacement.write("new", 3));
        // The three bytes are in the temporary file by now, yet a reader of the path still gets
        // the old document.
        EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), "old document");
        ASSERT_TRUE(replacement.commit()) << strerror(errno);
    }
    EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), "new");
    struct stat st;
    ASSERT_EQ(::stat(hostPath("/sdcard/Tarvik/config.json").c_str(), &st), 0);
    // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "a replaced file keeps its permission bits";
    // The listing includes hidden names, so a single entry also shows that the temporary file is
    // gone.
    EXPECT_EQ(filesIn("/sdcard/Tarvik"), std::vector<std::string>{"config.json"});
}

// The writer's descriptor is closed before the new file takes the name, so
// a watch set on the file in place never sees the close of a write: such a
// close is another writer's edit.
TEST_F(SafeFiles, TheWritersCloseComesBeforeTheFileGoesIntoPlace) {
    writeFile("/sdcard/Tarvik/config.json", "old document");
    host::FileReplacement replacement;
    ASSERT_TRUE(replacement.begin("/sdcard/Tarvik/config.json"));
    ASSERT_TRUE(replacement.write("new", 3));
    // Non-blocking, so that a commit that raised no event fails the comparison below instead of
    // hanging in read().
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    // An inotify watch belongs to the inode, not the name, so it stays with the temporary file
    // through the rename and reports both the close and the move.
    ASSERT_GE(inotify_add_watch(fd, hostPath(replacement.temporaryPath()).c_str(),
                                IN_CLOSE_WRITE | IN_MOVE_SELF),
              0);
    ASSERT_TRUE(replacement.commit()) << strerror(errno);
    alignas(struct inotify_event) char buffer[1024];
    // Both events are queued by the time commit() returns, and the buffer has room for them in one
    // read. On an error the length is -1, the loop does not run and the empty list fails the
    // comparison.
    ssize_t length = ::read(fd, buffer, sizeof(buffer));
    ::close(fd);
    std::vector<uint32_t> masks;
    for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        masks.push_back(event->mask);
        // Records vary in length: a fixed header, then `len` bytes of name. The next one starts
        // after both.
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
    // The order is the point of the test: the close of the write has to come before the move.
    EXPECT_EQ(masks, (std::vector<uint32_t>{IN_CLOSE_WRITE, IN_MOVE_SELF}));
    EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), "new");
}

TEST_F(SafeFiles, AFailedReplacementLeavesTheOldFileAndNoTemporaryFile) {
    writeFile("/sdcard/Tarvik/config.json", "old document");
    // The faults strike at successive stages: while writing, while making the data durable, and at
    // the final rename. They are armed on the path of the file being replaced, not on the
    // temporary file's.
    struct Case {
        host::FileOp op;
        int err;
    } cases[] = {{host::FileOp::Write, ENOSPC},
                 {host::FileOp::Sync, ENOSPC},
                 {host::FileOp::Rename, EIO}};
    for (const Case& c : cases) {
        // Without this the Write fault would still be armed in the Sync row and, having the same
        // errno, would hide that the sync was never reached.
        host::testing::clearFaults();
        host::testing::failCall(c.op, "/sdcard/Tarvik/config.json", c.err);
        errno = 0;
        EXPECT_FALSE(host::replaceFileContent("/sdcard/Tarvik/config.json", "new", 3));
        // By now the temporary file has been removed as well, so the clean-up must not overwrite
        // the errno of the step that failed.
        EXPECT_EQ(errno, c.err);
        EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), "old document");
        EXPECT_EQ(filesIn("/sdcard/Tarvik"), std::vector<std::string>{"config.json"});
    }
    // Abandoned without commit: the temporary file goes too.
    {
        host::FileReplacement replacement;
        ASSERT_TRUE(replacement.begin("/sdcard/Tarvik/config.json"));
        ASSERT_TRUE(replacement.write("half", 4));
    }
    EXPECT_EQ(filesIn("/sdcard/Tarvik"), std::vector<std::string>{"config.json"});
}

TEST_F(SafeFiles, AFileInTheMakingIsHiddenAndNamesWhatItBecomes) {
    // A valid name by itself, but the 8 bytes of ".vd-tmp-", these 220 and the dot make 229 of the
    // usual limit of 255, before the writer's number is added.
    std::string longName(220, 'L');
    makeDirs("/sdcard/Tarvik");
    for (const std::string& name : {std::string("SecureBackup_20240131_235959.zip"), longName}) {
        SCOPED_TRACE(name.size());
        // Declared inside the loop so that its destructor removes the temporary file after each
        // pass; the count of one name and the empty listing at the end rely on it.
        host::FileReplacement replacement;
        ASSERT_TRUE(replacement.begin(("/sdcard/Tarvik/" + name).c_str()));
        std::vector<std::string> names = filesIn("/sdcard/Tarvik");
        ASSERT_EQ(names.size(), 1u);
        const std::string& made = names[0];
        EXPECT_EQ(replacement.temporaryPath(), "/sdcard/Tarvik/" + made);
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(made.rfind(".vd-tmp-", 0), 0u) << made;
        EXPECT_NE(made.substr(made.size() - 4), ".zip") << "no reader takes it for an archive";
        // A starting value that is neither a real name nor empty shows whether the call really
        // wrote to it.
        std::string becomes = "untouched";
        EXPECT_TRUE(host::isTemporaryName(made.c_str(), &becomes)) << made;
        // A name too long to carry leaves the temporary without it.
        EXPECT_EQ(becomes, name == longName ? "" : name);
    }
    EXPECT_TRUE(filesIn("/sdcard/Tarvik").empty());

    // Each name breaks one part of the pattern: no prefix dot, nothing after the prefix, or an
    // ending that is not two numbers joined by a hyphen. The result must be cleared on refusal
    // too.
    for (const char* other : {"config.json", ".vd-tmp-", ".vd-tmp-config.json", ".vd-tmp-a.1-x",
                              ".vd-tmp-a.-2", "vd-tmp-a.1-2", ".vd-tmp-12"}) {
        std::string becomes = "untouched";
        EXPECT_FALSE(host::isTemporaryName(other, &becomes)) << other;
        EXPECT_EQ(becomes, "") << other;
    }
    EXPECT_TRUE(host::isTemporaryName(".vd-tmp-41-7"));  // older writers named only the writer
}

TEST_F(SafeFiles, OnlyTheWritersOwnFileGoesIntoPlace) {
    writeFile("/sdcard/Tarvik/config.json", "old document");
    for (bool putAnother : {false, true}) {
        SCOPED_TRACE(putAnother);
        host::FileReplacement replacement;
        ASSERT_TRUE(replacement.begin("/sdcard/Tarvik/config.json"));
        ASSERT_TRUE(replacement.write("new", 3));
        // A deletion takes the temporary away, perhaps another file comes.
        std::string temporary = replacement.temporaryPath();
        // Only the name goes; the replacement still holds its open descriptor, so commit() cannot
        // rely on that to know the file is still in the folder.
        ASSERT_EQ(::unlink(hostPath(temporary).c_str()), 0);
        if (putAnother)
            writeFile(temporary, "someone else's");
        errno = 0;
        EXPECT_FALSE(replacement.commit());
        // The same error in both passes: a different file under the temporary name counts as the
        // writer's own being gone, and must not be renamed into place.
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), "old document");
        ::unlink(hostPath(temporary).c_str());
    }
}

TEST_F(SafeFiles, NeverWritesThroughOrOverWhatIsNoRegularFile) {
    plantLink("/sdcard/Tarvik/config.json", outside_->file("secret"));
    plantLink("/sdcard/Planted", outside_->path());
    makeDirs("/sdcard/Tarvik/folder.json");
    // Outside the storage roots the folder's links are followed, but the last component is still
    // checked for its kind.
    plantFifo("/enterprise/tarvik/isZqRunning.txt");
    struct Case {
        const char* path;
        int err;
    } cases[] = {
            {"/sdcard/Tarvik/config.json", ELOOP},  {"/sdcard/Planted/secret", ELOOP},
            {"/sdcard/Tarvik/folder.json", EISDIR}, {"/enterprise/tarvik/isZqRunning.txt", EINVAL},
            {"/sdcard/Tarvik/../x", EACCES},
    };
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_FALSE(host::replaceFileContent(c.path, "new", 3)) << c.path;
        EXPECT_EQ(errno, c.err) << c.path << ": " << strerror(errno);
    }
    EXPECT_EQ(outside_->read("secret"), "outside");
    // No temporary file is left behind by the refused writes.
    EXPECT_EQ(filesIn("/sdcard/Tarvik"), (std::vector<std::string>{"config.json", "folder.json"}));
    struct stat st;
    // lstat() looks at the link itself; stat() would follow it and report the regular file
    // outside.
    ASSERT_EQ(::lstat(hostPath("/sdcard/Tarvik/config.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is left alone";
}

TEST_F(SafeFiles, ACopyTakesNoMoreThanTheSourceHeldWhenItBegan) {
    // This source never ends, so only the limit can stop the copy.
    int zero = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(zero, 0);
    makeDirs("/sdcard/Tarvik");
    host::FileReplacement out;
    ASSERT_TRUE(out.begin("/sdcard/Tarvik/bounded"));
    EXPECT_TRUE(host::copyBounded(zero, out.fd(), 100000));
    close(zero);
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(readFile("/sdcard/Tarvik/bounded"), std::string(100000, '\0'));

    // A source that ends early ends the copy.
    writeFile("/sdcard/short", "abc");
    int in = host::openRegularFile("/sdcard/short");
    ASSERT_GE(in, 0);
    ASSERT_TRUE(out.begin("/sdcard/Tarvik/short-copy"));
    // With a limit of 1000 and a source of 3 bytes, the early end counts as success, not as a
    // short read. `out` is used a second time here, after its first commit.
    EXPECT_TRUE(host::copyBounded(in, out.fd(), 1000));
    close(in);
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(readFile("/sdcard/Tarvik/short-copy"), "abc");
}

TEST_F(SafeFiles, CopiesARegularFileAndNamesTheStepThatFailed) {
    writeFile("/sdcard/src", "content");
    // An unusual mode, so that finding it on the copy at the end shows that it came from the
    // source.
    ASSERT_EQ(::chmod(hostPath("/sdcard/src").c_str(), 0604), 0);
    writeFile("/sdcard/dst", "previous");
    plantLink("/sdcard/link", outside_->file("secret"));
    plantFifo("/sdcard/fifo");
    struct Case {
        const char* from;
        const char* to;
        // The path whose operation fails, which may be the source or the destination. When it is
        // null, `op` is not used.
        const char* faultOn;  // null: no fault
        host::FileOp op;
        host::CopyStep step;
        int err;
    } cases[] = {
            {"/sdcard/link", "/sdcard/dst", nullptr, host::FileOp::Open, host::CopyStep::OpenSource,
             ELOOP},
            {"/sdcard/fifo", "/sdcard/dst", nullptr, host::FileOp::Open, host::CopyStep::OpenSource,
             EINVAL},
            {"/sdcard/src", "/sdcard/dst", "/sdcard/src", host::FileOp::Open,
             host::CopyStep::OpenSource, EACCES},
            {"/sdcard/src", "/sdcard/link", nullptr, host::FileOp::Open,
             host::CopyStep::OpenDestination, ELOOP},
            {"/sdcard/src", "/sdcard/dst", "/sdcard/src", host::FileOp::Read,
             host::CopyStep::CopyContent, EIO},
            {"/sdcard/src", "/sdcard/dst", "/sdcard/dst", host::FileOp::Write,
             host::CopyStep::CopyContent, ENOSPC},
            {"/sdcard/src", "/sdcard/dst", "/sdcard/dst", host::FileOp::Sync, host::CopyStep::Sync,
             ENOSPC},
            {"/sdcard/src", "/sdcard/dst", "/sdcard/dst", host::FileOp::Rename,
             host::CopyStep::Replace, EIO},
    };
    for (const Case& c : cases) {
        host::testing::clearFaults();
        if (c.faultOn != nullptr)
            host::testing::failCall(c.op, c.faultOn, c.err);
        errno = 0;
        EXPECT_EQ(host::copyRegularFile(c.from, c.to), c.step) << c.from << " " << c.to;
        EXPECT_EQ(errno, c.err) << c.from << " " << c.to;
        // Every row has to leave the destination alone, which also lets the next row start from
        // the same state.
        EXPECT_EQ(readFile("/sdcard/dst"), "previous");
    }
    EXPECT_EQ(outside_->read("secret"), "outside");

    // The last row's rename fault on "/sdcard/dst" is still armed and would stop this copy at the
    // Replace step.
    host::testing::clearFaults();
    EXPECT_EQ(host::copyRegularFile("/sdcard/src", "/sdcard/dst", true), host::CopyStep::Done);
    EXPECT_EQ(readFile("/sdcard/dst"), "content");
    struct stat st;
    ASSERT_EQ(::stat(hostPath("/sdcard/dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(SafeFiles, KnowsTheFilesItPutInPlaceFromFilesSomeoneElsePutThere) {
    makeDirs("/sdcard/Tarvik");
    const char* path = "/sdcard/Tarvik/config.json";
    writeFile(path, "theirs");
    EXPECT_FALSE(host::isOwnReplacement(path));
    ASSERT_TRUE(host::replaceFileContent(path, "mine", 4));
    EXPECT_TRUE(host::isOwnReplacement(path));

    // Written in place by someone else: still the file this process put there.
    FILE* f = ::fopen(hostPath(path).c_str(), "a");
    fputs(" and theirs", f);
    fclose(f);
    EXPECT_TRUE(host::isOwnReplacement(path));

    // Replaced by someone else's rename.
    writeFile("/sdcard/Tarvik/other", "theirs");
    ASSERT_EQ(::rename(hostPath("/sdcard/Tarvik/other").c_str(), hostPath(path).c_str()), 0);
    EXPECT_FALSE(host::isOwnReplacement(path));

    // Deleted and made anew, maybe under the same inode number.
    for (int round = 0; round < 20; ++round) {
        // A file system may give a freed inode number to the next file made, so the number alone
        // cannot prove that the file is the same. Repeating the round makes such reuse more likely
        // to occur.
        ASSERT_TRUE(host::replaceFileContent(path, "mine", 4));
        ASSERT_EQ(::unlink(hostPath(path).c_str()), 0);
        writeFile(path, "theirs");
        EXPECT_FALSE(host::isOwnReplacement(path)) << round;
    }
    ASSERT_EQ(::unlink(hostPath(path).c_str()), 0);
    EXPECT_FALSE(host::isOwnReplacement(path));
}

// A file this process put in place stays "as placed" while it is only read
// or copied, and any write by someone else shows, even one that keeps its
// size and sets its modification time back.
TEST_F(SafeFiles, TellsAFileWrittenSinceItWasPlaced) {
    makeDirs("/sdcard/Tarvik");
    const char* path = "/sdcard/Tarvik/config.json";
    // This local has the same name as the namespace, but a name before "::" is looked up only
    // among namespaces and types, so host::replaceFileContent still resolves.
    const std::string host = hostPath(path);
    struct Change {
        const char* what;
        std::function<void()> apply;
        // Set where the size and modification time end up as they were at placement, leaving the
        // change time as the only evidence.
        bool onlyTheChangeTimeTells;
    } changes[] = {
            {"appended",
             [&] {
                 FILE* f = ::fopen(host.c_str(), "a");
                 ASSERT_NE(f, nullptr);
                 fputs(" and theirs", f);
                 fclose(f);
             },
             false},
            {"same size, older modification time",
             [&] {
                 writeFile(path, "MINE");
                 // UTIME_OMIT leaves the access time as it is; the modification time goes back to
                 // a fixed second in 2001, long before the placement.
                 struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
                 ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
             },
             false},
            {"same size, modification time put back",
             [&] {
                 // Taken before the write, since the write replaces the modification time that is
                 // to be put back.
                 struct stat placed;
                 ASSERT_EQ(::stat(host.c_str(), &placed), 0);
                 writeFile(path, "MINE");
                 struct timespec times[2] = {{0, UTIME_OMIT}, placed.st_mtim};
                 ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
             },
             true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Each pass places the file anew, so the change made in the pass before does not count
        // against it.
        ASSERT_TRUE(host::replaceFileContent(path, "mine", 4));
        EXPECT_EQ(host::ownReplacementState(path), host::OwnFile::AsPlaced);
        EXPECT_EQ(readFile(path), "mine");
        ASSERT_EQ(host::copyRegularFile(path, "/sdcard/Tarvik/copy"), host::CopyStep::Done);
        EXPECT_EQ(host::ownReplacementState(path), host::OwnFile::AsPlaced) << "read and copied";

        struct stat before, after;
        ASSERT_EQ(::stat(host.c_str(), &before), 0);
        change.apply();
        ASSERT_EQ(::stat(host.c_str(), &after), 0);
        // When the change time matches to the nanosecond, every attribute compared is equal and
        // AsPlaced is the only possible answer. The rows that also alter size or modification time
        // never take this way out.
        if (change.onlyTheChangeTimeTells && before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
            before.st_ctim.tv_nsec == after.st_ctim.tv_nsec) {
            // A coarse clock gave the write the placement's change time.
            EXPECT_EQ(host::ownReplacementState(path), host::OwnFile::AsPlaced);
            continue;
        }
        EXPECT_EQ(host::ownReplacementState(path), host::OwnFile::WrittenSince);
        EXPECT_TRUE(host::isOwnReplacement(path));
    }
    writeFile("/sdcard/Tarvik/other", "theirs");
    // The rename puts another inode under the path, so the earlier placement no longer applies to
    // it.
    ASSERT_EQ(::rename(hostPath("/sdcard/Tarvik/other").c_str(), host.c_str()), 0);
    EXPECT_EQ(host::ownReplacementState(path), host::OwnFile::Foreign);
}

}  // namespace
