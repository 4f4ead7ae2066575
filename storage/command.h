// Running a shell command for a number.
#pragma once

// Runs a shell command and returns the decimal number it prints.
int ExecuteCommand(const char* command);
