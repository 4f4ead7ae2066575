#include "control/vdctl/config_edit.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "base/write_fully.h"
#include "control/common/config_document.h"
#include "control/vdctl/commands.h"
#include "control/vdctl/render.h"

namespace vdctl {

using vdcontrol::Json;

namespace {

// Reads the document in the file at `path`, or on standard input for "-",
// into `text`: a regular file (standard input may be a pipe), at most the
// largest document, and by `deadline`. False with `error` set.
bool readDocumentFile(const std::string& path, const std::string& name,
                      std::chrono::steady_clock::time_point deadline, std::string& text,
                      std::string& error) {
    bool input = path == "-";
    // Opening a FIFO does not wait for its writer; what it is decides.
    int fd = input ? dup(STDIN_FILENO) : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        error = "cannot read " + name + ": " + strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    if (!input && !S_ISREG(st.st_mode)) {
        close(fd);
        error = "cannot read " + name + ": not a regular file";
        return false;
    }
    char buffer[65536];
    for (;;) {
        if (text.size() > vdcontrol::kMaxDocumentBytes) {
            error = name + " is larger than 8 MiB, more than a document can be";
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
        pollfd p = {fd, POLLIN, 0};
        int ready = left > 0 ? poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000))) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && left <= 60000) {
            error = "timed out reading " + name;
            break;
        }
        if (ready <= 0)
            continue;
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            error = "cannot read " + name + ": " + strerror(errno);
            break;
        }
        if (n == 0) {
            close(fd);
            return true;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return false;
}

// Runs the editor through the shell, so EDITOR may hold arguments.
int runEditor(const std::string& path) {
    const char* editor = getenv("VISUAL");
    if (editor == nullptr || editor[0] == '\0')
        editor = getenv("EDITOR");
    if (editor == nullptr || editor[0] == '\0')
        editor = "vi";
    // The path is passed as $1 and not pasted in, so the shell does not interpret characters in
    // it. EDITOR="vi -n" runs: vi -n "$1".
    std::string command = std::string(editor) + " \"$1\"";
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The second "sh" fills $0, which makes the path $1.
        execl("/bin/sh", "sh", "-c", command.c_str(), "sh", path.c_str(),
              static_cast<char*>(nullptr));
        // _exit() skips the parent's buffered output, which exit() would write a second time.
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sends `text` as the daemon's new document and prints the outcome; with
// `base`, the document it was edited from, only the settings edited.
int sendDocument(const Args& args, const std::string& text, const std::string& base = "") {
    Json request = operation("config-set");
    request.set("document", text);
    if (!base.empty())
        request.set("base", base);
    Response response;
    int status = perform(args, std::move(request), kCommandTimeout, response);
    if (status == kDone ||
        (status == kFailed && response.result && json_object_size(response.result.get()) > 0))
        args.json ? printJson(response.result) : printConfigResult(response.result);
    return status;
}

}  // namespace

int sendDocumentFile(const Args& args, const std::string& name) {
    std::string text;
    std::string path = name;
    if (path != "-" && path[0] != '/')
        path = args.cwd + "/" + path;
    // Reading the document is part of the time the command may take.
    double timeout = args.timeout > 0 ? args.timeout : kCommandTimeout;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long long>(timeout * 1000));
    std::string error;
    if (!readDocumentFile(path, name == "-" ? "standard input" : name, deadline, text, error)) {
        printError(error);
        return kFailed;
    }
    return sendDocument(args, text);
}

int editConfig(const Args& args) {
    Response current;
    int status = perform(args, operation("config-get"), kCommandTimeout, current);
    if (status != kDone)
        return status;
    vdcontrol::Document document;
    std::string error;
    if (!vdcontrol::parseDocument(current.result.text("text"), document, error)) {
        printError("the daemon's document is unreadable: " + error);
        return kFailed;
    }
    std::string original = vdcontrol::prettyDocument(document) + "\n";
    const char* tmp = getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
                       "/vdctl-config-XXXXXX.json";
    int fd = mkstemps(&path[0], 5);
    if (fd < 0 || !vd::writeFully(fd, original.data(), original.size())) {
        printError("cannot write a file to edit in " + path);
        if (fd >= 0)
            close(fd);
        return kFailed;
    }
    close(fd);
    int edited = runEditor(path);
    if (edited != 0) {
        printError("the editor failed (status " + std::to_string(edited) +
                   "); nothing was sent; the file is " + path);
        return kFailed;
    }
    std::string text;
    if (!readDocumentFile(path, path, std::chrono::steady_clock::now() + std::chrono::seconds(60),
                          text, error)) {
        printError(error);
        return kFailed;
    }
    if (text == original) {
        unlink(path.c_str());
        printf("no change; nothing sent\n");
        return kDone;
    }
    // The daemon may change its document while the editor runs (a file
    // edit, a card): only what was edited is sent, onto its newest one.
    status = sendDocument(args, text, original);
    if (status == kDone)
        unlink(path.c_str());
    else
        printError("your edit is kept in " + path);
    return status;
}

}  // namespace vdctl
