/*
 * Hands the command line to vok_main, whose result becomes the exit status.
 */
#include "app/flow/main_flow.h"

int main(int argc, char** argv) { return vok_main(argc, argv); }
