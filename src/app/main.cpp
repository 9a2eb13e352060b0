int vok_main(int argc, char** argv);

int main(int argc, char** argv) { return vok_main(argc, argv); }
