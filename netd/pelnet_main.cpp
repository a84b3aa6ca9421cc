/*
 * Program entry: passes the command line to pelnet_main and returns its status.
 */
#include "netd/pelnet.h"

int main(int argc, char** argv) { return netd::pelnet_main(argc, argv); }
