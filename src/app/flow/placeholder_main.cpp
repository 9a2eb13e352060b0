// Entry of the tool; replaced by the main flow.
int vok_main(int, char**) { return 0; }
