// Stand-ins for the command executor until it is built: nothing runs yet.
#include "runtime/commands.h"

int func_code = 0;
uint8_t func_args[3];
int crnt_char = 0;
int ret_func = 0;
int ExecuteFunction(int) { return 0; }
