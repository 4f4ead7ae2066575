// Compiled as a source of the storage layer: including a header of a higher
// layer must not compile.
#include "config/config_document.h"
