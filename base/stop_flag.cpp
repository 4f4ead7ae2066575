/*
 * Starts the flag at zero, so loops testing it keep running.
 */
#include "base/stop_flag.h"

std::atomic<int> stopFlag{0};
