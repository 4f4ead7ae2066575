/*
 * Moves whole configuration documents between files, the person's editor and the daemon. Both
 * entry points end in sendDocument(), which sends the text as it is and prints the outcome.
 * editConfig() first fetches the current document, writes it out formatted to a temporary file,
 * runs the editor and reads the file back. That file is removed only when nothing changed or the
 * new document was accepted, so an edit is not lost to a failure on the way.
 */
#include "control/vdctl/config_edit.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/write_fully.h"
#include "control/common/config_document.h"
#include "control/vdctl/commands.h"
#include "control/vdctl/render.h"

namespace vdctl {

using vdcontrol::Json;

namespace {

// Appends the whole file at `path`, or standard input for "-", to `text`.
bool readAll(const std::string& path, std::string& text) {
    // dup() gives standard input a descriptor of its own, so the close() below leaves the real one
    // open.
    int fd = path == "-" ? dup(STDIN_FILENO) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    // read() ends with 0 at the end of the file and -1 on an error; after an error `text` may hold
    // part of the file.
    return n == 0;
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

// Sends `text` as the daemon's new document and prints the outcome.
int sendDocument(const Args& args, const std::string& text) {
    Json request = operation("config-set");
    request.set("document", text);
    Response response;
    int status = perform(args, std::move(request), kCommandTimeout, response);
    // A failure is shown only if it brought details; an empty result would read as "no setting
    // changed".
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
    if (!readAll(path, text)) {
        printError("cannot read " + name);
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
    // 5 is the length of ".json", the suffix kept after the X's; mkstemps() writes the chosen name
    // into `path`.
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
    if (!readAll(path, text)) {
        printError("cannot read " + path + " back");
        return kFailed;
    }
    // Compares bytes, so even a changed space counts as an edit and is sent.
    if (text == original) {
        unlink(path.c_str());
        printf("no change; nothing sent\n");
        return kDone;
    }
    status = sendDocument(args, text);
    if (status == kDone)
        unlink(path.c_str());
    else
        printError("your edit is kept in " + path);
    return status;
}

}  // namespace vdctl
