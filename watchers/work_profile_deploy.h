// Deployment of a configuration prepared in the work profile.
#pragma once

#include "service/service_access.h"

void deployConfigCopeMode(vd::ServiceAccess& access);
