// Function codes and the command executor.
#pragma once

#include <cstdint>

enum { N_FUNCTIONS = 152, FUNC_SETUP_KEY = 101, FUNC_GOTO_TOOLBOX = 149, FUNC_DELETE_LAST_SELECTION = 57 };

extern int func_code;
extern uint8_t func_args[3];
extern int crnt_char;
extern int ret_func;

// Runs func_code with func_args; returns a code handed back to the caller or 0.
int ExecuteFunction(int interactive);
