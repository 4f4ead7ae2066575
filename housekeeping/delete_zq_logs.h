// The "delete_logs" command.
#pragma once

void deleteZqLogs();
