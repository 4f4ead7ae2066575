// vd_service: the reference controlling service of a device root.
//
// Registers "com.zentrik.vd.Ivd_service" on the root's service manager,
// answers the daemon's calls, keeps the command queue the daemon polls, and
// serves vdctl (and other clients) on its control socket. SIGINT or SIGTERM
// stops it.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <binder/BinderServer.h>

#include "control/common/control_socket.h"
#include "control/console/console_server.h"
#include "control/console/console_token.h"
#include "control/service/control_server.h"
#include "control/service/daemon_binder.h"
#include "control/service/daemon_link.h"
#include "control/service/password_file.h"
#include "control/service/profile.h"
#include "control/service/store.h"
#include "host/clock.h"
#include "host/device_root.h"
#include "host/files.h"
#include "host/instance_lock.h"
#include "host/log.h"
#include "service/Ivd_service.h"

namespace {

const char kTag[] = "vd_service";
const char kDatabase[] = "/data/vd_service/vd_service.db";
const char kLockFile[] = "/dev/locks/vd_service.lock";

constexpr int kDefaultConsolePort = 8750;

const char kUsageLine[] = "usage: vd_service [--http [PORT]] [--history N] [--version] [--help]\n";
const char kAbout[] =
        "\n"
        "The reference controlling service of the device at $VESTRAD_DEVICE_ROOT: it\n"
        "registers com.zentrik.vd.Ivd_service for the daemon and serves vdctl on\n"
        "/data/vd_service/control.sock. Its profile, queue and history live in\n"
        "/data/vd_service/vd_service.db. SIGINT or SIGTERM stops it.\n"
        "\n"
        "  --http [PORT]  also serve the device console on http://127.0.0.1:PORT/\n"
        "                 (default 8750; 0 takes any free port). Its address, with\n"
        "                 the token every request needs, is printed at start; the\n"
        "                 token is kept in /data/vd_service/console_token.\n"
        "  --history N    keep the newest N history entries (default 2000, 10 to\n"
        "                 1000000); the history also stays within 16 MiB.\n"
        "  --version      print vd_service's version\n";

// "--http", "--http 8750", "--http=8750": the port, or -1 for a bad one.
int portOf(const std::string& text) {
    // At most five digits reach stoi, so it cannot overflow: "99999" parses and is then refused by
    // the range check, and "123456" is refused here. Signs and spaces fail the digit test. Leading
    // zeros pass, so "08750" gives 8750.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    int port = std::stoi(text);
    return port <= 65535 ? port : -1;
}

int fail(const std::string& text, int status = 1) {
    fprintf(stderr, "vd_service: %s\n", text.c_str());
    return status;
}

// How long a client has to send a whole request, or between two: scaled
// for tests, never below a second.
std::chrono::milliseconds scaled(std::chrono::milliseconds time) {
    return std::max(
            std::chrono::milliseconds(1000),
            std::chrono::duration_cast<std::chrono::milliseconds>(time * host::timeScale()));
}

// A path that already exists counts as success, whatever its mode. On failure errno is still
// mkdir's, and the callers put it in their messages.
bool makeFolder(const char* path, mode_t mode) {
    return host::mkdir(path, mode) == 0 || errno == EEXIST;
}

}  // namespace

int main(int argc, char** argv) {
    int consolePort = -1;  // no console
    size_t historyKeep = vdservice::Store::kDefaultHistoryKeep;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(kUsageLine, stdout);
            fputs(kAbout, stdout);
            return 0;
        }
        if (arg == "--version") {
            printf("vd_service %s\n", VESTRAD_VERSION);
            return 0;
        }
        if (arg == "--history" || arg.rfind("--history=", 0) == 0) {
            std::string value = arg.size() > 10 ? arg.substr(10) : i + 1 < argc ? argv[++i] : "";
            if (value.empty() || value.size() > 7 ||
                value.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(value) < 10 || std::stoul(value) > 1000000) {
                fprintf(stderr,
                        "vd_service: --history takes a number of entries from 10 to 1000000, "
                        "not \"%s\"\n",
                        value.c_str());
                return 2;
            }
            historyKeep = std::stoul(value);
            continue;
        }
        if (arg == "--http" || arg.rfind("--http=", 0) == 0) {
            std::string value = arg.size() > 7 ? arg.substr(7) : "";
            if (value.empty() && i + 1 < argc && argv[i + 1][0] != '-')
                value = argv[++i];
            consolePort = value.empty() ? kDefaultConsolePort : portOf(value);
            if (consolePort < 0) {
                fprintf(stderr, "vd_service: --http takes a port from 0 to 65535, not \"%s\"\n",
                        value.c_str());
                return 2;
            }
            continue;
        }
        fprintf(stderr, "vd_service: unknown argument \"%s\"\n%s", argv[i], kUsageLine);
        return 2;
    }
    host::initPlatformOrExit("vd_service");

    // Signals are taken by sigwait below, never by a serving thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (!makeFolder("/data", 0755) || !makeFolder(vdcontrol::kServiceFolder, 0700))
        return fail(std::string("cannot create ") + vdcontrol::kServiceFolder + ": " +
                    strerror(errno));
    host::chmod(vdcontrol::kServiceFolder, 0700);
    pid_t holder = 0;
    if (host::lockInstanceFile(kLockFile, &holder) != 0) {
        if (errno != EWOULDBLOCK)
            return fail(std::string("cannot lock ") + kLockFile + ": " + strerror(errno));
        return fail("another vd_service (pid " + std::to_string(holder) +
                    ") is already serving this device root");
    }

    std::string error;
    vdservice::Store store;
    if (!store.open(host::mappedOrEmpty(kDatabase), error))
        return fail(std::string("cannot open the database ") + kDatabase + ": " + error);
    store.setHistoryKeep(historyKeep);
    std::string passwordFile =
            vdservice::withDefaults(store.profile())[vdservice::profile::kPasswordFile];
    if (passwordFile == vdservice::profileKey(vdservice::profile::kPasswordFile)->defaultValue &&
        !vdservice::createPasswordFileIfMissing(passwordFile, error))
        __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", error.c_str());

    vdservice::DaemonLink link(store);
    link.load();

    if (!makeFolder("/dev", 0755) || !makeFolder("/dev/binder", 0755))
        return fail(std::string("cannot create /dev/binder: ") + strerror(errno));
    android::status_t status = android::OK;
    android::sp<android::BinderServer> binder = android::BinderServer::start(
            Ivd_service::descriptor, new vdservice::DaemonBinder(link, store), &status);
    if (binder == nullptr)
        return fail(status == android::ALREADY_EXISTS
                            ? "another controlling service is registered as "
                              "com.zentrik.vd.Ivd_service on this device root"
                            : "cannot register com.zentrik.vd.Ivd_service (status " +
                                      std::to_string(status) + ")");

    int listenFd = vdcontrol::listenControl(error);
    if (listenFd < 0) {
        binder->stop();
        return fail(error);
    }
    vdservice::ControlLimits limits;
    limits.requestTime = scaled(limits.requestTime);
    vdservice::ControlServer server(link, store, limits);
    if (!server.start(listenFd)) {
        binder->stop();
        return fail("cannot serve the control socket");
    }
    std::unique_ptr<vdconsole::ConsoleServer> console;
    if (consolePort >= 0) {
        std::string token = vdconsole::newToken(error);
        if (token.empty() || !vdconsole::writeTokenFile(vdconsole::kTokenFile, token, error)) {
            server.stop();
            binder->stop();
            return fail(error);
        }
        vdconsole::ConnectionLimits consoleLimits;
        consoleLimits.requestTime = scaled(consoleLimits.requestTime);
        consoleLimits.idleTime = scaled(consoleLimits.idleTime);
        console = std::make_unique<vdconsole::ConsoleServer>(link, store, token, consoleLimits);
        if (!console->start(consolePort, error)) {
            server.stop();
            binder->stop();
            host::unlink(vdconsole::kTokenFile);
            return fail(error);
        }
    }
    // Whoever runs now learns who the daemon is and what it holds.
    link.queueOnce("fresh_connect", "vd_service");
    __android_log_print(ANDROID_LOG_INFO, kTag, "serving com.zentrik.vd.Ivd_service and %s",
                        vdcontrol::kControlSocket);
    if (console != nullptr) {
        __android_log_print(ANDROID_LOG_INFO, kTag, "device console on 127.0.0.1:%d",
                            console->port());
        printf("vd_service: console on %s\n", console->url().c_str());
    }
    printf("vd_service: ready on %s\n", host::deviceRoot().c_str());
    fflush(stdout);

    int signalNumber = 0;
    while (sigwait(&stopSignals, &signalNumber) != 0) {
    }
    __android_log_print(ANDROID_LOG_INFO, kTag, "stopping on %s", strsignal(signalNumber));
    link.shutdown();
    if (console != nullptr) {
        console->stop();
        host::unlink(vdconsole::kTokenFile);
    }
    server.stop();
    binder->stop();
    std::string socket = host::mappedOrEmpty(vdcontrol::kControlSocket);
    ::unlink(socket.c_str());
    return 0;
}
