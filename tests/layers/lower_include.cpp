// Compiled as a source of the storage layer: headers of the layers below
// are there.
#include "logging/vlog.h"
#include "service/service_access.h"
