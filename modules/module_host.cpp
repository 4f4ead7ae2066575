/*
 * Defines the one lock that is held around every module call.
 */
#include "modules/module_host.h"

vd::Mutex moduleLifecycleMutex;
