/*
 * Holds the flag that endless workers poll; they go on while it is zero.
 */
#include "daemon/stop_flag.h"

std::atomic<int> stopFlag{0};
