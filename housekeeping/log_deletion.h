// Deletion of logs and backups.
#pragma once

#include <string>

// Declares the deletion calls, whose int results differ in meaning: remove_all_except_config
// counts failures upwards, while remove_all adds up negative results.
int deleteLogFilesUnsecure(const char* folder, int type);
int deleteLogFilesSecure(const char* root, int type);
int remove_all(const char* folder);
int deleteSecureBackup(const char* folder);
int remove_all_except_config(const std::string& folder);
void removeSecureLogs(std::string root);
void removeUnsecureLogs(std::string root);
int deleteUnsecureLogData(const char* folder);
