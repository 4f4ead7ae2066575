// The "delete_logs" command.
#pragma once

#include "service/service_access.h"

void deleteZqLogs(vd::ServiceAccess& access);
