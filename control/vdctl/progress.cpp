/*
 * Keeps one status line on standard error up to date by overwriting it. update() and tick() both
 * go through draw(), which notes that the line is shown, so clear() erases only what was drawn.
 */
#include "control/vdctl/progress.h"

#include <stdio.h>
#include <unistd.h>

namespace vdctl {

Progress::Progress()
    : enabled_(isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
    clear();
}

void Progress::update(const std::string& text) {
    text_ = text;
    draw();
}

void Progress::tick() {
    ++frame_;
    draw();
}

void Progress::draw() {
    if (!enabled_)
        return;
    static const char kFrames[] = "|/-\\";
    double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // \r returns to the line's start and \x1b[K wipes leftovers of a longer text.
    fprintf(stderr, "\r%c %s (%.0f s)\x1b[K", kFrames[frame_ % 4],
            text_.empty() ? "waiting for vd_service" : text_.c_str(), seconds);
    fflush(stderr);
    shown_ = true;
}

void Progress::clear() {
    if (!enabled_ || !shown_)
        return;
    fprintf(stderr, "\r\x1b[K");
    fflush(stderr);
    shown_ = false;
}

}  // namespace vdctl
