// The daemon's logging macros. Every line carries the tag "vestrad"; debug
// lines are printed only while the debug flag of debugSingleton is set.
#pragma once

#include "host/log.h"
#include "logging/debug_build.h"
#include "logging/debug_singleton.h"

#define VD_LOG_TAG "vestrad"

#define VLOGD(...)                                                           \
    do {                                                                     \
        if (debugSingleton::getInstance().debugLog.load()) {                 \
            __android_log_print(ANDROID_LOG_DEBUG, VD_LOG_TAG, __VA_ARGS__); \
        }                                                                    \
    } while (0)

#define VLOGI(...) __android_log_print(ANDROID_LOG_INFO, VD_LOG_TAG, __VA_ARGS__)
#define VLOGE(...) __android_log_print(ANDROID_LOG_ERROR, VD_LOG_TAG, __VA_ARGS__)

// Info lines that appear only on debuggable builds or with the debug flag.
#define VLOGI_WHEN_DEBUGGING(...)                                           \
    do {                                                                    \
        if (isDebugBuildorDebugEnabled()) {                                 \
            __android_log_print(ANDROID_LOG_INFO, VD_LOG_TAG, __VA_ARGS__); \
        }                                                                   \
    } while (0)
