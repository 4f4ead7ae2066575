// Deployment of a configuration prepared in the work profile.
#pragma once

void deployConfigCopeMode();
